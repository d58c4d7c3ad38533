/*
 * Converts between MongoDB documents and JSON text. A hand-written parser reads the relaxed JSON
 * of filters and commands into BSON, CompactJson turns a document into one-line JSON, and
 * FormatJsonText re-prints JSON indented, with members ordered by a name hash. RelaxedParser walks
 * the text once, keeping a position and a count of objects and arrays still open. Each Parse
 * method starts at the character that opens its value and leaves the position just past that
 * value. Errors leave through Fail, which throws Exception with a hint of the text around the
 * position.
 */
#include "mongo/MongoJson.h"

#include "base/Exception.h"
#include "mongo/MongoValue.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QTime>
#include <QTimeZone>

#include <algorithm>
#include <limits>

// Multiplies by 129 and adds each UTF-16 unit plus a constant, wrapping modulo 2^32; for "a" that
// is 97 + 0x9E370001 = 0x9E370062. An empty name hashes to 0.
quint32 JsonNameHash(const QString& name)
{
    quint32 h = 0;
    for (const QChar c : name)
        h = h * 129u + c.unicode() + 0x9E370001u;
    return h;
}

// Higher hashes come first, and equal hashes fall back to ascending QString order, so the result
// does not depend on the input order.
void SortByNameHash(QStringList& names)
{
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const quint32 ha = JsonNameHash(a);
        const quint32 hb = JsonNameHash(b);
        if (ha != hb)
            return ha > hb;
        return a < b;
    });
}

// --- relaxed JSON reader ----------------------------------------------------

namespace {

// Holds a reference to the text, not a copy, so the text must outlive the parser. The position
// only moves forward and is never reset, so one parser serves one Parse call.
class RelaxedParser {
public:
    explicit RelaxedParser(const QString& text) : m_text(text) {}

    BsonPtr Parse()
    {
        BsonPtr doc(bson_new());
        // Empty or blank text returns an empty document before any brace is looked for.
        SkipBlanks();
        if (m_pos >= m_text.size())
            return doc;
        if (Peek() != QLatin1Char('{'))
            Fail(QStringLiteral("JSON doesn't define an object, \"{\" expected."));
        // The outer brace counts as level one of MaxRelaxedJsonDepth, which is why m_open is
        // raised here without calling Open.
        ++m_pos;
        ++m_open;
        ParseMembers(doc.get());
        // Only blanks may follow the closing brace; in "{a:1} x" the x fails, with its position
        // counted from 1.
        SkipBlanks();
        if (m_pos < m_text.size())
            throw Exception(QStringLiteral("JSON with unexpected data past end #%1").arg(m_pos + 1));
        return doc;
    }

private:
    // Returns a null QChar past the end, so callers can compare without checking AtEnd first.
    QChar Peek() const { return m_pos < m_text.size() ? m_text.at(m_pos) : QChar(); }
    // One more object or array open. Nesting is limited as MongoDB limits
    // it, and the reader's own stack with it.
    void Open()
    {
        // m_open already counts the outer object, so a nesting 101 levels deep is the first one
        // refused.
        if (++m_open > MaxRelaxedJsonDepth)
            throw Exception(QStringLiteral("JSON nested deeper than %1 levels (at #%2); MongoDB allows %1")
                                .arg(MaxRelaxedJsonDepth)
                                .arg(m_pos));
    }
    bool AtEnd() const { return m_pos >= m_text.size(); }
    void SkipBlanks()
    {
        // Every character up to U+0020 counts as a blank, control characters included, not only
        // space, tab and line breaks.
        while (m_pos < m_text.size() && m_text.at(m_pos).unicode() <= 0x20)
            ++m_pos;
    }

    [[noreturn]] void Fail(const QString& message) const
    {
        // When the text runs out while objects are open, the message is the count of unclosed ones
        // instead of the given one.
        if (AtEnd() && m_open > 0)
            throw Exception(QStringLiteral("JSON with %1 objects or arrays not closed").arg(m_open));
        const qsizetype pos = std::min<qsizetype>(m_pos, m_text.size());
        // Example: "{a 1}" fails at the "1" (position 3), giving a CRLF, then "(#4)", then "{a
        // >>> 1 <<< }" in quotes. When eight or more characters come before the failure, only the
        // last eight are shown, after "...".
        QString hint = QStringLiteral("\r\n(#%1)\"").arg(pos + 1);
        if (pos + 1 > 8)
            hint += QStringLiteral("...") + m_text.mid(pos - 8, 8);
        else
            hint += m_text.left(pos);
        hint += QStringLiteral(" >>> ") + m_text.mid(pos, 1) + QStringLiteral(" <<< ") + m_text.mid(pos + 1, 8)
            + QLatin1Char('"');
        throw Exception(message + hint);
    }

    // Members up to and including the closing brace.
    void ParseMembers(bson_t* doc)
    {
        // "{}" or "{ }" closes at once and lowers the count that Parse or Open raised.
        SkipBlanks();
        if (Peek() == QLatin1Char('}')) {
            ++m_pos;
            --m_open;
            return;
        }
        for (;;) {
            SkipBlanks();
            // Text that ends after a comma lands here; with objects open, Fail turns this into the
            // unclosed message.
            if (AtEnd())
                Fail(QStringLiteral("JSON key, value not separated by colon"));
            const QString name = ParseName();
            SkipBlanks();
            if (Peek() != QLatin1Char(':'))
                Fail(QStringLiteral("JSON key, value not separated by colon"));
            ++m_pos;
            ParseValue(doc, name);
            SkipBlanks();
            if (Peek() == QLatin1Char(',')) {
                ++m_pos;
                continue;
            }
            if (Peek() == QLatin1Char('}')) {
                ++m_pos;
                --m_open;
                return;
            }
            Fail(QStringLiteral("JSON element not delimited by comma"));
        }
    }

    QString ParseName()
    {
        // Unquoted names run until a blank, colon or quote, so "{a:1}" gives "a". Any other
        // character, braces included, becomes part of the name, and "{ :1}" gives an empty name.
        if (Peek() == QLatin1Char('"'))
            return ParseString();
        const qsizetype start = m_pos;
        while (!AtEnd()) {
            const QChar c = Peek();
            if (c.unicode() <= 0x20 || c == QLatin1Char(':') || c == QLatin1Char('"'))
                break;
            ++m_pos;
        }
        return m_text.mid(start, m_pos - start);
    }

    QString ParseString()
    {
        ++m_pos; // opening quote
        QString out;
        while (!AtEnd()) {
            const QChar c = m_text.at(m_pos);
            if (c == QLatin1Char('"')) {
                ++m_pos;
                return out;
            }
            if (c != QLatin1Char('\\')) {
                out += c;
                ++m_pos;
                continue;
            }
            ++m_pos;
            const QChar e = Peek();
            switch (e.unicode()) {
            case '"': out += QLatin1Char('"'); break;
            case '\\': out += QLatin1Char('\\'); break;
            case '/': out += QLatin1Char('/'); break;
            case 'b': out += QChar(0x08); break;
            case 'f': out += QChar(0x0C); break;
            case 'n': out += QLatin1Char('\n'); break;
            case 'r': out += QLatin1Char('\r'); break;
            case 't': out += QLatin1Char('\t'); break;
            case 'u': {
                bool ok = false;
                const uint code = m_text.mid(m_pos + 1, 4).toUInt(&ok, 16);
                if (!ok || m_text.mid(m_pos + 1, 4).size() != 4) {
                    ++m_pos;
                    Fail(QStringLiteral("JSON Invalid espace sequence"));
                }
                out += QChar(char16_t(code));
                // Moves over the four digits here; the shared ++m_pos below steps past the last of
                // them.
                m_pos += 4;
                break;
            }
            default: Fail(QStringLiteral("JSON Unknown escape sequence"));
            }
            ++m_pos;
        }
        // Reached only when the text ends inside a string, which Fail reports as unclosed when
        // objects are open.
        Fail(QStringLiteral("JSON Unrecognized value type"));
    }

    // Compares without moving; a word cut off by the end of the text does not match.
    bool Follows(const char* word) const { return m_text.mid(m_pos, qsizetype(qstrlen(word))) == QLatin1String(word); }

    void ParseValue(bson_t* doc, const QString& name)
    {
        SkipBlanks();
        // BSON names end at a NUL byte; one inside a name cannot be stored.
        if (name.contains(QChar(0)))
            Fail(QStringLiteral("JSON key holds a NUL character"));
        // The key goes to libbson as UTF-8 with its byte length passed explicitly.
        const QByteArray key = name.toUtf8();
        const char* k = key.constData();
        const int klen = int(key.size());
        // The first character picks the type: quote for a string, brace for a document, bracket
        // for an array, minus or digit for a number, t, f and n for literals, "I" for ISODate and
        // "new" for a Date.
        const QChar c = Peek();
        if (c == QLatin1Char('"')) {
            const QByteArray s = ParseString().toUtf8();
            bson_append_utf8(doc, k, klen, s.constData(), int(s.size()));
        } else if (c == QLatin1Char('{')) {
            ++m_pos;
            Open();
            bson_t child;
            // The child is written in place inside doc; when libbson refuses to begin it, that is
            // reported rather than left as a partial child.
            if (!bson_append_document_begin(doc, k, klen, &child))
                Fail(QStringLiteral("JSON document too large"));
            ParseMembers(&child);
            bson_append_document_end(doc, &child);
        } else if (c == QLatin1Char('[')) {
            ++m_pos;
            Open();
            bson_t child;
            if (!bson_append_array_begin(doc, k, klen, &child))
                Fail(QStringLiteral("JSON document too large"));
            ParseArray(&child);
            bson_append_array_end(doc, &child);
        } else if (c == QLatin1Char('-') || c.isDigit()) {
            ParseNumber(doc, k, klen);
        } else if (c == QLatin1Char('t')) {
            Word("true", QStringLiteral("JSON true misspelled"));
            bson_append_bool(doc, k, klen, true);
        } else if (c == QLatin1Char('f')) {
            Word("false", QStringLiteral("JSON false misspelled"));
            bson_append_bool(doc, k, klen, false);
        } else if (c == QLatin1Char('n') && !Follows("new")) {
            Word("null", QStringLiteral("JSON null misspelled"));
            bson_append_null(doc, k, klen);
        } else if (c == QLatin1Char('I')) {
            bson_append_date_time(doc, k, klen, ParseIsoDate());
        } else if (c == QLatin1Char('n')) {
            bson_append_date_time(doc, k, klen, ParseNewDate());
        } else {
            Fail(QStringLiteral("JSON Unrecognized value type"));
        }
    }

    // Elements get the keys "0", "1" and so on, in order; "[]" closes at once. "[1,]" fails in
    // ParseValue with the unrecognized-type message.
    void ParseArray(bson_t* array)
    {
        SkipBlanks();
        if (Peek() == QLatin1Char(']')) {
            ++m_pos;
            --m_open;
            return;
        }
        for (int index = 0;; ++index) {
            ParseValue(array, QString::number(index));
            SkipBlanks();
            if (Peek() == QLatin1Char(',')) {
                ++m_pos;
                continue;
            }
            if (Peek() == QLatin1Char(']')) {
                ++m_pos;
                --m_open;
                return;
            }
            Fail(QStringLiteral("JSON element not delimited by comma"));
        }
    }

    // Needs the exact spelling but no word boundary, so "truex" reads true and then fails on the x
    // as a missing comma.
    void Word(const char* word, const QString& error)
    {
        if (!Follows(word))
            Fail(error);
        m_pos += qsizetype(qstrlen(word));
    }

    // Collects an optional minus, then digits and ".", "e" or "E"; a sign is taken only right
    // after an exponent letter. Any of ".eE" makes a double: "1e-5" and "2.0" become doubles,
    // "-12" an integer.
    void ParseNumber(bson_t* doc, const char* k, int klen)
    {
        const qsizetype start = m_pos;
        if (Peek() == QLatin1Char('-'))
            ++m_pos;
        bool isDouble = false;
        while (!AtEnd()) {
            const QChar c = Peek();
            if (c.isDigit()) {
                ++m_pos;
            } else if (c == QLatin1Char('.') || c == QLatin1Char('e') || c == QLatin1Char('E')
                       || ((c == QLatin1Char('+') || c == QLatin1Char('-')) && isDouble
                           && (m_text.at(m_pos - 1) == QLatin1Char('e') || m_text.at(m_pos - 1) == QLatin1Char('E')))) {
                isDouble = true;
                ++m_pos;
            } else {
                break;
            }
        }
        const QString number = m_text.mid(start, m_pos - start);
        bool ok = false;
        if (isDouble) {
            const double d = number.toDouble(&ok);
            if (!ok)
                Fail(QStringLiteral("JSON Unrecognized value type"));
            bson_append_double(doc, k, klen, d);
            return;
        }
        const qlonglong v = number.toLongLong(&ok);
        if (!ok)
            Fail(QStringLiteral("JSON Unrecognized value type"));
        // Integers strictly between -2147483648 and 2147483648 become int32, the rest int64;
        // "3000000000" becomes int64, and a value past the int64 range fails above.
        if (v > -2147483648LL && v < 2147483648LL)
            bson_append_int32(doc, k, klen, int32_t(v));
        else
            bson_append_int64(doc, k, klen, v);
    }

    // ISODate("2024-03-01T10:20:30.456Z") as MongoDB reads it: the date, an
    // optional time ("T" or a blank before it, colons optional), a fraction
    // of a second of any length (rounded to the millisecond), and Z or an
    // offset (+hh:mm, +hhmm, +hh) that is applied; without one, UTC.
    qint64 ParseIsoDate()
    {
        if (!Follows("ISODate(\""))
            Fail(QStringLiteral("JSON ISODate misspelled"));
        // Skips the nine characters of ISODate(" ; the value ends at the first quote that is
        // followed by a closing parenthesis.
        const qsizetype valueStart = m_pos + 9;
        const qsizetype close = m_text.indexOf(QLatin1String("\")"), valueStart);
        if (close < 0)
            Fail(QStringLiteral("JSON ISODate misspelled"));
        static const QRegularExpression iso(
            QStringLiteral("^(\\d{4})-?(\\d{2})-?(\\d{2})(?:[T ](\\d{2})(?::?(\\d{2})(?::?(\\d{2})(\\.\\d+)?)?)?"
                           "(Z|([+-])(\\d{2}):?(\\d{2})?)?)?$"));
        const QRegularExpressionMatch m = iso.match(m_text.mid(valueStart, close - valueStart));
        if (!m.hasMatch())
            Fail(QStringLiteral("JSON ISODate misspelled"));
        // Absent optional groups count as 0, so a date alone is midnight UTC and "+05" without
        // minutes is a five-hour offset.
        const auto number = [&m](int group) { return m.captured(group).isEmpty() ? 0 : m.captured(group).toInt(); };
        const QDate date(number(1), number(2), number(3));
        const QTime time(number(4), number(5), number(6));
        // The regular expression checks only digit counts; "2024-02-30" fails here because QDate
        // rejects it.
        if (!date.isValid() || !time.isValid())
            Fail(QStringLiteral("JSON ISODate misspelled"));
        qint64 msecs = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
        // Group 7 keeps its dot, so ".4567" reads as 0.4567 and adds qRound64(456.7) = 457 ms.
        if (!m.captured(7).isEmpty())
            msecs += qRound64(m.captured(7).toDouble() * 1000.0);
        // Local time minus the offset gives UTC: "2024-03-01T10:20:30+02:00" becomes 08:20:30Z; a
        // minus sign adds the offset instead.
        if (!m.captured(9).isEmpty()) {
            const qint64 offset = (qint64(number(10)) * 60 + number(11)) * 60000;
            msecs += m.captured(9) == QLatin1String("+") ? -offset : offset;
        }
        // Moves past the closing quote and parenthesis.
        m_pos = close + 2;
        return msecs;
    }

    // new Date(y, m, d): midnight UTC, month 1 to 12.
    qint64 ParseNewDate()
    {
        // Blanks may stand between "new" and "Date(". The arguments run to the first ")" and must
        // be exactly three integers: new Date(2024, 3, 1) is 2024-03-01T00:00:00Z, while new
        // Date(2024, 13, 1) or a missing part fails.
        if (!Follows("new"))
            Fail(QStringLiteral("JSON Date misspelled"));
        m_pos += 3;
        SkipBlanks();
        if (!Follows("Date("))
            Fail(QStringLiteral("JSON Date misspelled"));
        m_pos += 5;
        const qsizetype close = m_text.indexOf(QLatin1Char(')'), m_pos);
        if (close < 0)
            Fail(QStringLiteral("JSON Date misspelled"));
        const QStringList parts = m_text.mid(m_pos, close - m_pos).split(QLatin1Char(','));
        int values[3] = {0, 0, 0};
        bool ok = parts.size() == 3;
        for (int i = 0; ok && i < 3; ++i)
            values[i] = parts.at(i).trimmed().toInt(&ok);
        const QDateTime dt(QDate(values[0], values[1], values[2]), QTime(0, 0), Qt::UTC);
        if (!ok || !dt.isValid())
            Fail(QStringLiteral("JSON Date misspelled"));
        m_pos = close + 1;
        return dt.toMSecsSinceEpoch();
    }

    const QString& m_text;
    qsizetype m_pos = 0;
    // Objects and arrays opened but not yet closed, the outer object included.
    int m_open = 0;
};

QString indent(int level)
{
    // Two spaces per level.
    return QString(level * 2, QLatin1Char(' '));
}

void writeIndented(const bson_t* doc, bool array, int level, QString& out);

// Documents and arrays recurse at the same level; every other value is written by JsonScalar.
void writeIndentedValue(const bson_iter_t* it, int level, QString& out)
{
    if (BSON_ITER_HOLDS_DOCUMENT(it) || BSON_ITER_HOLDS_ARRAY(it)) {
        const bson_t child = BsonChild(it);
        writeIndented(&child, BSON_ITER_HOLDS_ARRAY(it), level, out);
        return;
    }
    out += JsonScalar(it);
}

// Names are collected first, and object members are sorted by JsonNameHash while arrays keep their
// order. Each member is then looked up by name, so for duplicate names the first value is written
// each time. Lines end in CRLF; an empty object or array prints as {} or [] on one line.
void writeIndented(const bson_t* doc, bool array, int level, QString& out)
{
    QStringList names;
    bson_iter_t it;
    if (bson_iter_init(&it, doc))
        while (bson_iter_next(&it))
            names.append(QString::fromUtf8(bson_iter_key(&it)));
    if (!array)
        SortByNameHash(names);
    if (names.isEmpty()) {
        out += array ? QStringLiteral("[]") : QStringLiteral("{}");
        return;
    }
    out += array ? QStringLiteral("[\r\n") : QStringLiteral("{\r\n");
    for (int i = 0; i < names.size(); ++i) {
        bson_iter_t member;
        bson_iter_init_find(&member, doc, names.at(i).toUtf8().constData());
        out += indent(level + 1);
        if (!array)
            out += JsonQuote(names.at(i)) + QStringLiteral(": ");
        writeIndentedValue(&member, level + 1, out);
        out += i + 1 < names.size() ? QStringLiteral(",\r\n") : QStringLiteral("\r\n");
    }
    // The closing bracket goes at the parent's indent, after the last member's line break.
    out += indent(level) + (array ? QLatin1Char(']') : QLatin1Char('}'));
}

} // namespace

BsonPtr ParseRelaxedJson(const QString& text)
{
    // A fresh parser for each call, since a parser's position is never reset.
    return RelaxedParser(text).Parse();
}

QString CompactJson(const bson_t* document)
{
    // A reply nested deeper than Tarnwell walks (no real server sends one)
    // is refused before the text is built level by level.
    if (const QString problem = FindUnreadableElement(document); problem.startsWith(QLatin1String("The document")))
        throw Exception(problem);
    // Other problems that FindUnreadableElement reports do not stop the conversion.
    return CompactJsonOf(document, false);
}

QString FormatJsonText(const QString& text)
{
    BsonPtr doc;
    try {
        // A parse error returns the text as given instead of raising.
        doc = ParseRelaxedJson(text);
    } catch (const std::exception&) {
        return text;
    }
    // Blank text parses to an empty document, but it is returned as it came, not as "{}".
    if (text.trimmed().isEmpty())
        return text;
    QString out;
    writeIndented(doc.get(), false, 0, out);
    return out;
}

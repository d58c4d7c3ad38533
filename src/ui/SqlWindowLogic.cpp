/*
 * Prepares the SQL window's text before it runs and builds the texts the window shows.
 * TDefinedValuesParser::Apply empties DEFINE lines and replaces &&name references. FindMacros and
 * ApplyMacros find and fill &{name} prompts, and both walk the text through scanCode so quoted
 * text and comments are never touched. ScriptStatements maps the splitter's statements back to the
 * lines they start on, and the remaining functions format grid copies, bytea values and the record
 * status line.
 */
#include "ui/SqlWindowLogic.h"

#include "postgres/SqlExecutor.h"

#include <QRegularExpression>

namespace {

// Splits a definition text into words as a command line does: blanks
// separate, double quotes group and are removed.
QStringList commandLineWords(const QString& text)
{
    // Example: DEFINE a="x y" b=2 gives the words DEFINE, a=x y and b=2; a quote also sets any, so
    // "" alone still yields an empty word.
    QStringList words;
    QString word;
    bool quoted = false;
    bool any = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            any = true;
        } else if (c.isSpace() && !quoted) {
            if (any)
                words.append(word);
            word.clear();
            any = false;
        } else {
            word.append(c);
            any = true;
        }
    }
    if (any)
        words.append(word);
    return words;
}

// Calls visit(position) for every character outside quotes and comments,
// as the script splitter reads them.
template <typename Visit>
void scanCode(const QString& text, Visit visit)
{
    qsizetype i = 0;
    while (i < text.size()) {
        // SkipSqlQuoteOrComment returns i itself when no quote or comment starts at i; otherwise
        // the whole span is jumped, so visit never sees a character inside it.
        if (const qsizetype after = SkipSqlQuoteOrComment(text, i); after != i) {
            i = after;
        } else {
            visit(i);
            ++i;
        }
    }
}

const QRegularExpression& macroPattern()
{
    static const QRegularExpression re(QStringLiteral("^&\\{(\\w+)\\}"));
    return re;
}

} // namespace

QString TDefinedValuesParser::Apply(const QString& text)
{
    // Definitions are rebuilt on every call, so Definitions() reflects only the last text applied.
    m_definitions.clear();
    static const QRegularExpression define(QStringLiteral("DEFINE.*"));
    QStringList kept;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        auto it = define.globalMatch(line);
        while (it.hasNext()) {
            QString match = it.next().captured();
            match.replace(QLatin1String(" ="), QLatin1String("=")).replace(QLatin1String("= "), QLatin1String("="));
            // Repeats until no blank touches an "=", so "n  =  5" collapses to "n=5"; this also
            // runs inside quoted values, so DEFINE s="x = y" yields the word s=x=y.
            while (match.contains(QLatin1String(" =")) || match.contains(QLatin1String("= ")))
                match.replace(QLatin1String(" ="), QLatin1String("=")).replace(QLatin1String("= "), QLatin1String("="));
            const QStringList words = commandLineWords(match);
            for (int w = 1; w < words.size(); ++w) {
                if (words.at(w).contains(QLatin1Char('=')))
                    m_definitions.append(words.at(w));
            }
        }
        // A DEFINE line stays as an empty line, so the lines of the script
        // keep their numbers in messages.
        kept.append(line.trimmed().startsWith(QLatin1String("DEFINE")) ? QString() : line);
    }
    QString result = kept.join(QLatin1Char('\n'));
    if (m_definitions.isEmpty())
        return result;
    QHash<QString, QString> values;
    for (const QString& d : m_definitions) {
        const qsizetype eq = d.indexOf(QLatin1Char('='));
        // Split at the first "=", so s=x=y gives the name s and the value x=y; a name defined
        // twice keeps its last value.
        values.insert(d.left(eq), d.mid(eq + 1));
    }
    static const QRegularExpression reference(QStringLiteral("&&(\\w+)"));
    QString out;
    qsizetype from = 0;
    // Substitution covers the whole joined text in a single pass, so a value that itself holds
    // &&name is not expanded again.
    auto it = reference.globalMatch(result);
    while (it.hasNext()) {
        const auto m = it.next();
        const auto found = values.constFind(m.captured(1));
        // An undefined name is skipped without moving from, so its &&name is copied unchanged
        // along with the next piece.
        if (found == values.constEnd())
            continue;
        out += QStringView(result).mid(from, m.capturedStart() - from);
        out += *found;
        from = m.capturedEnd();
    }
    out += QStringView(result).mid(from);
    return out;
}

QStringList FindMacros(const QString& text)
{
    QStringList names;
    scanCode(text, [&](qsizetype i) {
        if (text.at(i) != QLatin1Char('&'))
            return;
        const auto m = macroPattern().match(QStringView(text).mid(i));
        if (m.hasMatch() && !names.contains(m.captured(1)))
            names.append(m.captured(1));
    });
    return names;
}

QString ApplyMacros(const QString& text, const QHash<QString, QString>& values)
{
    QList<std::pair<qsizetype, qsizetype>> spans; // start, length
    QStringList replacements;
    scanCode(text, [&](qsizetype i) {
        if (text.at(i) != QLatin1Char('&'))
            return;
        const auto m = macroPattern().match(QStringView(text).mid(i));
        if (m.hasMatch() && values.contains(m.captured(1))) {
            spans.append({i, m.capturedLength()});
            replacements.append(values.value(m.captured(1)));
        }
    });
    QString out = text;
    // Spans were collected left to right; replacing from the last one back keeps the earlier start
    // positions valid when a value's length differs from its &{name}.
    for (qsizetype k = spans.size() - 1; k >= 0; --k)
        out.replace(spans.at(k).first, spans.at(k).second, replacements.at(k));
    return out;
}

QList<TScriptStatement> ScriptStatements(const QString& script, const QStringList& statements)
{
    QList<TScriptStatement> result;
    qsizetype from = 0;
    for (const QString& statement : statements) {
        TScriptStatement s;
        s.Text = statement;
        const qsizetype at = script.indexOf(statement, from);
        if (at >= 0) {
            s.Line = int(QStringView(script).left(at).count(QLatin1Char('\n'))) + 1;
            from = at + statement.size();
        }
        result.append(s);
    }
    return result;
}

QString GridCopyText(TGridSelection kind, const QStringList& titles, const QList<QVariantList>& rows, int row,
                     int column)
{
    const QString eol = QStringLiteral("\r\n");
    const auto joined = [](const QVariantList& values) {
        QStringList texts;
        for (const QVariant& v : values)
            texts.append(v.toString());
        return texts.join(QLatin1Char('\t'));
    };
    // Column and All still yield the title line when there are no rows; every other kind gives
    // empty text.
    if (rows.isEmpty() && kind != TGridSelection::All && kind != TGridSelection::Column)
        return QString();
    switch (kind) {
    case TGridSelection::None: return QString();
    case TGridSelection::Column: {
        if (column < 0 || column >= titles.size())
            return QString();
        QString text = titles.at(column) + eol;
        for (const QVariantList& r : rows)
            text += r.value(column).toString() + eol;
        return text;
    }
    case TGridSelection::Row: return row >= 0 && row < rows.size() ? joined(rows.at(row)) : QString();
    case TGridSelection::Cell: return row >= 0 && row < rows.size() ? rows.at(row).value(column).toString() : QString();
    case TGridSelection::All: {
        QString text = titles.join(QLatin1Char('\t')) + eol;
        for (const QVariantList& r : rows)
            text += joined(r) + eol;
        return text;
    }
    }
    return QString();
}

QString BytesAsHex(const QString& byteaText)
{
    // Example: "\x0aff" becomes "0aff"; text without the prefix is returned as it is.
    return byteaText.startsWith(QLatin1String("\\x")) ? byteaText.mid(2) : byteaText;
}

QString SecondsText(qint64 elapsedMs)
{
    // Example: 1234 ms gives "1.234" and 5 ms gives "0.005".
    return QString::number(double(elapsedMs) / 1000.0, 'f', 3);
}

QString RecordStatusText(qint64 records, bool complete, qint64 elapsedMs)
{
    // Example: 3 records, incomplete, 12 ms gives "3+ record(s)  0.012 second(s)".
    return QString::number(records) + (complete ? QString() : QStringLiteral("+")) + QStringLiteral(" record(s)  ")
        + SecondsText(elapsedMs) + QStringLiteral(" second(s)");
}

/*
 * Splits SQL scripts into statements and runs them. SkipSqlQuoteOrComment recognises the quoted
 * texts and comments that may hold a ';'. SplitSqlScript walks the script with it and cuts at the
 * other semicolons. TUniSqlExecutor::ExecuteScript then sends each statement to its connection in
 * order and records in m_success whether the run got through.
 */
#include "postgres/SqlExecutor.h"

#include "base/Exception.h"
#include "base/Log.h"
#include "platform/PgConnection.h"

namespace {

bool isIdentChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// Skips a comment starting at i; returns the position after it, or i when
// there is none.
qsizetype skipComment(const QString& s, qsizetype i)
{
    // A line comment runs to its newline and includes it; with no newline it runs to the end of
    // the script.
    const qsizetype n = s.size();
    if (s.mid(i, 2) == QLatin1String("--")) {
        const qsizetype end = s.indexOf(QLatin1Char('\n'), i);
        return end < 0 ? n : end + 1;
    }
    if (s.mid(i, 2) == QLatin1String("/*")) {
        int depth = 0;
        qsizetype j = i;
        while (j < n) {
            if (s.mid(j, 2) == QLatin1String("/*")) {
                ++depth;
                j += 2;
            } else if (s.mid(j, 2) == QLatin1String("*/")) {
                j += 2;
                if (--depth == 0)
                    return j;
            } else {
                ++j;
            }
        }
        return n;
    }
    return i;
}

// True when the text holds only whitespace and comments; the first other character makes it false.
bool onlyComments(const QString& statement)
{
    qsizetype i = 0;
    while (i < statement.size()) {
        if (statement.at(i).isSpace()) {
            ++i;
            continue;
        }
        const qsizetype after = skipComment(statement, i);
        if (after == i)
            return false;
        i = after;
    }
    return true;
}

} // namespace

qsizetype SkipSqlQuoteOrComment(const QString& script, qsizetype i)
{
    const qsizetype n = script.size();
    if (i >= n)
        return i;
    const QChar c = script.at(i);
    if (const qsizetype after = skipComment(script, i); after != i)
        return after;
    // The E prefix counts only when it stands alone: in xE'…' the E ends an identifier, so
    // backslashes inside are plain characters.
    if (c == QLatin1Char('\'')) {
        // E'…' strings take backslash escapes; all strings double their quotes.
        const bool escapes = i > 0 && (script.at(i - 1) == QLatin1Char('E') || script.at(i - 1) == QLatin1Char('e'))
            && (i < 2 || !isIdentChar(script.at(i - 2)));
        ++i;
        while (i < n) {
            // Inside an E string a backslash and the character after it are skipped together, so
            // \' does not close the string.
            if (escapes && script.at(i) == QLatin1Char('\\')) {
                i += 2;
            } else if (script.at(i) == QLatin1Char('\'')) {
                // A doubled quote is a quote inside the text and a single one closes it; an
                // unclosed string runs to the end.
                if (i + 1 < n && script.at(i + 1) == QLatin1Char('\''))
                    i += 2;
                else
                    return i + 1;
            } else {
                ++i;
            }
        }
        return n;
    }
    if (c == QLatin1Char('"')) {
        // A quoted name ends at the next double quote, or at the end of the script when there is
        // none.
        const qsizetype end = script.indexOf(QLatin1Char('"'), i + 1);
        return end < 0 ? n : end + 1;
    }
    // A $ right after an identifier character is part of a word, not a dollar quote.
    if (c == QLatin1Char('$') && (i == 0 || !isIdentChar(script.at(i - 1)))) {
        qsizetype j = i + 1;
        // The tag is made of identifier characters and may not start with a digit, so $1 leaves i
        // unchanged while $$ gives the empty tag.
        while (j < n && isIdentChar(script.at(j)) && !(j == i + 1 && script.at(j).isDigit()))
            ++j;
        if (j < n && script.at(j) == QLatin1Char('$')) {
            const QString tag = script.mid(i, j - i + 1);
            // The body ends at the next copy of the same tag, as in $fn$ … $fn$; an unclosed body
            // runs to the end.
            const qsizetype end = script.indexOf(tag, j + 1);
            return end < 0 ? n : end + tag.size();
        }
    }
    return i;
}

QStringList SplitSqlScript(const QString& script)
{
    QStringList statements;
    const qsizetype n = script.size();
    qsizetype start = 0;
    qsizetype i = 0;
    // flush takes the text since the last cut and drops pieces that are empty after trimming or
    // hold only comments.
    auto flush = [&](qsizetype end) {
        const QString statement = script.mid(start, end - start).trimmed();
        if (!statement.isEmpty() && !onlyComments(statement))
            statements.append(statement);
    };
    while (i < n) {
        // Quoted text and comments are jumped over whole, so their semicolons never cut a
        // statement.
        if (const qsizetype after = SkipSqlQuoteOrComment(script, i); after != i) {
            i = after;
        } else if (script.at(i) == QLatin1Char(';')) {
            flush(i);
            start = ++i;
        } else {
            ++i;
        }
    }
    // Text after the last semicolon is a statement too.
    flush(n);
    return statements;
}

bool TUniSqlExecutor::ExecuteScript(const QString& statements)
{
    TLog::Global().Debug(statements);
    if (!m_connection)
        throw Exception(QStringLiteral("The SQL executor has no connection."));
    // The flag is reset on each run, so Succeeded reports the latest script.
    m_success = true;
    for (const QString& statement : SplitSqlScript(statements)) {
        try {
            m_connection->Execute(statement);
        } catch (const std::exception&) {
            m_success = false;
            throw;
        }
    }
    // This line is reached only when every statement ran, so the result is true; an empty script
    // also returns true.
    return m_success;
}

#pragma once

// What the SQL window does to a text before it runs, and the texts it shows,
// without any widget.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

// DEFINE lines and &&name references: "DEFINE n=5" (blanks around "=" allowed,
// several definitions on one line, double quotes group words) defines n, and
// every later "&&n" whose name is defined becomes 5; an undefined reference
// stays as written (PostgreSQL's own && operator is left alone).
class TDefinedValuesParser {
public:
    // The text with the definitions applied and the DEFINE lines emptied
    // (they are for Tarnwell, not for the server).
    QString Apply(const QString& text);
    const QStringList& Definitions() const { return m_definitions; } // name=value

private:
    QStringList m_definitions;
};

// Values asked from the user: "&{name}" outside quotes and comments (no valid
// SQL holds it there, so PostgreSQL's & and && never prompt). Each name once,
// in the order of first use.
QStringList FindMacros(const QString& text);
QString ApplyMacros(const QString& text, const QHash<QString, QString>& values);

// The statements the splitter found in a script, each with the line it
// starts on (1-based).
struct TScriptStatement {
    QString Text;
    int Line = 1;
};
QList<TScriptStatement> ScriptStatements(const QString& script, const QStringList& statements);

// What a copy from the result grid takes.
enum class TGridSelection { None, Column, Row, Cell, All };
// column: the title, then the column's values; row: the values joined by
// tabs; cell: the value; all: the titles, then each row, tabs between values.
// Lines end with CR LF; nulls are empty.
QString GridCopyText(TGridSelection kind, const QStringList& titles, const QList<QVariantList>& rows, int row,
                     int column);

// A bytea value as PostgreSQL sends it ("\x0aff…") shown as two hex digits per byte.
QString BytesAsHex(const QString& byteaText);

// "3 record(s)  0.012 second(s)"; partial results say that more follow.
QString RecordStatusText(qint64 records, bool complete, qint64 elapsedMs);
// "0.012" — seconds with three decimals.
QString SecondsText(qint64 elapsedMs);

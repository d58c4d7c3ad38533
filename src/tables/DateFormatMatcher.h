#pragma once

#include "formats/SampleRows.h"

#include <QString>
#include <QStringList>

class TDateFormatParser;
class TTableStruct;

// Binds a destination to the date parser that proposes column formats.
class TDateFormatMatcher {
public:
    virtual ~TDateFormatMatcher() = default;
    virtual TDateFormatParser* GetParser() const { return nullptr; }
    // The column's format in server notation.
    virtual QString MatchFormat(int column, const TSampleRows& sample) const;
    virtual bool IsEnabled() const { return false; }
    virtual bool IsDateColumn(const QString& column) const
    {
        (void)column;
        return false;
    }
};

// A table destination: date columns are those of a date/time field kind.
class TTableDateFormatMatcher : public TDateFormatMatcher {
public:
    explicit TTableDateFormatMatcher(TTableStruct* table) : m_table(table) {}
    TDateFormatParser* GetParser() const override;
    bool IsEnabled() const override { return true; }
    bool IsDateColumn(const QString& column) const override;

private:
    TTableStruct* m_table;
};

// A file destination: every column may hold dates; undetectable, Excel and
// "yyyymm" formats give nothing.
class TFileDateFormatMatcher : public TDateFormatMatcher {
public:
    explicit TFileDateFormatMatcher(TDateFormatParser* parser) : m_parser(parser) {}
    TDateFormatParser* GetParser() const override { return m_parser; }
    QString MatchFormat(int column, const TSampleRows& sample) const override;
    bool IsEnabled() const override { return true; }
    bool IsDateColumn(const QString&) const override { return true; }

private:
    TDateFormatParser* m_parser;
};

// The proposed format of a column, empty when the matcher has none for it.
QString DetectDateFormat(const TDateFormatMatcher& matcher, const QString& columnName, int column,
                         const TSampleRows& sample);
// "Auto Detect" and the parser's notations, or nothing without a parser.
QStringList GetFormatList(const TDateFormatMatcher& matcher);

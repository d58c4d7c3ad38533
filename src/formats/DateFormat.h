#pragma once

#include "base/RttiUtil.h"
#include "formats/SampleRows.h"
#include "platform/Regex.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// Names the one of 88 date and time layouts a text follows ("yyyy-mm-dd",
// "mon dd, yyyy" …), trying them in a fixed order; "Cannot Detect" when none fits.
class TDateFormatDetector {
public:
    TDateFormatDetector();

    struct Layout {
        QString Name;
        QString Pattern;
        TRegex Regex;
    };

    QString Detect(const QString& text) const;
    // Every layout the text follows, in trial order.
    QStringList Matches(const QString& text) const;
    const std::vector<Layout>& Layouts() const { return m_layouts; }
    // Blanks trimmed, ASCII letters upper-cased, one pair of double and then
    // single quotes removed.
    static QString Normalize(const QString& text);

    // The building blocks of the patterns, by token name.
    static QList<QPair<QString, QString>> TokenBlocks();

private:
    std::vector<Layout> m_layouts;
};

// Maps the user's regional month abbreviations and AM/PM words to English.
class TDateLocaleTranslator {
public:
    TDateLocaleTranslator();

    QString AmText;
    QString PmText;
    QStringList LocalMonths; // abbreviated, January first
    static const QStringList& EnglishMonths();

    bool HasAmPm(const QString& text) const;
    QString TranslateAmPm(const QString& text) const;
    bool HasMonthName(const QString& text) const;
    QString TranslateMonths(const QString& text) const;
    // The text with its month name replaced by the month's number.
    QString MonthNameToNumber(const QString& text) const;
};

// Turns the date texts of a column into what the destination accepts: format
// names to server notation, texts to server texts, texts to date-times.
class TDateFormatParser : public TObject {
public:
    TARNWELL_CLASS_NAME(TDateFormatParser)
    // A plain parser (format names stay as they are).
    TDateFormatParser();
    ~TDateFormatParser() override;

    virtual void Init() {}
    virtual void ConvertSpecial() {}
    virtual void NormalizeValue() {}
    virtual QString TranslateFormat(const QString& formatName) const { return formatName; }
    // DetectRaw then TranslateFormat; "CANNOT DETECT" gives the default format.
    virtual QString DetectFormat(const QString& text);
    virtual QString ToServerFormat(const QString& format, int fieldKind) const
    {
        (void)fieldKind;
        return format;
    }

    void ResetLearned();
    QString DetectRaw(const QString& text);
    QString GetDefaultFormat() const { return TranslateFormat(QStringLiteral("yyyy-mm-dd hh24:mi:ss")); }
    // Whether a sample value tells anything of a column's date format (not
    // empty, "N/A", "null" or "(null)").
    static bool IsDateSample(const QString& value);
    // Whether a date text ends with a zone after the time that is not UTC (a
    // non-zero offset, a zone name), which a format without a zone misreads.
    static bool HasOffset(const QString& text);

private:
    QString DetectWithZone(const QString& text) const;
    QString ColumnLayout(const TSampleRows& rows, int column, bool skipNotAvailable);

public:
    // The layout that reads every text (format names; "Cannot Detect" when
    // there is none): the first in trial order that reads them all; failing
    // that, the layout that keeps the longest fraction of a second among
    // layouts that differ only in their fractions (a text without one reads
    // under it too). alternative: another layout that reads every text as
    // well (03/04/2015 is April 3 or March 4), or empty.
    QString FittingLayout(const QStringList& texts, QString* alternative = nullptr) const;
    // Whether a text reads with a layout (a format name) as FittingLayout
    // takes it: it follows the layout, or one that differs only in having
    // fewer digits of a fraction of a second (or none).
    bool Reads(const QString& layout, const QString& text) const;
    // The column's usable samples decide: the layout that reads all of them
    // (FittingLayout); where none does, the last usable sample's, a layout
    // with a zone winning over one without. Server notation.
    QString DetectColumnFormat(const TSampleRows& rows, int column);
    // The same as a format name; "CANNOT DETECT" when nothing was detected.
    QString DetectColumnRawFormat(const TSampleRows& rows, int column);
    // The other layout that read every sample of the last column detected,
    // or empty.
    const QString& LastAlternative() const { return m_alternative; }
    // The text handed to the server with the column's notation. keepZone:
    // the column holds instants (timestamptz), so a zone in the text goes on
    // as +hh:mm (the notation reads it, TZH:TZM); else it is dropped and the
    // clock time stays as written.
    QString ConvertValue(const QString& text, const QString& formatOption, bool keepZone = true);
    // A server notation without the zone fields (for a column without zones).
    static QString WithoutZone(QString notation);
    // The bulk-loader path: 1900-01-01 when the text does not match.
    QDateTime ParseDateTime(const QString& text, const QString& format);

    // "Auto Detect" and the server notations (85 entries).
    const QStringList& FormatChoices() const { return m_formatChoices; }
    // Server notation → format name, in table order (84 entries).
    const QList<QPair<QString, QString>>& ServerFormats() const { return m_serverFormats; }
    QString FormatNameOf(const QString& format) const;
    const TDateFormatDetector& Detector() const { return *m_detector; }
    const TDateLocaleTranslator& Translator() const { return *m_translator; }

protected:
    // Builds the lists; called by the constructors of concrete parsers so
    // that their TranslateFormat is in force.
    void Build();

    QString m_formatOption;
    QString m_effectiveFormat;
    // The last option looked up and the format name it gave (a column keeps
    // one option for a whole write).
    QString m_lastOption;
    QString m_lastOptionName;
    bool m_lastOptionEndsWithTime = false;
    bool m_keepZone = true;
    QString m_value;
    QString m_alternative;
    QStringList m_monthNameFormats;
    QStringList m_amPmFormats;

private:
    void ExcelConversion();

    std::unique_ptr<TDateFormatDetector> m_detector;
    std::unique_ptr<TDateLocaleTranslator> m_translator;
    QList<QPair<QString, QString>> m_serverFormats;
    QStringList m_formatChoices;
};

// Whether a text can be a date format: empty, a format name or a picture of
// date and time fields (letters, digits, blanks, the separators - / . : , ;
// _ + and double-quoted text of those), never anything else (no quote, no
// parenthesis, no "ParamName"): a format reaches a statement only as a
// literal picture. Raises "The date format \"x\" of <where> is no date
// picture …" through CheckDatePicture.
bool IsDatePicture(const QString& format);
void CheckDatePicture(const QString& format, const QString& where);

// PostgreSQL's to_timestamp notation.
class TPostgresDateFormatParser : public TDateFormatParser {
public:
    TARNWELL_CLASS_NAME(TPostgresDateFormatParser)
    TPostgresDateFormatParser() { Build(); }

    void NormalizeValue() override;
    QString TranslateFormat(const QString& formatName) const override;
    QString ToServerFormat(const QString& format, int fieldKind) const override;

private:
    // What a format asks of NormalizeValue, found once per format rather
    // than per value.
    struct TFormatTraits {
        QString Format;
        bool AmPm = false;
        bool MonthName = false;
        bool IsoDate = false;
        bool Zone = false;
        bool LongFraction = false;
    };
    const TFormatTraits& TraitsOf(const QString& format);
    TFormatTraits m_traits;
};

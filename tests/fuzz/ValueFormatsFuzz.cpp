// Dates and numbers as the loads read them: the date detector, the date
// parser in every format Tarnwell offers, the number-form detector and the
// number parser. Input: one byte that picks the date format, then the text.
#include "FuzzSupport.h"

#include "base/Exception.h"
#include "formats/DateFormat.h"
#include "formats/NumberFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    if (size < 1)
        return 0;
    static TPostgresDateFormatParser parser;
    static const TNumberFormatParser numbers;
    static const QStringList choices = parser.FormatChoices();
    const QString format = choices.at(data[0] % choices.size());
    const QString text = fuzz::Text(data + 1, size - 1);
    try {
        parser.DetectRaw(text);
        parser.ConvertValue(text, format);
        parser.ConvertValue(text, QStringLiteral("detect per record"));
        parser.ParseDateTime(text, format);
    } catch (const Exception&) {}
    try {
        const TNumberFormat form = numbers.DetectNumberFormat(text);
        numbers.ConvertNumber(text, form, QStringLiteral("DB"));
        numbers.ConvertNumber(text, form, QStringLiteral("SQL"));
    } catch (const Exception&) {}
    return 0;
}

// Random texts through the date detector, the date parser and the number
// parser: nothing may crash or raise anything but Exception. A seeded loop,
// so a failure repeats: formats_fuzz [iterations] [seed].
#include "base/Exception.h"
#include "base/Log.h"
#include "formats/DateFormat.h"
#include "formats/DateLayouts.h"
#include "formats/NumberFormat.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

// Builds a text of 0 to 40 characters, each drawn uniformly from the alphabet, so empty texts are
// tested too.
QString randomText(std::mt19937& rng)
{
    static const char16_t alphabet[] =
        u"0123456789:/.-_ +TZtzAPMampn,$\"'()ISODateExcelGMTUTCfFxX\u00e9\u4e2d\u0000\u00a0";
    std::uniform_int_distribution<int> length(0, 40);
    std::uniform_int_distribution<size_t> pick(0, std::size(alphabet) - 2);
    QString t;
    const int n = length(rng);
    for (int i = 0; i < n; ++i)
        t += QChar(alphabet[pick(rng)]);
    return t;
}

} // namespace

int main(int argc, char** argv)
{
    // std::atol gives 0 for non-numeric text, so a bad first argument runs no iterations instead
    // of failing.
    const long iterations = argc > 1 ? std::atol(argv[1]) : 20000;
    const unsigned seed = argc > 2 ? unsigned(std::atol(argv[2])) : 20261212u;
    std::mt19937 rng(seed);
    TDebugHelper::Init();
    TPostgresDateFormatParser parser;
    const TNumberFormatParser numbers;
    const QStringList choices = parser.FormatChoices();
    long raised = 0;
    for (long i = 0; i < iterations; ++i) {
        // Half of the texts start from a real sample and are mutated.
        QString text = randomText(rng);
        if (i % 2 == 0) {
            // Even iterations walk the samples in order, since i / 2 steps by one, then replace
            // one character at a random position with a random code below 0x80.
            const auto& s = kDateLayoutSamples[size_t(i / 2) % std::size(kDateLayoutSamples)];
            text = QString::fromUtf8(s.sample);
            if (!text.isEmpty())
                text[int(rng() % unsigned(text.size()))] = QChar(char16_t(rng() % 0x80));
        }
        const QString format = choices.at(int(rng() % unsigned(choices.size())));
        // One try block holds all four date calls, so the first call to throw skips the rest for
        // that text; the number block below works the same way.
        try {
            parser.DetectRaw(text);
            parser.ConvertValue(text, format);
            parser.ConvertValue(text, QStringLiteral("detect per record"));
            parser.ParseDateTime(text, format);
        } catch (const Exception&) {
            ++raised;
        }
        try {
            const TNumberFormat form = numbers.DetectNumberFormat(text);
            numbers.ConvertNumber(text, form, QStringLiteral("DB"));
            numbers.ConvertNumber(text, form, QStringLiteral("SQL"));
        } catch (const Exception&) {
            ++raised;
        }
    }
    // raised counts refused blocks, not texts, so one text can add two.
    std::printf("formats_fuzz: %ld texts, seed %u, %ld refused with a message, no crash\n", iterations, seed, raised);
    return 0;
}

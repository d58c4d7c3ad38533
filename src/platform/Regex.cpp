/*
 * Wraps an 8-bit PCRE2 pattern in UTF mode behind the pimpl declared in the header. The
 * constructor compiles the pattern from its UTF-8 bytes and throws an Exception carrying PCRE2's
 * message and error offset when it is invalid. Match re-encodes each subject to UTF-8, runs a
 * single unanchored match from the start and copies out the whole match and the captured groups.
 * FirstMatch builds on Match, and Impl frees the compiled code when the object goes.
 */
#include "platform/Regex.h"

#include "base/Exception.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

struct TRegex::Impl {
    pcre2_code* code = nullptr;
    ~Impl()
    {
        if (code)
            pcre2_code_free(code);
    }
};

TRegex::TRegex(const QString& pattern) : m_pattern(pattern), m_impl(std::make_unique<Impl>())
{
    const QByteArray utf8 = pattern.toUtf8();
    int error = 0;
    PCRE2_SIZE offset = 0;
    // The length is passed explicitly, so the pattern need not be terminated and may contain NUL
    // characters.
    m_impl->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(utf8.constData()), PCRE2_SIZE(utf8.size()), PCRE2_UTF,
                                 &error, &offset, nullptr);
    // The reported offset counts UTF-8 code units, not QString characters, so it differs from a
    // character index once the pattern holds non-ASCII text.
    if (!m_impl->code) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(error, message, sizeof message);
        throw Exception(QStringLiteral("Invalid regular expression \"%1\" at %2: %3")
                            .arg(pattern)
                            .arg(offset)
                            .arg(QString::fromUtf8(reinterpret_cast<const char*>(message))));
    }
}

TRegex::~TRegex() = default;
TRegex::TRegex(TRegex&&) noexcept = default;
TRegex& TRegex::operator=(TRegex&&) noexcept = default;

bool TRegex::Match(const QString& text, QStringList* groups) const
{
    const QByteArray utf8 = text.toUtf8();
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(m_impl->code, nullptr);
    const int rc = pcre2_match(m_impl->code, reinterpret_cast<PCRE2_SPTR>(utf8.constData()), PCRE2_SIZE(utf8.size()), 0,
                               0, data, nullptr);
    if (rc >= 0 && groups) {
        groups->clear();
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
        // rc counts the offset pairs up to the highest group that took part, so trailing groups
        // that did not match are left out of the list rather than appended empty.
        for (int i = 0; i < rc; ++i) {
            const PCRE2_SIZE start = ovector[2 * i];
            const PCRE2_SIZE end = ovector[2 * i + 1];
            // Offsets are byte positions in the UTF-8 copy, so the slice is cut from utf8, not
            // from text.
            groups->append(start == PCRE2_UNSET ? QString()
                                                : QString::fromUtf8(utf8.constData() + start, qsizetype(end - start)));
        }
    }
    pcre2_match_data_free(data);
    return rc >= 0;
}

QString TRegex::FirstMatch(const QString& text) const
{
    QStringList groups;
    // Element 0 is the whole match, so only the matched span comes back, not any group.
    return Match(text, &groups) ? groups.value(0) : QString();
}

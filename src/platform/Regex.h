#pragma once

#include <QString>
#include <QStringList>

#include <memory>

// A compiled PCRE2 pattern (UTF mode; \d, \s and \w stay ASCII). Case-sensitive.
class TRegex {
public:
    explicit TRegex(const QString& pattern);
    ~TRegex();
    TRegex(TRegex&&) noexcept;
    TRegex& operator=(TRegex&&) noexcept;

    const QString& Pattern() const { return m_pattern; }
    // True when the text matches; `groups` receives the whole match and each
    // captured group (empty for a group that took no part).
    bool Match(const QString& text, QStringList* groups = nullptr) const;
    // The first match's text, or a null string.
    QString FirstMatch(const QString& text) const;

private:
    struct Impl;
    QString m_pattern;
    std::unique_ptr<Impl> m_impl;
};

#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// Every failure Tarnwell raises carries a message text. The per-record and
// per-item guards catch Exception (and std::exception), never bare `...`.
class Exception : public std::exception {
public:
    explicit Exception(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}

    const QString& Message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// The silent abort: ends an operation without showing or logging anything.
class EAbort : public Exception {
public:
    EAbort() : Exception(QStringLiteral("Operation aborted")) {}
};

// Reading or writing a file failed.
class EInOutError : public Exception {
public:
    using Exception::Exception;
};

// The message of any exception, for logs and reports.
inline QString ExceptionMessage(const std::exception& e)
{
    if (auto* own = dynamic_cast<const Exception*>(&e))
        return own->Message();
    return QString::fromUtf8(e.what());
}

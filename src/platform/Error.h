#pragma once

#include <QString>
#include <stdexcept>

namespace qrx {

// The platform's exception class: every failure the program catches and reports carries a message text.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const noexcept { return m_message; }

private:
    QString m_message;
};

// The message of any caught exception: ours, a standard one, or an empty text for anything else.
QString exceptionMessage(std::exception_ptr error);

} // namespace qrx

#pragma once
// A failure no routine handles itself (a file that cannot be read, say). It ends the running
// event handler, and the window shows its message in the application's error report.

#include <QString>

#include <stdexcept>

class ApplicationError : public std::runtime_error
{
public:
    explicit ApplicationError(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }
    QString message() const { return QString::fromStdString(what()); }
};

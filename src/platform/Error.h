#pragma once

#include <QString>
#include <exception>

namespace hourlet {

// Base of every error the program throws. description() is the text a user may be shown.
class Error : public std::exception {
public:
    explicit Error(QString description) : m_description(std::move(description)),
                                          m_what(m_description.toUtf8()) {}
    QString description() const { return m_description; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_description;
    QByteArray m_what;
};

// A file or folder could not be found, created or removed.
class FileError : public Error {
public:
    using Error::Error;
};

} // namespace hourlet

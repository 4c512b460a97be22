#pragma once

#include <QString>

#include <exception>
#include <string>

namespace ripwell {

// The one error type of the project. Every failure that can reach the user carries the sentence
// shown for it; subsystems derive their own error classes with a nested `Code` enumeration.
class Error : public std::exception {
public:
    explicit Error(QString message) : m_message(std::move(message)), m_utf8(m_message.toStdString()) { }

    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.c_str(); }

private:
    QString m_message;
    std::string m_utf8;
};

// An error that carries a code of its own enumeration beside the message.
template <typename CodeT>
class CodedError : public Error {
public:
    using Code = CodeT;
    CodedError(Code code, QString message) : Error(std::move(message)), m_code(code) { }
    Code code() const noexcept { return m_code; }

private:
    Code m_code;
};

// A file-system failure (open, read, list, write) with the operating system's errno and its text.
class FileError : public Error {
public:
    FileError(int errnoValue, QString path, QString message)
        : Error(std::move(message)), m_errno(errnoValue), m_path(std::move(path))
    {
    }

    // Builds the message from strerror(errnoValue) and the path.
    static FileError fromErrno(int errnoValue, const QString &path);

    int errnoValue() const noexcept { return m_errno; }
    const QString &path() const noexcept { return m_path; }
    bool isPermissionDenied() const noexcept;

private:
    int m_errno;
    QString m_path;
};

} // namespace ripwell

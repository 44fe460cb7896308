#pragma once
// The suite's error model: assertions that stay active in every build and
// throw, plain exceptions with an English message, and the stream/file kinds.

#include <QString>
#include <QByteArray>
#include <exception>

class Exception : public std::exception {
public:
    explicit Exception(const QString& msg) : FMessage(msg), FUtf8(msg.toUtf8()) {}
    const QString& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FUtf8.constData(); }
private:
    QString FMessage;
    QByteArray FUtf8;
};

// A programming error. Carries where it was raised; Message() is the bare
// text given by the caller, FullMessage() adds "(unit file name, line n)".
class EAssertionFailed : public Exception {
public:
    EAssertionFailed(const QString& msg, const char* file, int line)
        : Exception(msg), FFile(QString::fromUtf8(file)), FLine(line) {}
    const QString& File() const noexcept { return FFile; }
    int Line() const noexcept { return FLine; }
    QString FullMessage() const;
private:
    QString FFile;
    int FLine;
};

class EConvertError : public Exception { using Exception::Exception; };
class EIntOverflow : public Exception { using Exception::Exception; };
class EOutOfMemory : public Exception { using Exception::Exception; };

class EStreamError : public Exception { using Exception::Exception; };
class EReadError : public EStreamError { using EStreamError::EStreamError; };
class EWriteError : public EStreamError { using EStreamError::EStreamError; };
class EFileStreamError : public EStreamError { using EStreamError::EStreamError; };
class EFOpenError : public EFileStreamError { using EFileStreamError::EFileStreamError; };
class EFCreateError : public EFileStreamError { using EFileStreamError::EFileStreamError; };
class EFileNotFound : public Exception { using Exception::Exception; };

// Raises EAssertionFailed(msg) when cond is false. Active in release builds.
// (The builtins rather than std::source_location: clang 14 with libstdc++ 12
// has no working std::source_location.)
inline void Assert(bool cond, const QString& msg,
                   const char* file = __builtin_FILE(), int line = __builtin_LINE())
{
    if (!cond) [[unlikely]]
        throw EAssertionFailed(msg, file, line);
}

// Unconditional assertion failure.
[[noreturn]] inline void AssertFail(const QString& msg,
                                    const char* file = __builtin_FILE(), int line = __builtin_LINE())
{
    throw EAssertionFailed(msg, file, line);
}

#pragma once
// Where the crawler writes what it does: five levels, from the chatty
// verbose lines to errors. The window's rich log implements it; tests use a
// recording one. Called on the main thread only.

#include <QString>

class ISiteLog {
public:
    virtual ~ISiteLog() = default;
    virtual void AddVerb(const QString& Msg) = 0;
    virtual void AddHint(const QString& Msg) = 0;
    virtual void AddInfo(const QString& Msg) = 0;
    virtual void AddWarn(const QString& Msg) = 0;
    virtual void AddError(const QString& Msg) = 0;
};

#pragma once
// The downloaders' log in a window's rich log.

#include "SiteLog.h"

#include "QuillVcl/Visual/RichLog.h"

class TRichSiteLog final : public ISiteLog {
public:
    explicit TRichSiteLog(TRichLog* Log) : FLog(Log) {}
    void AddVerb(const QString& Msg) override { FLog->AddVerb(Msg); }
    void AddHint(const QString& Msg) override { FLog->AddHint(Msg); }
    void AddInfo(const QString& Msg) override { FLog->AddInfo(Msg); }
    void AddWarn(const QString& Msg) override { FLog->AddWarn(Msg); }
    void AddError(const QString& Msg) override { FLog->AddError(Msg); }

private:
    TRichLog* FLog;
};

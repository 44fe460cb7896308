#pragma once
// The downloaders' log in a window's rich log (which Sitesweep saves to a
// file): each line as its door made it (QuillCore/ShownText.h).

#include "SiteLog.h"

#include "QuillVcl/Visual/RichLog.h"

class TRichSiteLog final : public ISiteLog {
public:
    explicit TRichSiteLog(TRichLog* Log) : FLog(Log) {}
    void AddVerb(const TShownText& Msg) override { FLog->AddVerb(Msg); }
    void AddHint(const TShownText& Msg) override { FLog->AddHint(Msg); }
    void AddInfo(const TShownText& Msg) override { FLog->AddInfo(Msg); }
    void AddWarn(const TShownText& Msg) override { FLog->AddWarn(Msg); }
    void AddError(const TShownText& Msg) override { FLog->AddError(Msg); }

private:
    TRichLog* FLog;
};

#pragma once
// The downloaders' log in a window's rich log (which Sitesweep saves to a
// file): the addresses' secrets in a line are masked (MaskUrlPasswords).

#include "SiteLog.h"

#include "QuillCore/SecretText.h"
#include "QuillVcl/Visual/RichLog.h"

class TRichSiteLog final : public ISiteLog {
public:
    explicit TRichSiteLog(TRichLog* Log) : FLog(Log) {}
    void AddVerb(const QString& Msg) override { FLog->AddVerb(MaskUrlPasswords(Msg)); }
    void AddHint(const QString& Msg) override { FLog->AddHint(MaskUrlPasswords(Msg)); }
    void AddInfo(const QString& Msg) override { FLog->AddInfo(MaskUrlPasswords(Msg)); }
    void AddWarn(const QString& Msg) override { FLog->AddWarn(MaskUrlPasswords(Msg)); }
    void AddError(const QString& Msg) override { FLog->AddError(MaskUrlPasswords(Msg)); }

private:
    TRichLog* FLog;
};

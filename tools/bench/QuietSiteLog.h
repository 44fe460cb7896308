#pragma once
// A crawler log for benchmarks: only errors, on stderr.

#include "SiteLog.h"

#include <cstdio>

class QuietSiteLog final : public ISiteLog {
public:
    void AddVerb(const QString&) override {}
    void AddHint(const QString&) override {}
    void AddInfo(const QString&) override {}
    void AddWarn(const QString&) override {}
    void AddError(const QString& m) override { std::fprintf(stderr, "%s\n", qPrintable(m)); }
};

#pragma once
// A crawler log for benchmarks: only errors, on stderr; and a crawler
// with it whose project lives in a temporary folder.

#include "SiteLog.h"
#include "cSiteStripper.h"

#include <QTemporaryDir>
#include <cstdio>

class QuietSiteLog final : public ISiteLog {
public:
    void AddVerb(const TShownText&) override {}
    void AddHint(const TShownText&) override {}
    void AddInfo(const TShownText&) override {}
    void AddWarn(const TShownText&) override {}
    void AddError(const TShownText& m) override { std::fprintf(stderr, "%s\n", qPrintable(m.Text())); }
};

// A crawl with no pause between requests, its project in a temporary folder.
struct QuietCrawl {
    QTemporaryDir Dir;
    QuietSiteLog Log;
    TSiteStripper E;
    explicit QuietCrawl(unsigned Delay = 0)
    {
        E.SetLog(&Log);
        E.FileName = Dir.filePath(QStringLiteral("Project.SWP"));
        E.ServerDelay = Delay;
    }
};

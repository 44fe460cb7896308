#pragma once
// A crawler log for benchmarks: only errors, on stderr; and a crawler
// with it whose project lives in a temporary folder.

#include "SiteLog.h"
#include "cSiteStripper.h"

#include <QTemporaryDir>
#include <cstdio>

class QuietSiteLog final : public ISiteLog {
public:
    void AddVerb(const QString&) override {}
    void AddHint(const QString&) override {}
    void AddInfo(const QString&) override {}
    void AddWarn(const QString&) override {}
    void AddError(const QString& m) override { std::fprintf(stderr, "%s\n", qPrintable(m)); }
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

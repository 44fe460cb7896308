#pragma once
// A crawl of TSiteStripper into a temporary folder ("project/" under root),
// without pauses, counting the ends of its runs. Main thread.

#include "RecordingSiteLog.h"
#include "cSiteStripper.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QDirIterator>
#include <QStringList>
#include <QTemporaryDir>

struct Crawl {
    QTemporaryDir root;
    QString out;
    RecordingSiteLog log;
    TSiteStripper e;
    int exits = 0;
    Crawl()
    {
        out = root.filePath(QStringLiteral("project/"));
        e.SetLog(&log);
        e.FileName = out + QStringLiteral("Project.SWP");
        e.ServerDelay = 0;
        e.TimeoutMs = 5000;
        e.OnLoopExited = [this] { ++exits; };
    }
    // Lets the run that was started go to its end.
    bool Finish(int Ms = 60000) { return WaitUntil([this] { return !e.Busy(); }, Ms); }
    // Every file under the temporary root.
    QStringList AllFiles() const
    {
        QStringList files;
        QDirIterator it(root.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        return files;
    }
};


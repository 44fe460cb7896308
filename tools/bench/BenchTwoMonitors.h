#pragma once
// The desktop the monitor benchmarks run on: a 1920x1080 monitor beside a
// 2560x1440 one (a 4480x1440 screen), and the two 5120x2880 photographs
// they change between.

#include "Animations/EffectClasses.h"
#include "BenchPictures.h"
#include "PluginRegistry.h"
#include "QuillCore/AppData.h"
#include "support/TestXServer.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdio>

inline const QSize kBenchScreen(4480, 1440);
inline const QList<TestXServer::Monitor> kBenchMonitors = {{QStringLiteral("BenchA"), QRect(0, 0, 1920, 1080)},
                                                           {QStringLiteral("BenchB"), QRect(1920, 0, 2560, 1440)}};

// Two photographs (BenchPictures.h) as 5120x2880 JPEGs in Dir; their paths.
inline QStringList MakeBigPictures(const QString& Dir)
{
    QStringList out;
    for (int n = 0; n < 2; ++n) {
        out.append(BenchPhoto(Dir + QStringLiteral("/big%1.jpg").arg(n), n, QSize(5120, 2880)));
        SayBenchPhoto(QStringLiteral("big%1.jpg ").arg(n) + BenchPhotoText(n, QSize(5120, 2880), TBenchFormat::Jpeg));
    }
    return out;
}

// Starts Server with the two monitors and points Qt (offscreen) and Xlib at
// it; false after saying why.
inline bool StartBenchDesktop(TestXServer& Server)
{
    const QString err = Server.Start(kBenchScreen, kBenchMonitors);
    if (!err.isEmpty()) {
        std::fprintf(stderr, "Xvfb: %s\n", qPrintable(err));
        return false;
    }
    qputenv("DISPLAY", Server.DisplayName());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("XDG_CURRENT_DESKTOP");
    return true;
}

// The bench's settings in the current (temporary) home, with the effects
// registered afresh.
inline void StartBenchAppData()
{
    AppData = TAppDataCore::Create(QStringLiteral("VeloraBench"), QString(), true);
    TAppDataCore::EndInitialization();
    ClearPluginClasses();
    RegisterEffectClasses();
}

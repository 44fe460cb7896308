#pragma once
// The INI section that points every web address VeloraWallpaper's settings
// name (the news check, the connectivity probe, the pages it opens) at a
// local port nothing listens on: a program a test starts on a later run
// (its INI written by the test) never reaches the internet.

#include <QByteArray>

inline QByteArray OfflineWebAddresses()
{
    QByteArray out("[Web addresses]\n");
    for (const char* key : {"ProductNews", "ProductDownload", "ProductConnectivity", "ProductPrivacy",
                            "ProductFeatureRequest", "CompanySimilarPrograms", "ProductTwitter", "ProductFacebook"})
        out += QByteArray(key) + "=http://127.0.0.1:1/\n";
    return out;
}

#pragma once
// A fault met again and again (a damaged picture that every pass of a
// slideshow reaches): its lines go to the log each time, the Log window
// comes to the front for the first fault of an item (a file) in the session
// only. Any thread.

#include "QuillCore/AppData.h"

#include <QSet>
#include <QString>
#include <mutex>

// Logs Msg at Level (a warning or an error); true the first time for Item.
inline bool LogFaultOnce(const QString& Item, const QString& Msg, TLogVerbLvl Level = lvErrors)
{
    static std::mutex lock;
    static QSet<QString> told;
    bool first;
    {
        std::lock_guard<std::mutex> guard(lock);
        first = !told.contains(Item);
        if (first)
            told.insert(Item);
    }
    if (!AppData)
        return first;
    if (!first)
        AppData->LogQuiet(Msg, Level);
    else if (Level >= lvErrors)
        AppData->LogError(Msg);
    else
        AppData->LogWarn(Msg);
    return first;
}

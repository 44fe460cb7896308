#pragma once
// Logging from engine code that may run before the application object
// exists (tests, early start-up): silent while AppData is nil.

#include "QuillCore/AppData.h"

#include <QString>

inline void EngineLogVerb(const QString& Msg)
{
    if (AppData)
        AppData->LogVerb(Msg);
}

inline void EngineLogWarn(const QString& Msg)
{
    if (AppData)
        AppData->LogWarn(Msg);
}

inline void EngineLogError(const QString& Msg)
{
    if (AppData)
        AppData->LogError(Msg);
}

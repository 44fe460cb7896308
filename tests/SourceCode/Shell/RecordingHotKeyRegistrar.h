#pragma once
// A hot-key registrar for tests: records every registration and release and
// refuses the keys of Refused.

#include "HotKeyRegistrar.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

class RecordingHotKeyRegistrar final : public IHotKeyRegistrar {
public:
    bool RegisterHotKey(int Id, TShortCut ShortCut) override
    {
        Calls.append(QStringLiteral("register %1 %2").arg(Id).arg(ShortCut));
        if (Refused.contains(ShortCut)) {
            Held.remove(Id);
            return false;
        }
        Held[Id] = ShortCut;
        return true;
    }
    void UnregisterHotKey(int Id) override
    {
        Calls.append(QStringLiteral("unregister %1").arg(Id));
        Held.remove(Id);
    }

    QSet<TShortCut> Refused;
    QMap<int, TShortCut> Held;  // id -> key registered now
    QStringList Calls;
};

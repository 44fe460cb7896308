#pragma once
// A crawler log that keeps every line with its level.

#include "SiteLog.h"

#include <QList>
#include <QPair>
#include <QString>

class RecordingSiteLog final : public ISiteLog {
public:
    enum Level { Verb, Hint, Info, Warn, Error };
    void AddVerb(const QString& Msg) override { Lines.append({Verb, Msg}); }
    void AddHint(const QString& Msg) override { Lines.append({Hint, Msg}); }
    void AddInfo(const QString& Msg) override { Lines.append({Info, Msg}); }
    void AddWarn(const QString& Msg) override { Lines.append({Warn, Msg}); }
    void AddError(const QString& Msg) override { Lines.append({Error, Msg}); }

    // Lines of that level starting with Prefix.
    int Count(Level L, const QString& Prefix) const
    {
        int n = 0;
        for (const auto& l : Lines)
            n += l.first == L && l.second.startsWith(Prefix);
        return n;
    }
    bool Has(const QString& Prefix) const
    {
        for (const auto& l : Lines)
            if (l.second.startsWith(Prefix))
                return true;
        return false;
    }

    QList<QPair<Level, QString>> Lines;
};

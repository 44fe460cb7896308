#pragma once
// A crawler log that keeps every line with its level, as a log window
// would show it.

#include "SiteLog.h"

#include <QList>
#include <QPair>
#include <QString>

class RecordingSiteLog final : public ISiteLog {
public:
    enum Level { Verb, Hint, Info, Warn, Error };
    void AddVerb(const TShownText& Msg) override { Lines.append({Verb, Msg.Text()}); }
    void AddHint(const TShownText& Msg) override { Lines.append({Hint, Msg.Text()}); }
    void AddInfo(const TShownText& Msg) override { Lines.append({Info, Msg.Text()}); }
    void AddWarn(const TShownText& Msg) override { Lines.append({Warn, Msg.Text()}); }
    void AddError(const TShownText& Msg) override { Lines.append({Error, Msg.Text()}); }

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

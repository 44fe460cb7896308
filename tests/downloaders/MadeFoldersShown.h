#pragma once
// Lists of paths and of made folders as one readable text, so that an
// assertion comparing them shows what it saw.

#include "cMadeFolders.h"

#include <QStringList>
#include <string>

inline std::string Shown(const QStringList& List) { return List.join(QStringLiteral(" | ")).toStdString(); }

inline std::string Shown(const QList<RMadeFolder>& List)
{
    QStringList texts;
    for (const RMadeFolder& f : List)
        texts << MadeFolderText(f);
    return Shown(texts);
}

/*
 * Finds and starts the companion programs named by TSiblingTool. SiblingToolName maps each tool to
 * a file name. FindSiblingTool tries that name in the application folder, then in the
 * build-written kBuilt table, then on the executable search path. StartSiblingTool starts whatever
 * was found through the shell service. IsProgram is the one test used at every step.
 */
#include "SiblingTools.h"

#include "Platform/Shell.h"
#include "QuillCore/AppData.h"
#include "QuillVcl/Common/Dialogs.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace {

// One row of the build-written table: a tool's file name and where the build put that program.
struct TBuiltProgram {
    const char* Name;
    const char* Path;
};

// The programs of this build, by name (written by the build; empty paths
// for programs it did not make).
const TBuiltProgram kBuilt[] = {
#ifdef VELORA_SIBLING_TABLE
#include VELORA_SIBLING_TABLE
#endif
    {"", ""},
};

// True only for a non-empty path naming a regular file with execute permission; a folder of the
// same name fails.
bool IsProgram(const QString& Path)
{
    const QFileInfo fi(Path);
    return !Path.isEmpty() && fi.isFile() && fi.isExecutable();
}

}  // namespace

QString SiblingToolName(TSiblingTool Tool)
{
    switch (Tool) {
    case stSitesweep: return QStringLiteral("Sitesweep");
    case stHarvelle: return QStringLiteral("Harvelle");
    case stRainDrop: return QStringLiteral("VeloraRainDropAnimator");
    case stTallisk: return QStringLiteral("Tallisk");
    case stScalora: return QStringLiteral("Scalora");
    }
    // Reached only for a value outside the enumerators, since every case returns.
    return {};
}

QString FindSiblingTool(TSiblingTool Tool)
{
    const QString name = SiblingToolName(Tool);
    // The name is appended to AppFolder() with no separator added here.
    const QString beside = TAppDataCore::AppFolder() + name;
    if (IsProgram(beside)) return beside;
    // Rows are scanned in order; the first row with this name whose path passes IsProgram wins,
    // and rows with empty paths never pass.
    for (const TBuiltProgram& p : kBuilt)
        if (name == QLatin1String(p.Name) && IsProgram(QString::fromUtf8(p.Path))) return QString::fromUtf8(p.Path);
    // findExecutable gives an empty string when nothing is found on the path, which callers read
    // as missing.
    return QStandardPaths::findExecutable(name);
}

bool StartSiblingTool(TSiblingTool Tool)
{
    QString program = FindSiblingTool(Tool);
    // When nothing was found, the application-folder path is used so the error names a concrete
    // file; it fails IsProgram and becomes SE_ERR_FNF without a start attempt.
    if (program.isEmpty()) program = TAppDataCore::AppFolder() + SiblingToolName(Tool);
    // The program gets no arguments and its own folder as working directory.
    const ShellResult r = IsProgram(program) ? Shell().StartProgram(program, {}, QFileInfo(program).absolutePath())
                                             : ShellResult{SE_ERR_FNF, QString()};
    if (!r.Ok()) MessageError(QStringLiteral("Cannot execute file") + QLatin1Char('\n') + program);
    return r.Ok();
}

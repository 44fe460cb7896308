/*
 * Starts a program through the platform shell service without waiting, either from a bare existing
 * path or from a split command line, and can report a failure in an error box.
 */
#include "QuillVcl/Common/ExecuteProc.h"

#include "Platform/Errors.h"
#include "Platform/Shell.h"
#include "QuillVcl/Common/Dialogs.h"

#include <QFileInfo>
#include <QProcess>
#include <QStringList>

bool ExecuteProc(const QString& CmdLine, int ShowWindow)
{
    Q_UNUSED(ShowWindow);
    Assert(!CmdLine.isEmpty(), QStringLiteral("ExecuteProc: ExeFile parameter cannot be empty"));
    // A program in a folder with blanks, given by its full path alone.
    if (QFileInfo(CmdLine).isFile())
        return Shell().StartProgram(CmdLine, {}, QString()).Ok();
    // The first token is the program and the rest are its arguments; a line of only blanks splits
    // to nothing and yields false.
    QStringList args = QProcess::splitCommand(CmdLine);
    if (args.isEmpty())
        return false;
    const QString program = args.takeFirst();
    return Shell().StartProgram(program, args, QString()).Ok();
}

bool ExecuteProcMsg(const QString& CmdLine)
{
    const bool ok = ExecuteProc(CmdLine, SW_SHOWNORMAL);
    if (!ok)
        MessageError(QStringLiteral("Cannot execute file") + QLatin1Char('\n') + CmdLine);
    return ok;
}

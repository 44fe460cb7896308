#pragma once
// Desktop shell service: starting programs, opening documents, folders and
// web addresses with the desktop's handler (xdg-open), showing a file in its
// folder and the user's Trash. Replaceable so that tests record what would
// have been started instead of starting it.

#include <QString>
#include <QStringList>

// Shell error numbers. Failures on Linux are mapped onto the Windows shell's
// numbers so that the texts shown for them stay the same on every platform.
enum : int {
    SE_ERR_OUTOFRESOURCES = 0,
    SE_ERR_FNF = 2,              // file not found
    SE_ERR_PNF = 3,              // path not found
    SE_ERR_ACCESSDENIED = 5,
    SE_ERR_OOM = 8,
    SE_ERR_BADFORMAT = 11,       // not a program this system can run
    SE_ERR_SHARE = 26,
    SE_ERR_ASSOCINCOMPLETE = 27,
    SE_ERR_NOASSOC = 31,         // no application handles the file
    SE_SUCCESS = 42,             // any value above 32 means success
};

struct ShellResult {
    int Code = SE_SUCCESS;       // one of the SE_ values
    QString Message;             // the system's text for a failure
    bool Ok() const { return Code > 32; }
};

class IShellService {
public:
    virtual ~IShellService() = default;
    // Starts Program with Args as separate arguments (no shell, no command
    // line). WorkDir may be empty (inherit). Does not wait for the program.
    virtual ShellResult StartProgram(const QString& program, const QStringList& args, const QString& workDir) = 0;
    // Opens a document, a folder or an address with the desktop's handler.
    virtual ShellResult OpenWithDesktop(const QString& target) = 0;
    // The same without waiting for the handler: returns at once, the result
    // is not told (a window that opens a folder and goes on). A service
    // that answers at once may simply open it.
    virtual void OpenWithDesktopLater(const QString& target) { OpenWithDesktop(target); }
    // Shows the folder that holds File with File selected (file manager over
    // D-Bus), else opens the folder. True when a handler took it.
    virtual bool ShowInFolder(const QString& file) = 0;
    // Moves a file or folder to the user's Trash. Nothing is deleted when
    // that fails.
    virtual bool MoveToTrash(const QString& path) = 0;
    // The program and arguments that open the desktop's display settings
    // (the running desktop's own tool before the others); empty when none
    // is installed.
    virtual QStringList DisplaySettingsCommand() = 0;
};

// The active service. Never null: falls back to the desktop implementation.
IShellService& Shell();
// Installs a service (not owned); nullptr restores the desktop implementation.
void SetShellService(IShellService* service);

// Maps the errno of a failed program start to a shell error number.
int ShellCodeFromErrno(int err);
// Maps an xdg-open exit status to a shell error number (0 gives SE_SUCCESS).
int ShellCodeFromXdgOpen(int exitStatus);

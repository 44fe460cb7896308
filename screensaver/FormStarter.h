#pragma once
// The starter window of velorass: the never-shown main window that owns the
// life of the process. Its deferred start creates the screen-saver object,
// loads the playlist and the settings and starts the mode of the command
// line: the full-screen show, the show in a host's window, the preview, the
// settings dialog or the password note. Closing it ends the program.
// StartScreenSaver is the whole program (velorass's main).

#include "QuillVcl/Visual/AppDataForm.h"
#include "VmScreenSaverObj.h"

#include <QStringList>
#include <memory>

class TFrmConfig;
class TModuleShow;
class TPreviewRun;
class TSaverInputGrab;

class TfrmStarter : public TQuillForm {
    Q_OBJECT
public:
    explicit TfrmStarter(QWidget* Owner = nullptr);
    ~TfrmStarter() override;

    // The command line the program was started with.
    static inline RSaverSwitches Switches;
    // The program's exit code: 1 when the window to draw into does not exist.
    static inline int ExitCode = 0;

    void FormPostInitialize() override;
    void FormDestroy() override;
    // Ends the program (closes this window).
    void EndProgram();

    TFrmConfig* Config() const { return FConfig; }
    TModuleShow* Module() const { return FModule.get(); }
    TPreviewRun* Preview() const { return FPreview.get(); }

private:
    // "the window to draw into does not exist": exit code 1.
    void EndWithoutWindow();
    std::unique_ptr<TSaverInputGrab> FGrab;
    std::unique_ptr<TModuleShow> FModule;
    std::unique_ptr<TPreviewRun> FPreview;
    TFrmConfig* FConfig = nullptr;
    bool FEnding = false;
};

extern TfrmStarter* frmStarter;

// The application data as the program makes it (stored in AppData).
class TAppData;
TAppData* CreateScreenSaverAppData();

// The program: parses Args (without the program name), runs the mode and
// returns the exit code (2 after a usage line on stderr for a bad command line).
int StartScreenSaver(const QStringList& Args);

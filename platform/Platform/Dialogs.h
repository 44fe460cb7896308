#pragma once
// Modal dialogs go through a replaceable service so that tests never block:
// the programs use Qt's boxes, tests install a recording service with
// scripted answers.

#include <QColor>
#include <QObject>
#include <QFont>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

// Button and icon flags, same values as the Windows MB_ flags the callers use.
enum : int {
    MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4, MB_RETRYCANCEL = 0x5,
    MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40,
    MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200,
    MB_TYPEMASK = 0xF, MB_ICONMASK = 0xF0,
};
// Results.
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

struct MessageBoxRequest {
    QString Text;
    QString Caption;
    int Flags = MB_OK;
};

struct FileDialogRequest {
    enum Kind { Open, OpenMany, Save, Folder } DialogKind = Open;
    QString Title;
    QString InitialDir;
    QString FileName;
    QString Filter;       // "Images|*.jpg;*.png|All|*.*"
    QString DefaultExt;
};

class IDialogService {
public:
    virtual ~IDialogService() = default;
    // Returns one of the ID* results.
    virtual int MessageBox(const MessageBoxRequest& req) = 0;
    // Returns the chosen paths; empty when cancelled.
    virtual QStringList FileDialog(const FileDialogRequest& req) = 0;
    // Colour and font pickers: true and the choice in the argument, or false
    // when cancelled (the default for services without pickers).
    virtual bool ColorDialog(QColor& Color) { (void)Color; return false; }
    virtual bool FontDialog(QFont& Font) { (void)Font; return false; }
    // The font picker with an Apply button: OnApply gets the font each time
    // Apply is pressed; the result is as for FontDialog.
    virtual bool FontDialogApply(QFont& Font, const std::function<void(const QFont&)>& OnApply)
    {
        (void)OnApply;
        return FontDialog(Font);
    }
};

// The active service. Never null: falls back to the Qt implementation.
IDialogService& Dialogs();
// Installs a service (not owned); nullptr restores the Qt implementation.
void SetDialogService(IDialogService* service);

// The end of the session: every open box and dialog of this process is
// closed as if Cancel (or No) was pressed, open pop-up menus close, and the
// boxes asked for from now on answer the same way without showing. Callers
// of the boxes return normally; the clean-up then runs once the nested
// loops are gone (see SessionEnd.h). Main thread only.
void EndModalDialogs();
bool ModalDialogsEnded();
// What a box with these flags answers when it is closed unanswered.
int CancelResult(int flags);

// True while a box or dialog of the Qt service is open: its nested event
// loop runs timers, hand-overs and hot keys under its caller.
bool DialogBoxOpen();
// Runs Fn at once when no such box is open; else from the event loop once
// the last one has closed and its caller returned. Work that may free what
// a box's caller holds (a count-down's change, a hand-over) waits here.
// Dropped when Context goes first or the session ends meanwhile. Main
// thread only.
void AfterDialogBoxes(QObject* Context, std::function<void()> Fn);
// The same for work of the whole program (no Context): at once when no box
// is open, also once the session ends; else after the boxes as above.
void AfterDialogBoxes(std::function<void()> Fn);

// Shorthand for Dialogs().MessageBox(...). Off the main thread no box is
// shown: the text goes to stderr and the default button's result is returned.
int ShowMessageBox(const QString& text, const QString& caption, int flags);

// A file pattern that matches without regard to case, as the file dialogs
// use it: "*.jpg" gives "*.[jJ][pP][gG]".
QString CaseInsensitiveGlob(const QString& Pattern);

// The title every message box caption starts with (Application.Title).
QString ApplicationTitle();
void SetApplicationTitle(const QString& title);

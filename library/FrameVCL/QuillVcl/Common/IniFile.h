#pragma once
// TIniFileApp: the section-bound INI file (TIniFileEx) on the program's INI
// file that also saves and restores forms (frame position and client size in
// 96-DPI units, that is Qt's device-independent pixels, and the window state)
// and the one value that matters of each standard control, plus fonts and
// colours. Main thread only; a short-lived object: create, save or load, free.
//
// A component's value lands in the section named after its owner (the
// nearest enclosing TFrame or form, Vcl/Forms.h) under its objectName. Form
// walks are depth first over the form's descendants; a frame's controls go to
// the frame's section; names starting with "qt_" are Qt's own and skipped.
//
// Standard kinds and their Qt twins (docs/ARCHITECTURE.md keeps the table):
// checkable QAction, QCheckBox, QRadioButton, QComboBox (TFilterComboBox),
// QDoubleSpinBox, QLineEdit, QSpinBox, QTabWidget, QKeySequenceEdit,
// TRadioGroup, QSlider, QScrollBar, TToggleSwitch, TShape, TColorDialog,
// TFontDialog, TOpenDialog/TSaveDialog, TDirectoryListBox, TFileListBox,
// QSplitter.

#include "Platform/Color.h"
#include "QuillCore/AppData.h"
#include "QuillCore/INIFile.h"

#include <QString>

class QFont;
class QObject;
class QWidget;

class TIniFileApp : public TIniFileEx {
public:
    // Opens ForcedName, or the program's INI file when it is empty, bound to
    // SectionName; raises "TIniFileApp.Create: Empty SectionName".
    explicit TIniFileApp(const QString& SectionName, const QString& ForcedName = QString());
    ~TIniFileApp() override;

    // Kept for callers; Qt never moves a window after its bounds were loaded,
    // so there is no position check to make.
    bool ShowPositionWarn = true;

    // The form's keys, and with asFull every named supported component.
    // The file is replaced once, at the end (or at a failure, with the values
    // written before it). asNone raises.
    void SaveForm(QWidget* Form, TAutoState AutoState);
    void LoadForm(QWidget* Form, TAutoState AutoState);

    virtual bool IsSupported(QObject* WinCtrl);
    // True when Comp was a form or of a kind this class handles (ReadComp:
    // also when no value is stored); False when nothing happened.
    virtual bool WriteComp(QObject* Comp);
    virtual bool ReadComp(QObject* Comp);

    // The direct child widgets of WinCtrl that are supported and named.
    void WriteGroup(QWidget* WinCtrl);
    void ReadGroup(QWidget* WinCtrl);

    // Font keys of Ident in the bound section. Read returns False and leaves
    // the font alone when Ident + "Name" is missing. Color (optional) is the
    // font colour.
    bool Read(const QString& Ident, QFont* Font, TColor* Color = nullptr);
    void Write(const QString& Ident, const QFont* Font, TColor Color = 0);
    using TIniFileEx::Read;
    using TIniFileEx::Write;

    // Colour text (Vcl/Graphics.h) in the bound section; an unreadable text
    // gives Default and a log line.
    TColor ReadColor(const QString& Ident, TColor Default);
    void WriteColor(const QString& Ident, TColor Value);

    // The whole text of the program's INI file.
    static QString AsString();
    // The section of Comp: its owner's name (Vcl/Forms.h OwnerOf).
    static QString OwnerName(const QObject* Comp);

protected:
    // True when the walk goes into Comp's children after handling Comp.
    virtual bool WalkInto(QObject* Comp);
    // Logs that a stored value was unusable (silent without the core).
    void LogBadValue(const QString& Section, const QString& Key, const QString& Why);

private:
    void Walk(QObject* Parent, bool Saving);
    void WriteCtrlPos(QWidget* Form);
    void ReadCtrlPos(QWidget* Form);
    bool WriteStandard(QObject* Comp, const QString& Section, const QString& Key);
    void ReadStandard(QObject* Comp, const QString& Section, const QString& Key);
    int KindOf(QObject* Comp);
};

#pragma once
// TfrmRamLog: the log window of every program: a log viewer over the
// program's log, a bottom bar with the display switches, Clear and the
// verbosity filter, and a context menu to copy lines. Its settings live in
// the INI section "Log Settings". The application object creates it hidden
// before the main window, without owner, and frees it; closing hides it.
// Main thread only.

#include "QuillVcl/Visual/AppDataForm.h"

class QAction;
class QCheckBox;
class QMenu;
class QPushButton;
class TLogVerbFilter;
class TLogViewer;

class TfrmRamLog : public TQuillForm {
    Q_OBJECT
public:
    explicit TfrmRamLog(QWidget* Owner = nullptr);
    ~TfrmRamLog() override;

    void FormPostInitialize() override;
    void FormDestroy() override;

    void LoadSettings();
    void SaveSettings();

    TLogViewer* Log = nullptr;          // made by FormPostInitialize
    TLogVerbFilter* LogFilter = nullptr;

    QWidget* pnlClient = nullptr;
    QWidget* pnlBottom = nullptr;
    QCheckBox* chkShowDate = nullptr;
    QCheckBox* chkShowTime = nullptr;
    QCheckBox* chkLogOnError = nullptr;
    QCheckBox* chkScrollDown = nullptr;
    QPushButton* btnClear = nullptr;
    QMenu* PopupMenu = nullptr;
    QAction* mnuCopy = nullptr;
    QAction* mnuCopyFiltered = nullptr;
    QAction* mnuCopyAll = nullptr;
};

#pragma once
// A captioned frame holding one edit line for a file or folder path, with a
// browse button inside the edit and Explore, Create and Apply buttons beside
// it. Colours itself by the validity of the path and can drive a folder list
// and a file list.

#include "Vcl/FileCtrl.h"

#include <QGroupBox>
#include <QIcon>
#include <QPointer>
#include <QStringList>

class QAction;
class QLineEdit;
class QPushButton;

enum TInputType { itFile, itFolder };

class TquillPathEdit : public QGroupBox {
    Q_OBJECT
public:
    explicit TquillPathEdit(QWidget* aOwner = nullptr);

    QString Path() const;
    void SetPath(const QString& value);
    TFileListBox* FileListBox() const { return FFileList; }
    void SetFileListBox(TFileListBox* list);
    TDirectoryListBox* Directory() const { return FDirListBox; }
    void SetDirectory(TDirectoryListBox* list);
    QString FileFilter() const { return FFileFilter; }
    void SetFileFilter(const QString& filter) { FFileFilter = filter; }
    // The filter is stored only when it is not the default one.
    bool FileFilterStored() const;
    QString OpenDlgTitle() const { return FOpenDlgTitle; }
    void SetOpenDlgTitle(const QString& title) { FOpenDlgTitle = title; }
    bool IsReadOnly() const;
    void SetIsReadOnly(bool on);
    TInputType InputType() const { return FInputType; }
    void SetInputType(TInputType type);
    bool ShowCreateBtn() const { return FShowCreate; }
    void SetShowCreateBtn(bool on);
    bool ShowOpenSrc() const { return FOpenSrc; }
    void SetShowOpenSrc(bool on);
    bool ShowApplyBtn() const { return FShowApply; }
    void SetShowApplyBtn(bool on);
    bool CheckCanWrite() const { return FCheckCanWrite; }
    void SetCheckCanWrite(bool on) { FCheckCanWrite = on; }
    // Enables or disables the frame with its edit line and buttons.
    void SetEnabled(bool on);

    // Empty when valid; otherwise what is wrong.
    QString PathHasValidChars() const;
    QString PathIsValid() const;
    bool PathIsValidMsg() const;
    QStringList GetFiles(const QString& FileType, bool ReturnFullPath, bool DigSubdirectories,
                         const QStringList& ExcludeFolders = {}) const;

    // While loading saved settings the path is set without events or checks.
    void BeginLoading() { FLoading = true; }
    void EndLoading() { FLoading = false; }
    bool Loading() const { return FLoading; }

    // The write test: creates "~pathEdit_writetest.tmp" exclusively and removes it.
    static bool CanWriteTest(const QString& folder);

    TNotifyEvent OnPressEnter;
    TNotifyEvent OnPathChanged;
    TNotifyEvent OnCreateFolder;
    TNotifyEvent OnApplyButton;

    bool Initialized = false;
    QPushButton* btnApply = nullptr;
    QPushButton* btnCreate = nullptr;
    QPushButton* btnExplore = nullptr;
    QLineEdit* edtPath = nullptr;
    QAction* actBrowse = nullptr;  // the browse button at the edit line's right end

    // The browse, Create, Explore and Apply actions (as if clicked).
    void BrowseClick();
    void CreateClick();
    void ExploreClick();
    void ApplyClick();

protected:
    void CreateWnd();
    void Click();
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void EditChanged();
    void UpdateCaptions();
    void UpdateColor();
    void SetEditText(const QString& text);

    QPointer<TDirectoryListBox> FDirListBox;
    QIcon imgFolder, imgFolderOpen;
    QPointer<TFileListBox> FFileList;
    TInputType FInputType = itFolder;
    QString FFileFilter;
    QString FOpenDlgTitle;
    bool FOpenSrc = true;
    bool FShowApply = false;
    bool FShowCreate = true;
    bool FCheckCanWrite = false;
    bool FLoading = false;
};

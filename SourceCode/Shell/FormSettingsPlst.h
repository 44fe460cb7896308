#pragma once
// TfrmSettingsPlst: the playlist settings (ignore list, size filters,
// invalid files, duplicates, deletion, play-once, auto-save, thumbnails).
// A window only on paper: its Container panel lives on the settings
// dialog's "Playlist" page, and every control writes its value straight
// into the playlist grid of the playlist window or its wallpaper list.
//
// Created hidden with asFull at the start (its controls keep their values
// in the INI section "frmSettingsPlst" under their names), after the
// settings dialog and the playlist window; Initialize pushes every value
// into the playlist once, so the stored values steer it from the first
// item added, without running the handlers that change other controls.
// Before Initialize the change handlers only change controls.
// The ignore list is kept in "Ignore list.txt" in the internal folder,
// written only by Apply. Main thread only.

#include "QuillVcl/Visual/AppDataForm.h"

#include <QString>

class QCheckBox;
class QLabel;
class QPushButton;
class TBrixSpinEditSplit;
class TPlayList;
class TQuillMemo;

class TfrmSettingsPlst : public TQuillForm {
    Q_OBJECT
public:
    explicit TfrmSettingsPlst(QWidget* Owner = nullptr);
    ~TfrmSettingsPlst() override;

    void Initialize();
    bool Initialized() const { return FInitialized; }
    void FormPreRelease() override;

    // "Ignore list.txt" in the internal folder.
    static QString IgnoreListFile();
    // The thumbnail cache's memory estimate: "~" + KB ("0.#") below 1 MB,
    // else "~" + MB rounded to a whole number.
    static QString CacheEstimateText(int Width, int Height, int Margin, int Count);

    /* Handlers (what the controls run) */
    void IgnoreListChanged();
    void ApplyIgnoreList();
    void FilterChanged();
    void GeneralChanged();
    void RangeSelectChanged();
    void ThumbSizeChanged();
    void CacheSizeChanged();
    void ShowThumbnailsChanged();
    void OnePerRowChanged();
    // The restored one-per-row state reaches the playlist; the height and
    // "Show thumbnails" keep the values they were saved with.
    void ApplyOnePerRow();

    /* Controls (their names are the INI keys) */
    QWidget* Container;
    TQuillMemo* mmoIgnoreFiles;
    QCheckBox* chkIgnoreFolder;
    QCheckBox* chkIgnoreFile;
    QPushButton* btnApplyIgnore;
    TBrixSpinEditSplit* spnMinFileSize;
    TBrixSpinEditSplit* spnMaxFileSize;
    QCheckBox* chkRejInvalidFiles;
    QCheckBox* chkDelInvalidFiles;
    QCheckBox* chkAutoCheckDupe;
    QCheckBox* chkDeleteConfirm;
    QCheckBox* chkDelToRecycle;
    QCheckBox* chkPlayJustOnce;
    QCheckBox* chkAutoSavePlst;
    QCheckBox* chkacquireImgRes;
    QCheckBox* chkRangeSelect;
    TBrixSpinEditSplit* spnWidth;
    TBrixSpinEditSplit* spnHeight;
    QCheckBox* chkThumbPerRow;
    QCheckBox* chkShowThumbnails;
    TBrixSpinEditSplit* spnThumbCache;
    QLabel* lblCacheMem;

private:
    TPlayList* Grid() const;
    void TakeContainerBack();
    bool FInitialized = false;
};

extern TfrmSettingsPlst* frmSettingsPlst;

// Puts the window's entry (create hidden with asFull and Initialize; save;
// free) into the secondary-window table as swPlaylistSettings, and its page
// on the settings dialog's "Playlist" tab. The program's start calls it once.
void RegisterPlaylistSettingsWindow();

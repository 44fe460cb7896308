#pragma once
// TfrmDownloader: Sitesweep's main window. Owns the crawl engine, copies
// its controls into the engine's options as they change, runs crawls from
// the list of addresses in the memo, shows progress from the engine's
// events, keeps the current project file and exports picture links.
// Main thread. The crawl is asynchronous: Start and Resume return at once
// and OnLoopExited brings the window back to idle; closing is refused
// while a crawl runs.

#include "SiteLog.h"

#include "QuillCore/ShownText.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <atomic>
#include <memory>
#include <thread>

class QAction;
class QCheckBox;
class QFrame;
class QGroupBox;
class QImage;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStatusBar;
class QSystemTrayIcon;
class QTabWidget;
class QThreadPool;
class TBrixListBox;
class TInternetLabel;
class TQuillFloatSpinEdit;
class TQuillMemo;
class TRichLog;
class TRichLogTrckbr;
class TSiteStripper;
struct TImgTag;

class TfrmDownloader : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmDownloader(QWidget* Parent = nullptr);
    ~TfrmDownloader() override;

    static QString ProductUrl() { return QStringLiteral("https://sitesweep.velora.example"); }
    static QString WallpaperUrl() { return QStringLiteral("https://velora.example/wallpaper"); }
    static QString ContactAddress() { return QStringLiteral("support@velora.example"); }
    // The first project of a new user: Pictures + "Sitesweep/WebSite.SWP".
    static QString DefaultProject();
    // Largest list shown whole in its box when a project opens.
    static constexpr int MaxListed = 5000;

    TSiteStripper* Engine() const { return ImgStriper.get(); }
    bool LoopExited() const { return FLoopExited; }
    bool Initializing() const { return FInitializing; }
    QString StatusText(int Panel) const;

    // Commands (the action handlers).
    void NewProject(const QString& Path);
    bool OpenProject(const QString& Path);
    bool SaveProject();
    void actNewExecute();
    void actLoadProjExecute();
    void actStartExecute();
    void actResumeExecute();
    void actStopExecute();
    void actListImagesExecute();
    void actImgForceDownExecute();
    void btnSaveLinksClick();
    // The close check every close path runs: False while a crawl runs.
    bool CanClose();
    void SaveSettings();
    // The session ends (SIGTERM): a crawl stops where it is, the project is
    // saved (to RecoveryProject when it has no folder of its own), then the
    // settings and the window state; the event loop ends. Asks nothing.
    void SessionTerminate();
    // The X server went away: the same saves, once the settings were read,
    // with nothing else (Platform/SessionEnd.h).
    void DisplayLost();
    // File (a picture downloaded from URL) in the preview once decoded and
    // scaled off the window thread; a newer call replaces it.
    // The picture in the preview, its caption (URL, Size) with it.
    void ShowPreview(const QString& File, const QString& URL, const QString& Size = QString());
    QString PreviewFile() const { return FPreviewFile; }
    bool PreviewBusy() const { return !FPreviewBusy.File.isEmpty(); }
    // Where a project without a folder is kept at the end of a session; the
    // next start offers to open it.
    static QString RecoveryProject();

    // Widgets the tests and the settings reach.
    QTabWidget* PageControl;
    QWidget *tabMain, *tabStatistics, *tabSettings, *tabAbout;
    TQuillMemo *mmoUrls, *mmoExcluded;
    QPushButton *btnPaste, *btnView, *btnStart, *btnStop, *btnResume, *btnAdvanced, *btnWallpaper;
    QRadioButton *radEntireSite, *radCurrentPage, *radThisFolder;
    QLineEdit* edtFolder;
    QLabel* lblOutput;
    QGroupBox *grpFileName, *grpAdvanced, *grpDownloadTo;
    QCheckBox *chkSkipExisting, *chkAddTime, *chkSubFolders, *chkAddCounter;
    QCheckBox *chkGetImages, *chkLinkedImages, *chkSubDomains, *chkExternal, *chkImmediate;
    TQuillFloatSpinEdit *spnMinRes, *spnMaxRes;
    QLabel *lblTotal, *lblDownloaded, *lblFiltered, *lblFailed;
    QLabel *imgPreview, *lblResolution, *lblCurImage, *lblSetWallpaper;
    QCheckBox* chkPreview;
    TRichLog* Log;
    TRichLogTrckbr* LogTrack;
    QCheckBox* chkSwitchLog;
    TBrixListBox *lbxPages, *lbxImages;
    QCheckBox *chkStartUp, *chkShortcut, *chkTray;
    QSpinBox *spnOpacity, *spnHintTime, *spnServerDelay;
    QRadioButton *radHelpOff, *radHelpTips, *radHelpStatus;
    QGroupBox *grpSaveLinks, *grpContact;
    QCheckBox *chkLinksDown, *chkLinksFiltered, *chkLinksFailed, *chkLinksToDo, *chkLinksDetails;
    QFrame *pnlStopping, *pnlLoading;
    QLabel* lblLoading;
    QAction *actNew, *actLoadProj, *actSaveProj, *actProjAutoSave, *actStart, *actResume, *actStop, *actListImages,
        *actExportLinks, *actImgForceDown, *actImgResetDown, *actImgResetFailed, *actOpenDestFolder, *actCollectImgs,
        *actSaveWebpages, *actSwitchLogErr, *actProjAdvOpt, *actExportAsPlst, *actExportPlaylist;

protected:
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* Watched, QEvent* E) override;

private:
    void BuildUi();
    void BuildActions();
    bool OfferRecoveredProject();
    void BuildMenus();
    void DeferredStart();
    void ConnectControls();
    void OptionsToGui();
    void RefreshCounts();
    void SetStatus(int Panel, const TShownText& Text);
    void CaptionRefresh(const QString& Text = QString());
    void CrawlRun(bool ResumeMode);
    // After the site check of Start (error empty: the site answered).
    void SiteChecked(const QString& Error);
    // Ends a running site check at once and brings the window back to idle.
    void StopSiteCheck();
    // "Test Internet connection", off the window thread; its stop ends it at once.
    void StartInternetTest();
    void StopInternetTest();
    // The session end's saves: the crawl stops, the project, the settings and the log.
    void SaveAtSessionEnd();
    void StartAfterCheck();
    void StartNextLine();
    void CrawlEnded();
    void EngineLoopExited();
    void ShowAdvanced(bool On);
    void ImageDownloaded(TImgTag& Img, const QString& Speed);
    void ShowProgressSoon();
    void ShowProgress();
    // The last picture in the preview, once the Main page shows with
    // "Preview current image" ticked (a log message may have switched to the
    // Statistics page meanwhile).
    void ShowLastPreview();
    void ShowHelp(const QString& Hint);
    void ExportLinks(const QString& Base, const QString& Urls, const QString& Detailed);
    void ApplyOpacity();
    void SetBusyPanel(QFrame* Panel, bool Show);
    // A row at the list's end; the list keeps the rows it can show.
    void AddBounded(TBrixListBox* Box, const TShownText& Row);
    void SetRows(TBrixListBox* Box, const QList<TShownText>& Rows);

    std::unique_ptr<TSiteStripper> ImgStriper;
    // Makes the images list's rows; FRowGeneration counts the list's resets.
    QThreadPool* FRowMaker = nullptr;
    int FRowGeneration = 0;
    std::unique_ptr<ISiteLog> FLogBridge;
    QString LastProject;
    bool FeedbackShown = false;
    bool FLoopExited = true;
    bool FClosed = false;
    bool FSettingsRead = false;  // the start read the INI file
    bool FInitializing = true;
    bool FFirstRun = false;
    bool FSyncing = false;        // copying the engine's options into the controls
    // The lines of the crawl run still to start (start mode), and whether it resumes.
    QStringList FPendingLines;
    int FLineIndex = -1;
    bool FResumeMode = false;
    bool FImagesOnlyRun = false;  // "Download images now"
    QSystemTrayIcon* FTray = nullptr;
    QLabel* FStatus[4] = {};
    // The last picture downloaded, shown on the next progress tick.
    struct {
        QString URL, File;
        int Width = 0, Height = 0;
        QString Speed;
        bool Fresh = false;
    } FLastImage;
    QString FPreviewFile;  // the picture in the preview; empty: none
    // The preview decodes and scales off the window thread, one picture at
    // a time; only the newest request is shown. FPreviewCancel drops the
    // result of the one in flight; its QPointer keeps it off a closed window.
    // The caption under it (lblCurImage, lblResolution) changes with the
    // picture, never before it.
    struct TPreviewRequest {
        QString File, URL, Size;
    };
    TPreviewRequest FPreviewBusy, FPreviewNext;  // File empty: none
    std::shared_ptr<std::atomic<bool>> FPreviewCancel;
    void StartPreviewDecode(const TPreviewRequest& Request);
    void PreviewDecoded(const TPreviewRequest& Request, const QImage& Image, const QString& Error);
    void ShowCaption(const TPreviewRequest& Request);
    QString LastImageSize() const;
    void CancelPreview();
    bool FProgressPending = false;
    // The site check that Start runs off the window thread.
    std::thread FSiteCheck;
    std::shared_ptr<std::atomic<bool>> FSiteCheckCancel;
    std::thread FInternetTest;
    std::shared_ptr<std::atomic<bool>> FInternetTestCancel;
    QPushButton* FTestInternetButton = nullptr;
};

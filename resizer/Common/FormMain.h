#pragma once
// Scalora's window: a small image explorer on the left (folder, file type,
// multi-select list) and the pages "Image resizer", "JPG Quality Advisor",
// "Settings", "Log", "About" and "License" on the right. A batch resizes the
// selected pictures into JPEG files in the folder's "Output" sub-folder, one
// file per turn of the event loop, so Abort acts before the next file.
// Pool threads decode the next pictures ahead (with their previews) and
// encode and write the finished ones behind; the main thread takes them in
// list order, so log lines, preview, status and Abort keep that order.
// The current file's preview is decoded on the pool at the preview's size
// once the list or the folder box has been quiet a moment; only the newest
// request's result is shown.

#include "QuillCore/ShownText.h"

#include <QByteArray>
#include <QMainWindow>
#include <QSet>
#include <exception>
#include <functional>
#include <vector>
#include <QStringList>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QSystemTrayIcon;
class QThreadPool;
class QTimer;
class QTabWidget;
class TBitmap;
class TPathEdit;
class TQuillFileList;
class TInternetLabel;
struct TBatchItem;
namespace Scalora { class TWebUpdate; }

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* Parent = nullptr);
    ~TMainForm() override;

    // "Protect against invalid images": both sides beyond 12000 x 10000.
    static bool TooBigToProcess(int W, int H) { return W > 12000 && H > 10000; }
    static QString ApplicationName() { return QStringLiteral("Scalora-The Smart Image Resizer2"); }

    // Start-up after creation: INI settings, first-run work, the command line.
    void LateInitialize(const QStringList& Args = {});
    void FileListChangeEx();
    // Resizes FileName (a double click): the picture in hand when it is no
    // smaller than the output needs, else decoded on the pool first at the
    // size the output needs.
    void ResizeOne(const QString& FileName);
    void OneDecoded(int Id, const QString& FileName, const std::shared_ptr<TBitmap>& Bmp, QSize Own);
    // Resizes Source (FileName's picture, nil: it could not be decoded; Own:
    // the picture's own size) and writes it into the output folder.
    void ResizeImage(const QString& FileName, TBitmap* Source, QSize Own);
    // The quality advisor's "after" picture and estimate, made on the pool
    // from the "before" picture (and the picture at the output size).
    void UpdateQualityAdvisor();
    struct RAdvisorJob {
        QImage Before;
        int Quality = 0;
        QSize Out;
        QString Key;                      // the file and output size
        std::shared_ptr<TBitmap> Whole;   // the picture at the output size, when at hand
        std::shared_ptr<TBitmap> Source;  // else the whole picture, to resize
    };
    struct RAdvisorResult {
        QImage After;
        qint64 ShownBytes = 0, WholeBytes = 0;
        std::shared_ptr<TBitmap> Made;  // Source at the output size
        bool Failed = false;
    };
    void AdvisorDone(const RAdvisorJob& Job, const RAdvisorResult& R);
    void SaveBeforeExit();
    // The X server went away: the settings as at the exit, once they were read.
    void DisplayLost();
    // Fetches the update page (UpdatePageUrl) and reports on the status bar;
    // a newer version is downloaded into the per-user "Updates/" folder when
    // the user agrees, never run.
    void CheckForUpdates();
    QString UpdatePageUrl;
    Scalora::TWebUpdate* WebUpdate() const { return FWebUpdate; }

    // Minimize to tray: the window hides behind the tray icon when the box
    // is on and a notification area exists; a click brings it back.
    QSystemTrayIcon* TrayIcon() const { return FTrayIcon; }
    void TrayIconClick();
    // Takes the window out of the notification area and closes it.
    void actExitExecute();
    // Whether a notification area exists (tests replace it).
    static std::function<bool()> TrayAvailable;
    // Called on the pool thread before each preview decode (tests hold or count them).
    static std::function<void(const QString& Path)> PreviewDecodeHook;
    // The quiet time after a folder box change before its preview decodes.
    static constexpr int kPreviewQuietMs = 350;

    // Actions.
    void actStartResizeExecute();
    void actAbortExecute();
    void actRefreshExecute();
    void ResizeTypeChanged();

    bool BatchRunning() const { return FBatchRunning; }
    int FilesWritten() const { return FWritten; }
    QString StatusText() const;
    QString LogText() const;
    const TBitmap* CurrentBitmap() const { return FCurrent.get(); }
    // Whether a preview decode has not come back yet.
    bool PreviewDecoding() const { return FPreviewsRunning > 0; }
    // Waits up to Ms for the work on the window's pool to end (tests).
    bool WaitForPool(int Ms);
    // The size the batch writes a W x H picture at, from the size options.
    QSize OutputSize(int W, int H) const;
    // The size options OutputSize reads, copied for a worker.
    struct RSizeOptions {
        int Mode = 0;  // 0 larger, 1 smaller by a percent, 2 same size, 3 same width, 4 same height
        int Inc = 0, Dec = 0, W = 0, H = 0, WH = 0;
    };
    RSizeOptions SizeOptions() const;
    static QSize OutputSizeFor(const RSizeOptions& Options, int W, int H);
    // What a worker refuses to decode when "Protect against invalid images"
    // is on: a picture too big to process (nil when off).
    static std::function<bool(QSize)> ProtectRefusal(bool Protect);
    // True when the picture in hand is FileName's and no smaller than the
    // output needs (a reduced one never serves an enlargement).
    bool CurrentCovers(const QString& FileName) const;
    // The quality advisor's last estimate of the written file, in bytes.
    qint64 AdvisedBytes() const { return FAdvisedBytes; }

    // Widgets, named after their settings keys.
    QTabWidget* PageControl;
    TPathEdit* edtPath;
    QComboBox* cmbFilter;
    TQuillFileList* FileList;
    QPushButton* btnBrowse;
    QRadioButton *radXDecrease, *radXIncrease, *radSameSize, *radSameWidth, *radSameHeight;
    QSpinBox *spnDecFactor, *spnIncFactor, *spnWidth, *spnHeight, *spnWH;
    QSlider* trkQuality;
    QCheckBox *chkOverwrite, *chkProtect, *chkPreview, *chkSounds, *chkTrayIcon, *chkAutoStartUp,
        *chkSkins, *chkCenter;
    QRadioButton *radHintsOff, *radHintsTooltips, *radHintsStatBar;
    QSpinBox *spnHideHint, *spnOpacity;
    QPlainTextEdit* Log;
    QLabel *imgPreview, *lblResultSize, *lblAspect, *grpSizeLabel;
    QLabel *imgBefore, *imgAfter, *lblQuality, *lblAdvOriginal, *lblAdvResult;
    QFrame *barBefore, *barAfter;
    QPushButton *btnStart, *btnAbort, *btnResult, *btn169, *btn43, *btnAgree, *btnDesktopShortcut;
    QWidget *grpSize, *tabResizer, *tabAdvisor, *tabSettings, *tabLog, *tabAbout, *tabLicense;
    TInternetLabel* lblHomePage;
    QLabel* lblVersion;
    QAction *actStartResize, *actAbort, *actRefresh, *actSelAll, *actSelNone, *actSelInvert, *actExit;
    QAction* actCancelUpdate = nullptr;  // Help > Cancel the update check, on while one runs

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    bool eventFilter(QObject* Watched, QEvent* E) override;

private:
    void BuildUi();
    void AddLog(const TShownText& Line);   // the Log tab and the status bar: through the door of QuillCore/ShownText.h
    void SetStatus(const TShownText& Text);
    // The shown picture's size and its file's on the status bar and the advisor.
    void ShowPictureFacts();
    void ShowPreview();
    // Decodes the current file's preview after Delay ms without a newer request.
    void SchedulePreview(int Delay);
    void StartPreviewDecode();
    void PreviewDecoded(int Id, const QString& Path, QSize Own, const QImage& Preview, const QImage& Before,
                        const std::shared_ptr<TBitmap>& AdvisorOut, QSize AdvisorSize);
    void edtPathChange();
    void btnBrowseClick();
    void DropFileTargetDrop(const QString& Name);
    void mnuLicenseClick();
    void btnAgreeClick();
    QList<QObject*> SettingControls() const;
    void ReadSettings();
    void WriteSettings();
    // Takes the next file in (current file of the list), then ProcessStep
    // resizes it unless Abort came meanwhile.
    void BatchStep();
    void ProcessStep();
    void QueueStep(void (TMainForm::*Step)());
    void BatchFailed(const std::exception& e);
    void EndBatch();
    // Ends the batch once the files still being written are done.
    void FinishBatch();
    void StartDecodes();
    void Decoded(int Batch, int Index, const std::shared_ptr<TBatchItem>& Result);
    void Encoded(int Batch, int Index, bool Ok, qint64 Size, const QString& Error);
    // Log lines of finished files, in list order.
    void FlushBatchLog();
    void HideToTray();
    // Output name for Source in Folder that no earlier file of this batch took.
    QString OutputNameFor(const QString& Folder, const QString& Source);
    // False with Error set to the reason ("No space left on device") when the file could not be written.
    static bool WriteJpeg(const TBitmap& Bmp, int Quality, const QString& OutName, qint64& Size, QString& Error);

    std::unique_ptr<TBitmap> FCurrent;  // decoded no larger than the resize needs
    QSize FCurrentOwn;                  // its own size
    QString FCurrentPath;
    qint64 InputFileSize = 0;
    qint64 FAdvisedBytes = 0;
    std::shared_ptr<TBitmap> FAdvisorOut;   // the current picture at the output size
    bool FAdvisorRunning = false;           // an estimate is on the pool
    bool FAdvisorAgain = false;             // asked for again meanwhile
    QString FAdvisorKey;                    // which picture and size it is
    QString FAdvisorAsked;                  // the key last asked of the pool
    bool FAbort = false;
    bool FSettingsRead = false;
    bool FSaved = false;
    bool FBatchRunning = false;
    QStringList FBatch;
    int FBatchPos = 0;
    qint64 FBatchStartMs = 0;
    int FWritten = 0;
    QSet<QString> FBatchOutputs;
    double FLastUpdateCheck = 0;

    // Batch pipeline.
    std::unique_ptr<QThreadPool> FPool;
    std::vector<std::shared_ptr<TBatchItem>> FItems;
    std::shared_ptr<TBatchItem> FItem;       // the file being taken in, its log lines collect here
    std::shared_ptr<TBatchItem> FPreloaded;  // decoded picture for FileListChangeEx
    int FBatchId = 0;
    int FNextDecode = 0;
    int FDecoding = 0;
    int FEncoding = 0;
    int FLogNext = 0;
    bool FEnding = false;
    bool FWaiting = false;
    bool FStepQueued = false;
    QSize FPreviewBox, FBeforeBox;
    // Preview decodes: the newest request's id; older results are dropped.
    QTimer* FPreviewTimer = nullptr;
    int FPreviewId = 0;
    int FResizeOneId = 0;     // the latest double-clicked file's decode
    int FPreviewsRunning = 0;
    int FPreviewDelay = 0;    // the delay a folder box change asks for
    QSize FPreviewShownBox;   // the box the shown preview was decoded for

    Scalora::TWebUpdate* FWebUpdate = nullptr;
    QSystemTrayIcon* FTrayIcon = nullptr;
};

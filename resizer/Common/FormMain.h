#pragma once
// Scalora's window: a small image explorer on the left (folder, file type,
// multi-select list) and the pages "Image resizer", "JPG Quality Advisor",
// "Settings", "Log", "About" and "License" on the right. A batch resizes the
// selected pictures into JPEG files in the folder's "Output" sub-folder, one
// file per turn of the event loop, so Abort acts before the next file.

#include <QByteArray>
#include <QMainWindow>
#include <QSet>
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
class QTabWidget;
class TBitmap;
class TPathEdit;
class TQuillFileList;
class TInternetLabel;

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
    void ResizeImage(const QString& FileName);
    void UpdateQualityAdvisor();
    void SaveBeforeExit();
    void CheckForUpdates();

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

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    bool eventFilter(QObject* Watched, QEvent* E) override;

private:
    void BuildUi();
    void AddLog(const QString& Line);
    void SetStatus(const QString& Text);
    void ShowPreview();
    void edtPathChange();
    void btnBrowseClick();
    void DropFileTargetDrop(const QString& Name);
    void mnuLicenseClick();
    void btnAgreeClick();
    QList<QObject*> SettingControls() const;
    void ReadSettings();
    void WriteSettings();
    void BatchStep();
    void EndBatch();
    // Output name for Source in Folder that no earlier file of this batch took.
    QString OutputNameFor(const QString& Folder, const QString& Source);
    bool WriteJpeg(const TBitmap& Bmp, const QString& OutName, qint64& Size);

    std::unique_ptr<TBitmap> FCurrent;
    QString FCurrentPath;
    qint64 InputFileSize = 0;
    bool FAbort = false;
    bool FSaved = false;
    bool FBatchRunning = false;
    QStringList FBatch;
    int FBatchPos = 0;
    qint64 FBatchStartMs = 0;
    int FWritten = 0;
    QSet<QString> FBatchOutputs;
    double FLastUpdateCheck = 0;
};

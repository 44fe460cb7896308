#pragma once
// TfrmTester: Feedpull's window. A list of blogs (editable), "Get image",
// the preview of the last picture, a repeat timer and a log that only beta
// testers see. Main thread; a fetch runs on a worker thread with an overall
// deadline per request (the INI key "FetchDeadline", seconds), the window
// stays responsive, "Get image" becomes "Cancel" meanwhile and a tick that
// arrives meanwhile does nothing.

#include "QuillCore/ShownText.h"

#include <QMainWindow>
#include <atomic>
#include <memory>

class ISiteLog;
class QCheckBox;
class QComboBox;
class QImage;
class QLabel;
class QPushButton;
class QSpinBox;
class QTimer;
class TInternetLabel;
class TRichLog;
class TThumbler;

class TfrmTester : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmTester(QWidget* Parent = nullptr);
    ~TfrmTester() override;

    static QStringList Presets();
    // Most addresses remembered.
    static constexpr int MaxAddresses = 30;
    static QString WallpaperUrl() { return QStringLiteral("https://velora.example/wallpaper"); }
    // Pictures + "Feedpull/".
    static QString DefaultFolder();
    static constexpr int SnapDistance = 4;

    TThumbler* Grabber() const { return FGrabber.get(); }
    // Starts a fetch; during one, cancels it.
    void btnGetImageClick();
    void TimerTick();
    bool Fetching() const { return FFetching; }
    // The file whose picture the preview shows (empty: none yet).
    QString ShownPicture() const { return FShownPicture; }
    // The X server went away: the state and the address list are written as
    // at the window's end, once the start has read them.
    void DisplayLost();
    // Seconds a request may take in all.
    int FetchDeadlineSec = 120;

    TRichLog* Log;
    QLabel* imgPreview;
    QComboBox* cmbUrl;
    QPushButton* btnGetImage;
    QSpinBox* spnInterval;
    QCheckBox* chkTimer;
    QTimer* Timer;
    TInternetLabel* lblWallpaper;

protected:
    void moveEvent(QMoveEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void DeferredStart();
    void StartFetch();
    // Name: the picture saved; else Failure is the title.
    void FetchDone(const QString& Name, const TShownText& Failure);
    // The picture of File decodes on the pool; the latest asked for is
    // shown once no box is open.
    void ShowPicture(const QString& File);
    void PictureDecoded(int Id, const QString& File, const QImage& Image, const QString& Error);
    void Snap();
    void SaveState();
    // Address first in the list (added when new).
    void RememberAddress(const QString& Address);

    std::shared_ptr<ISiteLog> FRichLog;      // the log window's lines, main thread
    std::shared_ptr<ISiteLog> FLogBridge;    // any thread; reaches FRichLog on the main thread
    std::shared_ptr<TThumbler> FGrabber;     // shared with a running fetch
    std::shared_ptr<std::atomic<bool>> FCancel;
    std::shared_ptr<std::atomic<bool>> FWorkerDone;
    QString FPendingUrl;
    QString FFolder;
    QImage* FPicture = nullptr;
    QString FShownPicture;
    int FPictureId = 0;  // the latest picture asked for
    bool FFetching = false;
    bool FSnapping = false;
    bool FStarted = false;
};

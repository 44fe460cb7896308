#pragma once
// TfrmTester: Feedpull's window. A list of blogs (editable), "Get image",
// the preview of the last picture, a repeat timer and a log that only beta
// testers see. Main thread; a fetch blocks the window until it ends, and a
// tick or click that arrives meanwhile does nothing.

#include <QMainWindow>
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
    void btnGetImageClick();
    void TimerTick();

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
    void ShowPicture(const QString& File);
    void Snap();
    void SaveState();
    // Address first in the list (added when new).
    void RememberAddress(const QString& Address);

    std::unique_ptr<ISiteLog> FLogBridge;
    std::unique_ptr<TThumbler> FGrabber;
    QString FFolder;
    QImage* FPicture = nullptr;
    bool FFetching = false;
    bool FSnapping = false;
    bool FStarted = false;
};

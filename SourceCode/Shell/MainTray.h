#pragma once
// The main window's notification-area icons: the program's picture icon
// (TrayIcon) and a text icon (TrayText) that shows the minutes to the next
// wallpaper change, or "Off" when no count-down runs. One of them is in use,
// as the settings choose; both carry the hint and the tray menu. The icon is
// in the notification area while the window is minimized to it, and hidden
// while the window is in the taskbar. Without a notification area nothing is
// shown and minimizing to the tray becomes a plain minimize, so the window
// stays reachable. Main thread.

#include <QIcon>
#include <QImage>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QSystemTrayIcon;
class QWidget;

// The tray text for the smallest time left of the running count-downs:
// the minutes rounded up, (ms div 1000 + 59) div 60; "Off" when none runs.
QString TrayCountdownText(std::optional<quint32> SmallestMs);
// The smallest of the times left (compared unsigned), or none.
std::optional<quint32> SmallestTimeLeft(const QList<quint32>& TimesLeft);
// The text icon's picture: Text in white on a dark rounded square, the font
// shrunk until the text fits.
QImage DrawTrayText(const QString& Text, int Size = 32);

class TTrayIcons : public QObject {
    Q_OBJECT
public:
    static inline const QString kInitialText = QStringLiteral("Off");

    TTrayIcons(const QIcon& ProgramIcon, QMenu* Menu, QObject* owner = nullptr);
    ~TTrayIcons() override;

    QSystemTrayIcon* TrayIcon() const { return FPicture.get(); }
    QSystemTrayIcon* TrayText() const { return FText.get(); }
    // The icon in use (chkTextTrayIcon chooses the text one).
    bool UseText() const { return FUseText; }
    void SetUseText(bool Value);
    QSystemTrayIcon* Chosen() const;

    QString Text() const { return FTextValue; }
    // Redraws the text icon only when the text changed.
    void SetText(const QString& Value);

    // Shows the chosen icon in the notification area (and hides the other).
    void ShowInTray();
    // Takes both icons out of the notification area.
    void HideFromTray();
    bool InTray() const { return FInTray; }
    // True when a notification area can take the icons.
    static bool Available();

    // The balloon on the chosen icon (information icon, 10 s).
    void ShowTip(const QString& Title, const QString& Text);
    // Takes down a balloon still shown (nothing when none is).
    void TakeDownTip();

    // A click (or double click) on either icon; none while a box is open.
    std::function<void()> OnClick;

private:
    void Activated(int Reason);
    std::unique_ptr<QSystemTrayIcon> FPicture, FText;
    bool FUseText = false;
    bool FInTray = false;
    QString FTextValue;
};

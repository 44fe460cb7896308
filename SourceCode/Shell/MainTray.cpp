/*
 * Builds two tray icons, a picture icon and a text icon, that share the hint, the menu and the
 * click handler, and shows at most one of them at a time. SmallestTimeLeft and TrayCountdownText
 * turn the running count-downs into the text, and SetText draws that text into the text icon
 * through DrawTrayText. ShowInTray and HideFromTray keep FInTray, so that SetUseText can swap the
 * icons while they are in the tray. While a dialog box is open, clicks are ignored and the menu is
 * disabled.
 */
#include "MainTray.h"
#include "Platform/Dialogs.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QSystemTrayIcon>
#include <algorithm>

namespace {

const QString kHint = QStringLiteral("[Velora]\nClick to show the window.\nRight click to pop up the menu.");
constexpr int kBalloonMs = 10000;

}  // namespace

QString TrayCountdownText(std::optional<quint32> SmallestMs)
{
    if (!SmallestMs) return QStringLiteral("Off");
    // Whole seconds are taken first, then rounded up to minutes: 61000 ms gives (61+59)/60 = 2,
    // 59999 ms gives (59+59)/60 = 1, and 0 ms gives "0".
    return QString::number((*SmallestMs / 1000u + 59u) / 60u);
}

std::optional<quint32> SmallestTimeLeft(const QList<quint32>& TimesLeft)
{
    if (TimesLeft.isEmpty()) return std::nullopt;
    // On a tie, min_element returns the first of the equal values, which is the same number
    // anyway.
    return *std::min_element(TimesLeft.begin(), TimesLeft.end());
}

QImage DrawTrayText(const QString& Text, int Size)
{
    QImage img(Size, Size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QPainterPath box;
    // Inset by half a pixel and shrunk by one, so the stroked outline stays inside the image.
    box.addRoundedRect(QRectF(0.5, 0.5, Size - 1, Size - 1), Size / 6.0, Size / 6.0);
    p.fillPath(box, QColor(32, 40, 56));
    p.setPen(QColor(90, 110, 140));
    p.drawPath(box);
    QFont f = p.font();
    f.setBold(true);
    // The largest pixel size at which the text fits with a small margin.
    const int room = Size - std::max(2, Size / 8);
    // Tries sizes from three quarters of Size downward. For Size 16, room is 14 and the first size
    // is 12; for Size 64, room is 56 and the first size is 48.
    int px = Size * 3 / 4;
    // The loop stops at 6 even when the text still does not fit.
    for (; px > 6; --px) {
        f.setPixelSize(px);
        const QFontMetrics fm(f);
        if (fm.horizontalAdvance(Text) <= room && fm.height() <= Size) break;
    }
    // Needed when the loop ran out, because then f still holds 7 while px is 6.
    f.setPixelSize(px);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, Size, Size), Qt::AlignCenter, Text);
    return img;
}

TTrayIcons::TTrayIcons(const QIcon& ProgramIcon, QMenu* Menu, QObject* owner)
    : QObject(owner), FPicture(std::make_unique<QSystemTrayIcon>()), FText(std::make_unique<QSystemTrayIcon>())
{
    FPicture->setObjectName(QStringLiteral("TrayIcon"));
    FText->setObjectName(QStringLiteral("TrayText"));
    FPicture->setIcon(ProgramIcon);
    // Both icons get the same hint, menu and activation handler, so swapping icons loses neither.
    for (QSystemTrayIcon* i : {FPicture.get(), FText.get()}) {
        i->setToolTip(kHint);
        if (Menu) i->setContextMenu(Menu);
        connect(i, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) { Activated(r); });
    }
    // X holds a docked icon back while a box is open; a tray that talks over
    // D-Bus does not. Its menu and clicks wait for the box like any window's.
    if (Menu) connect(Menu, &QMenu::aboutToShow, Menu, [Menu] { Menu->setEnabled(!DialogBoxOpen()); });
    // The text icon starts out blank; SetText then sees kInitialText as a change and draws it.
    FTextValue.clear();
    SetText(kInitialText);
}

TTrayIcons::~TTrayIcons() = default;

void TTrayIcons::Activated(int Reason)
{
    // Clicks are dropped while a dialog box is open, as the menu is.
    if (DialogBoxOpen()) return;
    if ((Reason == QSystemTrayIcon::Trigger || Reason == QSystemTrayIcon::DoubleClick) && OnClick) OnClick();
}

void TTrayIcons::SetUseText(bool Value)
{
    if (FUseText == Value) return;
    FUseText = Value;
    // When the icons are not in the tray, the new choice takes effect at the next ShowInTray.
    if (FInTray) ShowInTray();
}

QSystemTrayIcon* TTrayIcons::Chosen() const
{
    return FUseText ? FText.get() : FPicture.get();
}

void TTrayIcons::SetText(const QString& Value)
{
    if (Value == FTextValue) return;
    FTextValue = Value;
    QIcon icon;
    // Several sizes, so the icon has a picture for each tray panel height.
    for (int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(DrawTrayText(Value, size)));
    FText->setIcon(icon);
}

void TTrayIcons::ShowInTray()
{
    // Records the request even without a tray, so SetUseText still re-shows the icons later.
    FInTray = true;
    if (!Available()) return;
    (FUseText ? FPicture : FText)->hide();
    Chosen()->show();
}

void TTrayIcons::HideFromTray()
{
    FInTray = false;
    FPicture->hide();
    FText->hide();
}

bool TTrayIcons::Available()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TTrayIcons::ShowTip(const QString& Title, const QString& Text)
{
    Chosen()->showMessage(Title, Text, QSystemTrayIcon::Information, kBalloonMs);
}

void TTrayIcons::TakeDownTip()
{
    // Qt draws the balloon itself where no notification server shows it: a
    // window of the program, which closes. A server's notification is not.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->inherits("QBalloonTip")) w->close();
}

/*
 * Runs the splash window's fade: Start centres and shows the window and starts a 50 ms timer, and
 * each TimerTick raises the window opacity by 30 until it passes 254, then lowers it by 12 until
 * it drops below 90, when the window closes and deletes itself.
 */
#include "FormSplashScreen.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "Platform/Errors.h"

TfrmSplash::TfrmSplash(QWidget* Owner)
    : QWidget(Owner, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool)
{
    setObjectName(QStringLiteral("frmSplash"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    imgSplash = new QLabel(this);
    imgSplash->setObjectName(QStringLiteral("imgSplash"));
    imgSplash->setAlignment(Qt::AlignCenter);
    lay->addWidget(imgSplash);
    Timer = new QTimer(this);
    Timer->setInterval(50);
    connect(Timer, &QTimer::timeout, this, &TfrmSplash::TimerTick);
}

void TfrmSplash::LoadPicture(const QString& FileName)
{
    QPixmap pic;
    // Raises an exception rather than showing an empty splash.
    if (!pic.load(FileName) || pic.isNull()) throw Exception(QStringLiteral("Cannot load ") + FileName);
    imgSplash->setPixmap(pic);
    setFixedSize(pic.size());
}

void TfrmSplash::Start()
{
    FCurrAlpha = 40;
    FIncrement = 30;
    setWindowOpacity(40 / 255.0);
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect work = s->availableGeometry();
        move(work.center() - QPoint(width() / 2, height() / 2));
    }
    show();
    // The first step runs at once, so the window shows at 70 before the timer's first tick.
    TimerTick();
    Timer->start();
}

void TfrmSplash::TimerTick()
{
    raise();
    update();
    // The close test comes before the step: on the way down from 255 the values are 243, 231 and
    // so on to 87, and the tick after 87 is shown closes the window.
    if (FIncrement < 0 && FCurrAlpha < 90) {
        Timer->stop();
        close();
        return;
    }
    FCurrAlpha += FIncrement;
    if (FCurrAlpha > 254) {
        FIncrement = -12;
        FCurrAlpha = 255;
        raise();
    }
    FCurrAlpha = std::max(FCurrAlpha, 0);
    setWindowOpacity(FCurrAlpha / 255.0);
}

void TfrmSplash::mousePressEvent(QMouseEvent* Event)
{
    QWidget::mousePressEvent(Event);
    Timer->stop();
    close();
}

#pragma once
// A private X server for the tests that need a real display: Xvfb on a free
// display number (-displayfd), kept alive across client disconnects
// (-noreset), its wide screen split into virtual monitors by
// `xrandr --setmonitor`. The first monitor takes the screen's output
// ("screen") and the primary flag, which removes the whole-screen monitor.
//
// The X test executables (tests/support/XTestMain.cpp) start Shared() before
// their QApplication and run Qt on the xcb platform against it; a test that
// needs a server of its own creates another TestXServer.
//
//   TestXServer& x = TestXServer::Shared();
//   Display* dpy = XOpenDisplay(x.DisplayName().constData());

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QString>
#include <memory>

class TestXServer {
public:
    struct Monitor {
        QString Name;
        QRect Geometry;
    };
    // 5760x1440 as 1920x1080 (primary) + 1920x1440 + 1920x1200 side by side.
    static QSize ScreenSize() { return QSize(5760, 1440); }
    static QList<Monitor> DefaultMonitors();

    TestXServer() = default;
    ~TestXServer() { Stop(); }
    TestXServer(const TestXServer&) = delete;
    TestXServer& operator=(const TestXServer&) = delete;

    // Starts the server and sets the monitors (an empty list keeps RandR's
    // one monitor of the whole screen). Empty on success, else the reason.
    QString Start(QSize screen = ScreenSize(), const QList<Monitor>& monitors = DefaultMonitors());
    void Stop();
    bool Running() const { return !FDisplay.isEmpty(); }
    // ":N", or the display of VELORA_TEST_DISPLAY when Shared() adopted one.
    const QByteArray& DisplayName() const { return FDisplay; }
    // The server's process (to stop it for a moment); 0 when adopted.
    qint64 Pid() const { return FProcess ? FProcess->processId() : 0; }

    // `xrandr --setmonitor` / `--delmonitor`; Output "none" for a monitor
    // without an output. Empty on success, else xrandr's message.
    QString AddMonitor(const Monitor& m, const QString& output = QStringLiteral("none"), bool primary = false);
    QString DeleteMonitor(const QString& name);
    // Runs xrandr with Args on this display; empty on success.
    QString Xrandr(const QStringList& args);

    // The server of the X test executable. Started by its main; a process
    // started with VELORA_TEST_DISPLAY set adopts that display instead.
    static TestXServer& Shared();

private:
    std::unique_ptr<QProcess> FProcess;
    QByteArray FDisplay;
};

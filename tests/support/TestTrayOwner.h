#pragma once
// A small notification area on the test X server: a client of its own that
// owns _NET_SYSTEM_TRAY_S0, announces itself with MANAGER and docks every
// icon that asks (SYSTEM_TRAY_REQUEST_DOCK) into a mapped container window
// of its own. ProcessEvents() handles what arrived; tests call it while they
// wait. Destroying it gives the selection up. The benchmarks that start the
// built program on their own X server name that server's display.

#include <QByteArray>
#include <QList>
#include <QPoint>

struct _XDisplay;

class TestTrayOwner {
public:
    TestTrayOwner();  // on TestXServer::Shared()
    explicit TestTrayOwner(const QByteArray& DisplayName);
    ~TestTrayOwner();
    TestTrayOwner(const TestTrayOwner&) = delete;
    TestTrayOwner& operator=(const TestTrayOwner&) = delete;

    // Handles the requests that arrived; returns how many icons are docked.
    int ProcessEvents();
    // The icon windows docked so far.
    const QList<unsigned long>& Docked() const { return FDocked; }
    // Screen position of the centre of the docked icon Index.
    QPoint IconCentre(int Index) const;
    // Clicks the docked icon Index with the left button (XTest).
    void ClickIcon(int Index);

private:
    _XDisplay* FDpy;
    unsigned long FManager = 0;
    QList<unsigned long> FDocked, FContainers;
};

/*
 * Keeps a table of window entries indexed by TShellWindow, with a separate presence flag that
 * tells a registered entry apart from an empty slot. Each wrapper looks an entry up, copies the
 * step and calls it, and reports false when there is none. ShowShellWindowModal runs Done itself
 * when nothing can be shown. RunWhenFreed defers a callback until after a window is destroyed.
 */
#include "ShellWindows.h"

#include "QuillVcl/Visual/AppData.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QObject>
#include <QTimer>

#include <array>
#include <memory>

namespace {
std::array<RShellWindow, swCount>& Table()
{
    static std::array<RShellWindow, swCount> table;
    return table;
}

std::array<bool, swCount>& Present()
{
    // Value-initialized, so every kind starts unregistered.
    static std::array<bool, swCount> present{};
    return present;
}

// Rejects negative kinds and swCount itself.
bool Valid(TShellWindow Kind) { return Kind >= 0 && Kind < swCount; }
}  // namespace

void RegisterShellWindow(TShellWindow Kind, RShellWindow Entry)
{
    if (!Valid(Kind)) return;
    Table()[Kind] = std::move(Entry);
    Present()[Kind] = true;
}

void UnregisterShellWindow(TShellWindow Kind)
{
    if (!Valid(Kind)) return;
    // The entry is reset so its captured functions are released.
    Table()[Kind] = RShellWindow{};
    Present()[Kind] = false;
}

const RShellWindow* ShellWindow(TShellWindow Kind)
{
    if (!Valid(Kind) || !Present()[Kind]) return nullptr;
    return &Table()[Kind];
}

namespace {
// Copies the step first: a step may re-register its own entry.
template <class F>
bool RunStep(TShellWindow Kind, F RShellWindow::*Step)
{
    const RShellWindow* e = ShellWindow(Kind);
    if (!e || !(e->*Step)) return false;
    const F step = e->*Step;
    step();
    return true;
}
}  // namespace

bool CreateShellWindow(TShellWindow Kind) { return RunStep(Kind, &RShellWindow::Create); }
bool FreeShellWindow(TShellWindow Kind) { return RunStep(Kind, &RShellWindow::Free); }
bool SaveShellWindow(TShellWindow Kind) { return RunStep(Kind, &RShellWindow::Save); }
bool LateShellWindow(TShellWindow Kind) { return RunStep(Kind, &RShellWindow::Late); }

void ShowShellWindowModal(TShellWindow Kind, std::function<void()> Done)
{
    const RShellWindow* e = ShellWindow(Kind);
    if (!e || !e->ShowModal) {
        if (Done) Done();
        return;
    }
    // Copied because showing may re-register this entry and replace the stored function.
    const auto show = e->ShowModal;
    show(std::move(Done));
}

void RunWhenFreed(QObject* Window, std::function<void()> Done)
{
    if (!Done) return;
    if (!Window) {
        // Without a window, Done still runs, but from the event loop, as it does in the destroyed
        // path.
        QTimer::singleShot(0, qApp, std::move(Done));
        return;
    }
    auto once = std::make_shared<std::function<void()>>(std::move(Done));
    QObject::connect(Window, &QObject::destroyed, qApp, [once] {
        // Ignores any repeated destroyed emission after the first.
        if (!*once) return;
        auto d = std::move(*once);
        *once = nullptr;
        // Queued so that Done runs after the destroyed signal has returned.
        QTimer::singleShot(0, qApp, std::move(d));
    });
}

void LogShowFailure(const std::exception& Error)
{
    // Nothing is logged while AppData is null.
    if (AppData) AppData->LogError(QString::fromUtf8(Error.what()));
}


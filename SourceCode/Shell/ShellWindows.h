#pragma once
// The registration table of the main program's secondary windows. Each
// window's unit registers its entry once (before the main window's
// post-initialization); the start-up and the clean-up run what is
// registered, in their fixed order, and skip a kind that has no entry.
//
//   RegisterShellWindow(swSettings, {.Create = [] { ... create hidden, Initialize ... },
//                                    .Free = [] { ... clear the global, free ... }});
//
// Order of the start-up: swStyle.ApplyLast before the main window;
// swSettings, then (the playlist window), swPlaylistSettings, swReminder
// Create in the post-initialization; swSettings.Late in the late
// initialization; on the first run swLanguage, swFirstRun, swAgreement and
// swStyle ShowModal, one after the other; swUpdater Create last.
// Order of the clean-up: swUpdater, swReminder, swPlaylistSettings Free,
// (the playlist window), swSettings Free.
//
// Main thread only.

#include <QString>
#include "QuillVcl/Common/Dialogs.h"

class QEvent;
class QObject;
#include <exception>
#include <functional>

enum TShellWindow : int {
    swSettings,
    swPlaylistSettings,
    swReminder,
    swUpdater,
    swLanguage,   // the language chooser
    swFirstRun,   // the first-run wizard
    swAgreement,  // the agreement dialog
    swStyle,      // the style selector and the last visual style
    swCount
};

struct RShellWindow {
    // Creates the window (hidden) and initializes it.
    std::function<void()> Create;
    // Clears the window's global reference, then frees the window.
    std::function<void()> Free;
    // Shows the window modally without a nested event loop; Done runs once
    // it has closed (also when it could not be shown).
    std::function<void(std::function<void()> Done)> ShowModal;
    // The window's step of the late initialization (swSettings: the categories).
    std::function<void()> Late;
    // Saves the window's state now ("save all settings").
    std::function<void()> Save;
    // swStyle only: applies the last visual style, Default when none was chosen.
    std::function<void(const QString& Default)> ApplyLast;
};

// Replaces the entry of Kind.
void RegisterShellWindow(TShellWindow Kind, RShellWindow Entry);
void UnregisterShellWindow(TShellWindow Kind);
// The entry of Kind, nullptr when none is registered.
const RShellWindow* ShellWindow(TShellWindow Kind);

// Runs the entry's step when it is there; false when it is not.
bool CreateShellWindow(TShellWindow Kind);
bool FreeShellWindow(TShellWindow Kind);
bool SaveShellWindow(TShellWindow Kind);
bool LateShellWindow(TShellWindow Kind);
// Done runs at once when Kind has no modal step.
void ShowShellWindowModal(TShellWindow Kind, std::function<void()> Done);
// For ShowModal steps: Done runs once, queued, after Window is freed
// (nullptr: queued at once).
void RunWhenFreed(QObject* Window, std::function<void()> Done);

// Logs a window that could not be shown (the application's error log).
void LogShowFailure(const std::exception& Error);
// The ShowModal step of a window class with a static ShowAsModal(): Done
// runs once the window is freed, at once (queued) when it cannot be shown.
template <class TForm> std::function<void(std::function<void()>)> ShowModalStep()
{
    return [](std::function<void()> Done) {
        QObject* f = nullptr;
        try {
            f = TForm::ShowAsModal();
        } catch (const std::exception& e) {
            LogShowFailure(e);
        }
        RunWhenFreed(f, std::move(Done));
    };
}


/*
 * One RPlaylistDialogs and one listener live as function-local statics created on first use;
 * PlaylistDialogsChanged calls the listener only when one was set.
 */
#include "PlaylistDialogs.h"

namespace {

std::function<void()>& Listener()
{
    static std::function<void()> listener;
    return listener;
}

}  // namespace

RPlaylistDialogs& PlaylistDialogs()
{
    static RPlaylistDialogs dialogs;
    return dialogs;
}

void PlaylistDialogsChanged()
{
    if (Listener()) Listener()();
}

void SetPlaylistDialogsListener(std::function<void()> Listener_)
{
    Listener() = std::move(Listener_);
}

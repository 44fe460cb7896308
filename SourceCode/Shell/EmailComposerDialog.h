#pragma once
// Puts the e-mail composer behind the playlist's "Send to friend..."
// command (PlaylistDialogs().EmailComposer): the composer opens
// application-modal on the current wallpaper and frees itself when closed.
// Call once at start-up, on the main thread.

void RegisterEmailComposer();

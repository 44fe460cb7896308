#pragma once
// The dialogs of other windows that the playlist commands and the engine's
// own editors open (the wallpaper properties, a frames folder's settings,
// the e-mail composer...). The windows that own them register them here;
// an action or button stays hidden until its dialog is registered. The
// playlist commands listen for changes (SetPlaylistDialogsListener).
// Main thread.

#include <QString>
#include <QStringList>
#include <functional>

class TWallpaper;

// Dialogs of other windows the commands open.
struct RPlaylistDialogs {
    std::function<void()> AddUrls;    // the add-URLs dialog
    // The add-URLs dialog on a dropped web page: its address, its text and
    // the image links found in it (the address itself when none);
    // FromPublicAddress: a public address served the page, so the links it
    // names may lead to no local address.
    std::function<void(const QString& Source, const QString& PageText, const QStringList& Links, bool FromPublicAddress)>
        AddUrlsFromPage;
    std::function<void()> Catalogue;  // the online-catalogue wizard
    // The wallpaper-properties editor on the list's default wallpaper and
    // Item (nil: the default alone). Modal without a nested event loop: it
    // returns at once; OnOk (when set) runs once it closed with OK.
    std::function<void(TWallpaper* Default, TWallpaper* Item, std::function<void()> OnOk)> WallpaperProperties;
    // The frame-folder plug-in's settings for a frames-folder item.
    std::function<void(TWallpaper* Item)> FramesFolderSettings;
    // The e-mail composer, modal, with its subject, body and attachment.
    std::function<void(const QString& Subject, const QString& Body, const QString& Attachment)> EmailComposer;
    // The settings dialog on a page ("General", "Playlist settings").
    std::function<void(const QString& Page)> SettingsPage;
};
RPlaylistDialogs& PlaylistDialogs();
// Call after changing PlaylistDialogs(): every command set shows the
// actions whose dialog is there now.
void PlaylistDialogsChanged();
// What PlaylistDialogsChanged runs: set once by the playlist commands.
void SetPlaylistDialogsListener(std::function<void()> Listener);

#pragma once
// VeloraWallpaper's INI file as the other programs of the suite find it, and
// the section and key where VeloraWallpaper keeps the playlist it used last.
// The screen saver reads it when the registry store names no playlist (lost
// with the user's settings). Any thread; reads only.

#include <QString>

inline constexpr const char* MainProgramName = "Velora Wallpaper";
inline constexpr const char* LastPlaylistSection = "Playlist extra settings";
inline constexpr const char* LastPlaylistKey = "LastPlaylist";

// The INI file of MainProgramName, in this program's portable folder or the
// user's data folder.
QString MainProgramIniFile();
// Its LastPlaylist; empty when the file or the key is missing.
QString ReadIniLastPlaylistPath();

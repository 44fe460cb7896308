#pragma once
// The shell's special folders (CSIDL numbers) answered from the XDG user
// folders. Virtual folders without a file-system path give an empty text.

#include <QString>

enum : int {
    CSIDL_DESKTOP = 0x00, CSIDL_INTERNET = 0x01, CSIDL_PROGRAMS = 0x02, CSIDL_CONTROLS = 0x03,
    CSIDL_PRINTERS = 0x04, CSIDL_PERSONAL = 0x05, CSIDL_FAVORITES = 0x06, CSIDL_STARTUP = 0x07,
    CSIDL_RECENT = 0x08, CSIDL_SENDTO = 0x09, CSIDL_BITBUCKET = 0x0A, CSIDL_STARTMENU = 0x0B,
    CSIDL_MYMUSIC = 0x0D, CSIDL_MYVIDEO = 0x0E, CSIDL_DESKTOPDIRECTORY = 0x10, CSIDL_DRIVES = 0x11,
    CSIDL_NETWORK = 0x12, CSIDL_FONTS = 0x14, CSIDL_TEMPLATES = 0x15, CSIDL_APPDATA = 0x1A,
    CSIDL_LOCAL_APPDATA = 0x1C, CSIDL_INTERNET_CACHE = 0x20, CSIDL_COMMON_APPDATA = 0x23,
    CSIDL_WINDOWS = 0x24, CSIDL_SYSTEM = 0x25, CSIDL_PROGRAM_FILES = 0x26, CSIDL_MYPICTURES = 0x27,
    CSIDL_PROFILE = 0x28, CSIDL_CONNECTIONS = 0x31, CSIDL_CDBURN_AREA = 0x3B, CSIDL_COMPUTERSNEARME = 0x3D,
    CSIDL_COMMON_OEM_LINKS = 0x3A,
};

// The folder for Csidl without a trailing delimiter; empty for a virtual or
// unknown folder.
QString ShellFolderPath(int csidl);
// The folders that stand for the Windows folder and its system folder.
QString SystemRootFolder();
QString SystemProgramsFolder();
// The user's cache folder ($XDG_CACHE_HOME, default ~/.cache) without a
// trailing delimiter: the home of caches that may be rebuilt (Local AppData's
// cache role; CSIDL_LOCAL_APPDATA itself maps to the XDG data folder).
QString UserCacheFolder();

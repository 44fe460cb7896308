#pragma once
// The hardware column of one monitor: lines of system information (free
// space, up time, OS, processor, memory, user and computer names) written
// over the wallpaper near its right edge. THardwareSpecs holds the settings
// ("HardwSpecs.*" in the monitor's INI section) and draws the lines.
//
// The processor, memory size and OS are read once per object; the other
// lines at most once a second, so Ken Burns frames reuse them. When the
// file "Corporate" lies in the program's System folder the corporate list
// is shown (domain, host and logon names, registry lines, the memo file
// "login/VeloraBgMemo.txt" of the home folder), else the standard list.
//
// Main thread only (the monitor's overlay step).

#include "Platform/Bitmap.h"

#include <QElapsedTimer>
#include <QStringList>

class TIniFileEx;

// Where the lines come from; the defaults are the running system.
struct THardwareSources {
    QString Root = QStringLiteral("/");           // /proc, /sys and os-release tree
    QString FreeSpacePath = QStringLiteral("/");  // the root file system
    QString HomeFolder;                           // empty: the user's home
    QString SysFolder;                            // empty: the program's System folder
    QString Machine;                              // empty: uname's machine
};

class THardwareSpecs {
public:
    THardwareSpecs();

    bool Show = false;
    TFont Font;              // "Arial", 8, bold, white
    bool Internal = true;    // built-in lines (True) or an external tool; stored only
    int Distance = 350;      // the lines start this far left of the right edge
    bool DropShadow = true;

    void Load(TIniFileEx& Ini);
    void Save(TIniFileEx& Ini) const;

    // Draws the lines onto BMP when Show is set.
    void DrawHardwareSpecs(TBitmap* BMP);
    // The same with lines already taken from Lines().
    void DrawHardwareSpecs(TBitmap* BMP, const QStringList& Lines);
    // Pixels between two rows in the current font: 20, or the font's line
    // height and the shadow's pixel when that is larger (so rows never overlap).
    static int RowPitch(const TCanvas& Canvas);

    // The lines of the moment (gathered at most once a second).
    QStringList Lines();
    // Freshly gathered lists.
    QStringList StandardList();
    QStringList CorporateList();
    bool IsCorporate() const;
    // How often the lines were gathered (for tests).
    int GatherCount() const { return FGathers; }

    THardwareSources Sources;

private:
    void ReadStaticFacts();
    QString CpuLine() const;
    QString UptimeText() const;
    QString MemoPath() const;

    bool FStaticRead = false;
    QString FOs, FCpu, FRam;
    QStringList FLines;
    QElapsedTimer FGathered;
    int FGathers = 0;
};

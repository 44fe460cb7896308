#pragma once
// "Animated frames (folder)": a playlist item that is a folder named
// "VMAnimate_..." plays as one animation, its picture files the frames in
// natural file-name order (CompareFrameFileNames). Each folder keeps its
// frame delay and pendulum mode in "VMAnimate.ini"; the item's own delay
// (fdUser) wins over the folder's. Frames are fitted to the viewport; all
// are decoded up front when they fit the memory budget (the class-wide
// "RAMBudgetPct" of section "AnimFrames"), else streamed by a worker that
// keeps the four frames shown last and decodes one ahead. Main thread only.

#include "AnimItemPlayer.h"

#include <QStringList>

class TPlgAnimFrames : public TAnimItemPlayer {
    Q_OBJECT
public:
    static constexpr TEffectType kEffectType = efAnimFrames;
    static QString ClassName() { return QStringLiteral("Animated frames (folder)"); }
    static bool ClassNeedsPlaylist() { return true; }

    explicit TPlgAnimFrames(TVmMonitor* aMonitor);
    ~TPlgAnimFrames() override;

    QString Name() const override { return ClassName(); }
    bool NeedsPlaylist() const override { return ClassNeedsPlaylist(); }
    // The "Frame Animation Settings" dialog for this plug-in.
    void ShowEditorModal() override;
    // Lists, sorts and decodes the folder's frames; False after one error
    // line ("AnimFrames: ..."). Shows frame 0 as the still picture.
    bool Open(TWallpaper* aWallpaper) override;
    // False with a warning without an item; opens it when not opened yet.
    bool Start() override;

    // The item's fdUser delay, else the folder's; 10..5000.
    int EffectiveDelayMs() const;
    // Live changes from the dialog.
    void ApplyDelay(int NewDelayMs);
    void ApplyPendulum(bool NewPendulum);
    // Writes "Delay" and "Pendulum" into the folder's "VMAnimate.ini";
    // raises when the file cannot be written.
    void WriteFolderIni(int NewDelayMs, bool NewPendulum);
    QString GetFolderPath() const { return FFolder; }
    int GetDelayMs() const { return FDelayMs; }
    bool GetPendulum() const { return FPendulum; }
    const QStringList& FrameFiles() const { return FFrameFiles; }
    bool RamMode() const { return Source() && !Source()->Streamed(); }

    // The class-wide budget percentage, 1..50 (default 20).
    static int RAMBudgetPct();
    static void SetRAMBudgetPct(int Pct);
    static void LoadSettings();
    static void SaveSettings();

    // Delay and pendulum of a folder's "VMAnimate.ini" (300 and off when
    // missing); the delay clamped to 10..5000.
    static void ReadFolderIni(const QString& Folder, int& DelayMs, bool& Pendulum);
    // Raises when the file cannot be written.
    static void WriteFolderIniOf(const QString& Folder, int DelayMs, bool Pendulum);

protected:
    int NextIndex(int Shown, bool& Forward) const override;
    int DelayAfter(int Shown, const TAnimFrame& Frame) override;
    QSize OutputSize() override { return QSize(FrameWidth, FrameHeight); }
    bool ScalesFrames() const override { return false; }
    bool UsesAverageColor() const override { return false; }
    int LookAhead() const override { return 1; }
    QString FirstFrameError() const override { return QStringLiteral("AnimFrames: cannot decode first frame in: "); }

private:
    QString FFolder;
    QStringList FFrameFiles;
    int FDelayMs = 300;
    bool FPendulum = false;
};

// Natural order of two file names (folders left out): runs of digits by
// their value, text without regard to case; negative, 0 or positive.
int CompareFrameFileNames(const QString& A, const QString& B);
// The picture and video masks of a frames folder.
QString FramesFolderMasks();

/*
 * Plays a folder of picture or video files as one animation. Open lists the folder by
 * FramesFolderMasks, sorts the files with CompareFrameFileNames, reads delay and pendulum from the
 * folder's INI file, and hands a folder decoder to BuildSource. Start reopens when no source is
 * held, then starts the timer with EffectiveDelayMs. NextIndex and DelayAfter drive each step, and
 * NextIndex bounces at the ends in pendulum mode. The dialog changes delay and pendulum live
 * through ApplyDelay and ApplyPendulum and stores them with WriteFolderIni; the class-wide RAM
 * percentage lives in section "AnimFrames" of the application INI.
 */
#include "pluginAnimFrames.h"

#include "AnimDecoders.h"
#include "FormAnimFramesEditor.h"
#include "Platform/Errors.h"
#include "QuillCore/AppData.h"
#include "QuillCore/INIFile.h"
#include "QuillCore/IO.h"
#include "VmLog.h"
#include "VmWallpaper.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace {

QString FolderIniPath(const QString& Folder)
{
    // Each frames folder keeps its settings file inside itself; QDir::filePath joins the name to
    // the folder path.
    return QDir(Folder).filePath(QStringLiteral("VMAnimate.ini"));
}

int ClampDelay(int Ms)
{
    // Bounds every delay that is read, applied or written: 3 becomes 10, 9000 becomes 5000, and
    // 300 stays 300.
    return std::clamp(Ms, 10, 5000);
}

// The next run of digits or of other characters from Pos.
QStringView NextRun(const QString& S, int& Pos)
{
    // Pos must be inside S. The run's kind is set by its first character, and Pos is left on the
    // first character of the next run or at the end.
    const int start = Pos;
    const bool digits = S[Pos].isDigit();
    while (Pos < S.size() && S[Pos].isDigit() == digits)
        ++Pos;
    return QStringView(S).mid(start, Pos - start);
}

int CompareDigits(QStringView A, QStringView B)
{
    // Leading zeros are dropped but one character is kept, so "007" becomes "7" and "000" becomes
    // "0". The longer run is then the larger number, and runs of equal length compare character by
    // character, which matches numeric order: "12" against "9" gives 1 by length alone.
    while (A.size() > 1 && A[0] == QLatin1Char('0'))
        A = A.mid(1);
    while (B.size() > 1 && B[0] == QLatin1Char('0'))
        B = B.mid(1);
    if (A.size() != B.size())
        return A.size() < B.size() ? -1 : 1;
    return A.compare(B);
}

}  // namespace

int CompareFrameFileNames(const QString& A, const QString& B)
{
    // Only the file names count, so the folder part of a full path never decides the order.
    const QString a = QFileInfo(A).fileName();
    const QString b = QFileInfo(B).fileName();
    int i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        // The kinds are taken before NextRun moves i and j. Example "f2.png" against "f10.png":
        // "f" equals "f", then the digit runs "2" and "10" differ in length, so the result is -1
        // and f2 sorts first.
        const bool da = a[i].isDigit(), db = b[j].isDigit();
        const QStringView ra = NextRun(a, i);
        const QStringView rb = NextRun(b, j);
        int c;
        // A digit run facing a text run is compared as text, without regard to case.
        if (da && db)
            c = CompareDigits(ra, rb);
        else
            c = ra.compare(rb, Qt::CaseInsensitive);
        if (c != 0)
            return c < 0 ? -1 : 1;
    }
    // All runs so far were equal and one name ran out, so the longer name sorts after: "f1" comes
    // before "f1a".
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    // Equal by nature ("f01", "f1", "F1"): a fixed order all the same.
    const int c = a.compare(b, Qt::CaseSensitive);
    // Only identical names give 0, which keeps the sort order strict: "f01" against "f1" gives -1
    // because '0' sorts before '1'.
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

QString FramesFolderMasks()
{
    // One string of masks separated by semicolons, passed to ListFilesOf by Open.
    return QStringLiteral(
        "*.jpg;*.jpeg;*.jpe;*.jp;*.jfif;*.J2K;*.JPC;*.JP2;*.BMP;*.PNG;*.GIF;*.WB1;*.RainDrop;*.AVI;*.MKV;*.MPEG;*.MP4;"
        "*.MP;*.MPG;*.WMV;*.VOB;*.ASF;*.OGM;*.AVS;*.MOV;*.3GP;*.RM;*.RMVB;*.NSV;*.TP;*.TS;*.FLV;*.DAT;*.AVM");
}

// ---- class settings

int TPlgAnimFrames::RAMBudgetPct()
{
    return AnimRamBudgetPct();
}

void TPlgAnimFrames::SetRAMBudgetPct(int Pct)
{
    SetAnimRamBudgetPct(Pct);
}

void TPlgAnimFrames::LoadSettings()
{
    TIniFileEx ini(QStringLiteral("AnimFrames"), TAppDataCore::IniFile());
    SetAnimRamBudgetPct(ini.Read(QStringLiteral("RAMBudgetPct"), 20));
}


void TPlgAnimFrames::SaveSettings()
{
    TIniFileEx ini(QStringLiteral("AnimFrames"), TAppDataCore::IniFile());
    ini.Write(QStringLiteral("RAMBudgetPct"), AnimRamBudgetPct());
}

void TPlgAnimFrames::ReadFolderIni(const QString& Folder, int& DelayMs, bool& Pendulum)
{
    // Defaults are set first so both outputs are defined on every early return: an empty folder or
    // a folder without the file gives 300 ms and no pendulum.
    DelayMs = 300;
    Pendulum = false;
    if (Folder.isEmpty() || !QFileInfo(FolderIniPath(Folder)).isFile())
        return;
    TIniFile ini(FolderIniPath(Folder));
    // A delay edited by hand outside 10..5000 is clamped on reading as well.
    DelayMs = ClampDelay(ini.ReadInteger(QStringLiteral("Animation"), QStringLiteral("Delay"), 300));
    Pendulum = ini.ReadBool(QStringLiteral("Animation"), QStringLiteral("Pendulum"), false);
}

void TPlgAnimFrames::WriteFolderIniOf(const QString& Folder, int DelayMs, bool Pendulum)
{
    TIniFile ini(FolderIniPath(Folder));
    ini.BeginUpdate();
    // The delay is clamped on the way out too, so a file written here reads back unchanged.
    // Pendulum is stored as the text "1" or "0".
    ini.WriteInteger(QStringLiteral("Animation"), QStringLiteral("Delay"), ClampDelay(DelayMs));
    ini.WriteString(QStringLiteral("Animation"), QStringLiteral("Pendulum"),
                    Pendulum ? QStringLiteral("1") : QStringLiteral("0"));
    ini.EndUpdate();
}

// ---- plug-in

TPlgAnimFrames::TPlgAnimFrames(TVmMonitor* aMonitor) : TAnimItemPlayer(aMonitor, kEffectType) {}

TPlgAnimFrames::~TPlgAnimFrames()
{
    Stop();
}

void TPlgAnimFrames::ShowEditorModal()
{
    TfrmAnimFramesEditor::ShowEditorModal(this);
}

bool TPlgAnimFrames::Open(TWallpaper* aWallpaper)
{
    Assert(aWallpaper != nullptr, QStringLiteral("TPlgAnimFrames.Open: no wallpaper"));
    // The old playback and source are released before any state is reset, so a failed Open leaves
    // nothing of the previous folder playing.
    Stop();
    DropSource();
    iCurFrame = 0;
    FFwdDirection = true;
    Wallpaper = aWallpaper;
    FFolder = aWallpaper->FilePath();
    // Trailing slashes are cut so the folder path has one form for SourceKey and the INI path; a
    // lone "/" is kept.
    while (FFolder.size() > 1 && FFolder.endsWith(QLatin1Char('/')))
        FFolder.chop(1);
    FFrameFiles.clear();
    // Every failure path logs one line, drops the source and forgets the item, so Start needs an
    // item assigned again before it can retry.
    auto fail = [this](const QString& Line) {
        EngineLogError(Line);
        DropSource();
        Wallpaper = nullptr;
        return false;
    };
    if (!DirectoryExistsStrict(FFolder))
        return fail(QStringLiteral("AnimFrames: folder not found: ") + FFolder);
    QStringList files;
    // A listing that throws counts as an empty folder and ends in the "need at least 2" error
    // below.
    try {
        files = ListFilesOf(FFolder, FramesFolderMasks(), true, false);
    } catch (const std::exception&) {
        files.clear();
    }
    if (files.size() < 2)
        return fail(QStringLiteral("AnimFrames: need at least 2 image files in: ") + FFolder);
    // Sorting happens before the decoder is built, so frame index i is file i of FFrameFiles.
    std::sort(files.begin(), files.end(),
              [](const QString& A, const QString& B) { return CompareFrameFileNames(A, B) < 0; });
    FFrameFiles = files;
    ReadFolderIni(FFolder, FDelayMs, FPendulum);

    const QSize box = ViewPortRect().size();
    auto decoder = std::make_unique<TFolderFrameDecoder>(files, box);
    // Frame 0 decodes on the source's worker; a file whose header gives no
    // size (a video, WB1, RainDrop) is sized by its frame 0 when it comes.
    const QSize shown = decoder->ShownSize(0);
    // The viewport size is part of the key: the same folder shown in a 1920x1080 and a 1280x720
    // viewport gives "frames|1920x1080" and "frames|1280x720".
    const QString key =
        SourceKey(FFolder, QStringLiteral("frames|%1x%2").arg(box.width()).arg(box.height()));
    QString error;
    std::shared_ptr<TAnimSource> source = BuildSource(
        std::move(decoder), key, 4,
        [&files](int Index, const QString&) {
            // Unreadable files are only logged; Open fails below if fewer than two frames remain.
            EngineLogWarn(QStringLiteral("AnimFrames: skipping unreadable frame: ") + files[Index]);
        },
        error);
    if (!source || source->Count() < 2) {
        FFrameFiles.clear();
        return fail(QStringLiteral("AnimFrames: fewer than 2 readable frames after decode: ") + FFolder);
    }
    UseOpenedSource(source);
    // A negative size from ShownSize becomes 0.
    FrameWidth = std::max(0, shown.width());
    FrameHeight = std::max(0, shown.height());
    return true;
}

bool TPlgAnimFrames::Start()
{
    if (!Wallpaper) {
        EngineLogWarn(QStringLiteral("AnimFrames: no wallpaper assigned."));
        return false;
    }
    // A plug-in restored at start-up comes without Open.
    if ((!Source() || FFrameFiles.size() <= 1) && !Open(Wallpaper))
        return false;
    Assert(FrameCount > 0, QStringLiteral("TPlgAnimFrames - Invalid frame count!"));
    const RAnimationParams& a = *Wallpaper->AnimParams;
    // Plays with the item's blank-desktop and colour settings and the delay that EffectiveDelayMs
    // gives at this moment.
    return StartPlaying(a.BlankDesktop, a.Color, EffectiveDelayMs());
}

int TPlgAnimFrames::EffectiveDelayMs() const
{
    // Without an item there is no per-item delay to prefer, so the folder's delay is used.
    if (!Wallpaper)
        return ClampDelay(FDelayMs);
    // A negative UserDelay means the item sets none: user -1 with folder 300 gives 300, and user
    // 20000 gives 5000.
    const int user = UserDelay();
    return ClampDelay(user >= 0 ? user : FDelayMs);
}

void TPlgAnimFrames::ApplyDelay(int NewDelayMs)
{
    FDelayMs = ClampDelay(NewDelayMs);
    // The timer takes the new value at once, but while the item's own delay is set the interval
    // stays the item's.
    FrameTimer->setInterval(EffectiveDelayMs());
}

void TPlgAnimFrames::ApplyPendulum(bool NewPendulum)
{
    FPendulum = NewPendulum;
    // Turning pendulum off resets the direction, so turning it on again starts forward.
    if (!FPendulum)
        FFwdDirection = true;
}

void TPlgAnimFrames::WriteFolderIni(int NewDelayMs, bool NewPendulum)
{
    // FFolder is set only by Open, so before that there is no folder to write into.
    if (FFolder.isEmpty()) {
        EngineLogWarn(QStringLiteral("AnimFrames: WriteFolderIni skipped - folder path is empty (plugin never Open()d?)"));
        return;
    }
    WriteFolderIniOf(FFolder, NewDelayMs, NewPendulum);
}

int TPlgAnimFrames::NextIndex(int Shown, bool& Forward) const
{
    const int count = int(FrameCount);
    // With one frame or none there is nowhere to step.
    if (count <= 1)
        return 0;
    if (!FPendulum)
        return Shown + 1 >= count ? 0 : Shown + 1;
    // Pendulum with 4 frames runs 0,1,2,3,2,1,0,1 and so on. At an end the direction flips and the
    // neighbouring frame follows, so an end frame is never shown twice in a row.
    if (Forward) {
        if (Shown + 1 < count)
            return Shown + 1;
        Forward = false;
        return Shown - 1;
    }
    if (Shown > 0)
        return Shown - 1;
    Forward = true;
    return Shown + 1;
}

int TPlgAnimFrames::DelayAfter(int, const TAnimFrame&)
{
    // Every frame gets the same delay; the frame's own delay is not used.
    return EffectiveDelayMs();
}

/*
 * Gathers system facts into text lines and draws them as a column on a bitmap, keeping the
 * settings under "HardwSpecs.*" keys of an INI file. Lines() chooses the corporate or standard
 * list through IsCorporate() and caches it for kRefreshMs. Both lists call ReadStaticFacts()
 * first, which fills the OS, processor and memory strings once per object; up time, free space and
 * names are read again at each gathering. Every fact comes through Sources, so the paths can be
 * pointed elsewhere. DrawHardwareSpecs writes the rows downward from kFirstRow, starting Distance
 * pixels left of the right edge.
 */
#include "HardwareSpecs.h"

#include "Platform/Errors.h"
#include "Platform/HardwareFacts.h"
#include "Platform/Registry.h"
#include "QuillCore/AppData.h"
#include "QuillCore/INIFile.h"
#include "QuillCore/TextFile.h"
#include "QuillCore/Time.h"
#include "QuillVcl/Common/IO.h"
#include "QuillVcl/Common/SystemInfo.h"
#include "QuillVcl/Graph/Text.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

// Top of the first row in pixels; row i lies at kFirstRow + pitch * i, e.g. 80, 100, 120 with a
// 20-pixel pitch.
constexpr int kFirstRow = 80;
// Smallest gap between rows; RowPitch raises it when the font is taller.
constexpr int kRowPitch = 20;
// Lines() reuses the cached list for this many milliseconds after a gathering.
constexpr qint64 kRefreshMs = 1000;
// A memo file larger than 1,048,576 bytes is left out of the corporate list.
constexpr qint64 kMaxMemoBytes = 1 << 20;

}  // namespace

THardwareSpecs::THardwareSpecs()
{
    // Defaults that stay in force until Load finds a stored font.
    Font.Name = QStringLiteral("Arial");
    Font.Size = 8;
    Font.Style = TFontStyles{fsBold};
    Font.Color = clWhite;
}

// ---- settings

void THardwareSpecs::Load(TIniFileEx& Ini)
{
    // The font is read only when the FontName key exists, which Save always writes. A size outside
    // 1..1000 keeps the current size, while the name, style and colour are still taken.
    if (Ini.ValueExists(QStringLiteral("HardwSpecs.FontName"))) {
        const FontStruct f = Ini.ReadFont(QStringLiteral("HardwSpecs.Font"));
        Font.Name = f.Name;
        if (f.Size > 0 && f.Size <= 1000) Font.Size = f.Size;
        Font.Style = f.Style;
        Font.Color = f.Color;
    }
    // Missing keys give these defaults, which match the header's initial values.
    Show = Ini.Read(QStringLiteral("HardwSpecs.Show"), false);
    Internal = Ini.Read(QStringLiteral("HardwSpecs.Internal"), true);
    Distance = Ini.Read(QStringLiteral("HardwSpecs.Distance"), 350);
    DropShadow = Ini.Read(QStringLiteral("HardwSpecs.DropShadow"), true);
}

void THardwareSpecs::Save(TIniFileEx& Ini) const
{
    // The font is stored as an empty "HardwSpecs.Font" entry followed by one key per part: name,
    // charset, colour, size and style.
    Ini.Write(QStringLiteral("HardwSpecs.Font"), QString());
    Ini.Write(QStringLiteral("HardwSpecs.FontName"), Font.Name);
    Ini.Write(QStringLiteral("HardwSpecs.FontCharSet"), 1);  // DEFAULT_CHARSET: fonts here carry none
    // The colour goes through int32_t, so it is stored as a signed integer.
    Ini.Write(QStringLiteral("HardwSpecs.FontColor"), int(int32_t(Font.Color)));
    Ini.Write(QStringLiteral("HardwSpecs.FontSize"), Font.Size);
    Ini.Write(QStringLiteral("HardwSpecs.FontStyle"), Font.Style.ToInt());
    Ini.Write(QStringLiteral("HardwSpecs.Show"), Show);
    Ini.Write(QStringLiteral("HardwSpecs.Internal"), Internal);
    Ini.Write(QStringLiteral("HardwSpecs.Distance"), Distance);
    Ini.Write(QStringLiteral("HardwSpecs.DropShadow"), DropShadow);
}

// ---- lines

void THardwareSpecs::ReadStaticFacts()
{
    // Processor, memory and OS are read on the first gathering only; later calls reuse FOs, FCpu
    // and FRam.
    if (FStaticRead) return;
    const THardwareFactsReader facts(Sources.Root);
    FOs = facts.OsDescription();
    const CpuInfo cpu = facts.Cpu();
    // An empty Sources.Machine falls back to MachineArchitecture().
    const QString machine = Sources.Machine.isEmpty() ? MachineArchitecture() : Sources.Machine;
    QString vendor = cpu.VendorId;
    if (vendor.isEmpty()) vendor = QStringLiteral("Unknown CPU vendor");
    // Joins the identifier, vendor and clock with '/', e.g. "<id>/<vendor>/2400MHz".
    FCpu = CpuIdentifierText(cpu, machine) + QLatin1Char('/') + vendor + QLatin1Char('/') +
           QString::number(facts.CpuMHz()) + QStringLiteral("MHz");
    // Total RAM is clamped at 0, divided by 2^30 and shown with two decimals: 8589934592 bytes
    // gives "8.00 GB".
    FRam = FloatToStrDecimals(2, double(std::max<qint64>(0, facts.TotalRam())) / 1073741824.0) +
           QStringLiteral(" GB");
    FStaticRead = true;
}

QString THardwareSpecs::CpuLine() const
{
    return QStringLiteral("CPU: ") + FCpu;
}

QString THardwareSpecs::UptimeText() const
{
    // Read afresh at every gathering. Milliseconds are clamped at 0 and turned into days before
    // formatting, e.g. 90000000 ms / 1000 / 86400 = 1.0417 days.
    const qint64 ms = THardwareFactsReader(Sources.Root).UptimeMs();
    return ShowDateTimeNice(double(std::max<qint64>(0, ms)) / 1000.0 / SecsPerDay);
}

QString THardwareSpecs::MemoPath() const
{
    // An empty HomeFolder means the home folder reported by QDir; the memo file lies in its login
    // folder.
    const QString home = Sources.HomeFolder.isEmpty() ? QDir::homePath() : Sources.HomeFolder;
    return QDir(home).filePath(QStringLiteral("login/VeloraBgMemo.txt"));
}

bool THardwareSpecs::IsCorporate() const
{
    // Corporate mode needs a regular file named "Corporate" in the system folder. An empty folder
    // path gives false instead of testing a relative path.
    const QString sys = Sources.SysFolder.isEmpty() ? TAppDataCore::AppSysDir() : Sources.SysFolder;
    return !sys.isEmpty() && QFileInfo(QDir(sys).filePath(QStringLiteral("Corporate"))).isFile();
}

QStringList THardwareSpecs::StandardList()
{
    ReadStaticFacts();
    const THardwareFactsReader facts(Sources.Root);
    // Keeps the part before the first dot, cuts it to 15 characters and upper-cases it:
    // "ws42.office.lan" gives "WS42".
    const QString host = facts.HostName().section(QLatin1Char('.'), 0, 0).left(15).toUpper();
    // Eight lines in a fixed order, with an empty line as a gap before the logon and computer
    // names.
    return {
        QStringLiteral("/ free space: ") + GetDriveFreeSpaceStr(Sources.FreeSpacePath),
        QStringLiteral("Up time: ") + UptimeText(),
        QStringLiteral("OS version: ") + FOs,
        CpuLine(),
        QStringLiteral("Physical mem: ") + FRam,
        QString(),
        QStringLiteral("Logon name: ") + LogonUserName().trimmed(),
        QStringLiteral("Computer name: ") + host,
    };
}

QStringList THardwareSpecs::CorporateList()
{
    ReadStaticFacts();
    const THardwareFactsReader facts(Sources.Root);
    QStringList lines;
    // The domain comes from USERDOMAIN, then from the facts reader; the line is left out when both
    // are empty.
    QString domain = qEnvironmentVariable("USERDOMAIN");
    if (domain.isEmpty()) domain = facts.DomainName();
    if (!domain.isEmpty()) lines << QStringLiteral("Domain Name: ") + domain;
    // Unlike the standard list, the full host name is shown here.
    lines << QStringLiteral("Host Name: ") + facts.HostName();
    lines << QStringLiteral("Logon Name: ") + LogonUserName().trimmed();
    lines << QStringLiteral("Up time: ") + UptimeText();
    lines << QStringLiteral("OS version: ") + FOs;
    lines << CpuLine();
    lines << QStringLiteral("Physical mem: ") + FRam;
    lines << QString();
    lines << QStringLiteral("Reg keys:");
    // Values Support1..Support16 under "Logon Scripts" are appended in number order. Missing or
    // empty values are skipped, so gaps leave no blank lines.
    for (int n = 1; n <= 16; ++n) {
        const QString v = RegStore::ReadString(QStringLiteral("Logon Scripts"), QStringLiteral("Support%1").arg(n))
                              .value_or(QString());
        if (!v.isEmpty()) lines << v;
    }
    lines << QString();
    const QFileInfo memo(MemoPath());
    // The memo file's lines close the list; a missing or oversized file adds nothing.
    if (memo.isFile() && memo.size() <= kMaxMemoBytes) lines << StringListFromFile(memo.filePath());
    return lines;
}

QStringList THardwareSpecs::Lines()
{
    // Returns the cached list while less than kRefreshMs has passed. The FGathers > 0 test makes
    // the first call always gather.
    if (FGathers > 0 && FGathered.isValid() && FGathered.elapsed() < kRefreshMs) return FLines;
    FLines = IsCorporate() ? CorporateList() : StandardList();
    FGathered.start();
    ++FGathers;
    return FLines;
}

// ---- drawing

int THardwareSpecs::RowPitch(const TCanvas& Canvas)
{
    // The soft shadow lies one pixel below the text.
    const int height = Canvas.TextHeight(QStringLiteral("Ag")) + 1;
    // E.g. a text height of 14 gives 15, so the pitch stays 20; a height of 24 gives 25.
    return height > kRowPitch ? height : kRowPitch;
}

void THardwareSpecs::DrawHardwareSpecs(TBitmap* BMP)
{
    // Lines() is called only when the column is shown, so a hidden column never gathers.
    if (!Show) return;
    DrawHardwareSpecs(BMP, Lines());
}

void THardwareSpecs::DrawHardwareSpecs(TBitmap* BMP, const QStringList& lines)
{
    if (!Show) return;
    Assert(BMP != nullptr, QStringLiteral("DrawHardwareSpecs: BMP is NIL"));
    TCanvas& c = BMP->Canvas();
    c.Font = Font;
    // Every row shares this x. A bitmap narrower than Distance gives a negative x.
    const int x = BMP->Width() - Distance;
    // The bitmap is switched to 24 bits before any row is drawn.
    if (BMP->PixelFormat() != pf24bit) BMP->SetPixelFormat(pf24bit);
    const int pitch = RowPitch(c);
    for (int i = 0; i < lines.size(); ++i) {
        const int y = kFirstRow + pitch * i;
        // E.g. on a 200-pixel-high bitmap with pitch 20, the rows at 80..180 are drawn (6 lines)
        // and the rest are dropped.
        if (y >= BMP->Height()) break;  // the rest lies below the picture
        // With DropShadow each line goes through the soft-shadow routine with clWhite passed as
        // its colour. Otherwise a clear brush keeps TextOut from painting a background box.
        if (DropShadow)
            DrawTextShadow3DSoft(&c, lines[i], x, y, clWhite);
        else {
            c.Brush.Style = bsClear;
            c.TextOut(x, y, lines[i]);
        }
    }
}

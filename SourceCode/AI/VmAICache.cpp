/*
 * Keeps finished border extensions as PNG files in one folder with a JSON index listing them.
 * Construction creates the folder, reads the index and drops entries whose file is gone. Every
 * public change works on the in-memory list under the recursive lock and then rewrites the whole
 * index. Add writes the PNG through a save file, then evicts entries oldest-first by Created until
 * the summed file sizes fit MaxSizeMB, and the destructor saves the index once more.
 */
#include "VmAICache.h"

#include "Platform/Errors.h"
#include "Platform/ShellFolders.h"
#include "QuillCore/EncodeCRC.h"
#include "QuillCore/IO.h"
#include "QuillCore/JsonWriter.h"
#include "VmLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>

#include <cmath>

namespace {

// An index larger than this is not ours (hundreds of entries are expected).
constexpr qint64 kMaxIndexSize = 64 * 1024 * 1024;
constexpr int kPngQuality = 70; // Qt's PNG quality, a fast zlib level: a UHD result in about 0.6 s
using Guard = std::lock_guard<std::recursive_mutex>;

bool IntegralIn(const QJsonValue& v, double lo, double hi)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    // Example: 1920.0 passes, 1920.5 and NaN fail, and 0 fails when lo is 1.
    return std::isfinite(d) && d == std::floor(d) && d >= lo && d <= hi;
}

} // namespace

QString TVmAICache::DefaultFolder()
{
    QString base = UserCacheFolder();
    // When the user cache folder is empty, the Windows application-data folder is used instead.
    if (base.isEmpty())
        base = ShellFolderPath(CSIDL_APPDATA);
    return base + QStringLiteral("/Velora/AI_Cache/");
}

TVmAICache::TVmAICache() : TVmAICache(DefaultFolder())
{
}

TVmAICache::TVmAICache(const QString& Folder)
{
    // Every file path is built as FCacheDir plus a name, so the trailing slash is needed.
    FCacheDir = Folder.endsWith(QLatin1Char('/')) ? Folder : Folder + QLatin1Char('/');
    Init();
}

void TVmAICache::Init()
{
    // The folder is created before the index is read, and missing files are purged only after the
    // entries are loaded.
    QDir().mkpath(FCacheDir);
    LoadIndex();
    PurgeMissingFiles();
}

TVmAICache::~TVmAICache()
{
    try {
        // A save failure of the Exception type is logged instead of leaving the destructor.
        SaveIndex();
    } catch (const Exception& e) {
        EngineLogWarn(QStringLiteral("AI cache: the index could not be saved: ") + e.Message());
    }
}

quint32 TVmAICache::PathCrc(const QString& SourcePath)
{
    const QByteArray utf8 = SourcePath.toUtf8();
    return Crc32Update(0, utf8.constData(), utf8.size());
}

bool TVmAICache::IsCacheFileName(const QString& Name)
{
    // Eight upper-case hex digits, sizes of one to six digits and an optional numeric suffix. A
    // name containing a folder separator or ".." never matches.
    static const QRegularExpression re(QStringLiteral("^[0-9A-F]{8}_[0-9]{1,6}x[0-9]{1,6}(_[0-9]{1,6})?\\.png$"));
    return re.match(Name).hasMatch();
}

QList<TAICacheEntry> TVmAICache::ParseIndex(const QByteArray& Json, QStringList* Warnings)
{
    QList<TAICacheEntry> out;
    // A blank or whitespace-only index yields an empty list without a warning.
    if (Json.trimmed().isEmpty())
        return out;
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(Json, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        if (Warnings)
            Warnings->append(QStringLiteral("AI cache: the index is damaged; the cache starts empty"));
        return out;
    }
    const QJsonValue entries = doc.object().value(QStringLiteral("entries"));
    if (!entries.isArray()) {
        if (Warnings)
            Warnings->append(QStringLiteral("AI cache: the index has no entries array; the cache starts empty"));
        return out;
    }
    const QJsonArray arr = entries.toArray();
    for (qsizetype i = 0; i < arr.size(); ++i) {
        // Array elements that are not objects are dropped without a warning.
        if (!arr[i].isObject())
            continue;
        const QJsonObject o = arr[i].toObject();
        QString problem;
        const QJsonValue src = o.value(QStringLiteral("source")), w = o.value(QStringLiteral("w")),
                         h = o.value(QStringLiteral("h")), file = o.value(QStringLiteral("file")),
                         created = o.value(QStringLiteral("created")), size = o.value(QStringLiteral("size"));
        // The checks run in order and the first failure is the one reported. "size" accepts -1,
        // the marker for an unreadable file.
        if (!src.isString() || src.toString().isEmpty())
            problem = QStringLiteral("\"source\" is missing or not a text");
        else if (!IntegralIn(w, 1, 1000000) || !IntegralIn(h, 1, 1000000))
            problem = QStringLiteral("\"w\" or \"h\" is missing or not a positive integer");
        else if (!file.isString())
            problem = QStringLiteral("\"file\" is missing or not a text");
        else if (!IsCacheFileName(file.toString()))
            problem = QStringLiteral("\"file\" is not a cache file name");
        else if (!created.isDouble() || !std::isfinite(created.toDouble()))
            problem = QStringLiteral("\"created\" is missing or not a number");
        else if (!IntegralIn(size, -1, 9.0e15))
            problem = QStringLiteral("\"size\" is missing or not an integer");
        TAICacheEntry e;
        if (problem.isEmpty()) {
            e.SourcePath = src.toString();
            e.TargetW = int(w.toDouble());
            e.TargetH = int(h.toDouble());
            e.CacheFile = file.toString();
            e.Created = created.toDouble();
            e.FileSize = qint64(size.toDouble());
            // Duplicates are checked only against entries already accepted, so the first
            // occurrence in the file wins and later ones are skipped.
            for (const TAICacheEntry& x : out) {
                if (x.SourcePath == e.SourcePath && x.TargetW == e.TargetW && x.TargetH == e.TargetH)
                    problem = QStringLiteral("a second entry of the same picture and size");
                else if (x.CacheFile == e.CacheFile)
                    problem = QStringLiteral("a second entry of the same file");
            }
        }
        if (!problem.isEmpty()) {
            if (Warnings)
                Warnings->append(QStringLiteral("AI cache: skipping corrupt index entry \u2014 ") + problem);
            continue;
        }
        out.append(e);
    }
    return out;
}

QByteArray TVmAICache::BuildIndex(const QList<TAICacheEntry>& Entries)
{
    TJsonWriter w;
    w.BeginObject().Key("entries").BeginArray();
    for (const TAICacheEntry& e : Entries) {
        w.BeginObject()
            .Key("source").String(e.SourcePath)
            .Key("w").Int(e.TargetW)
            .Key("h").Int(e.TargetH)
            .Key("file").String(e.CacheFile)
            .Key("created").Double(e.Created, 15)
            .Key("size").Int(e.FileSize)
            .EndObject();
    }
    w.EndArray().EndObject();
    return w.Text();
}

void TVmAICache::LoadIndex()
{
    // The list is cleared first, so every early return below leaves an empty cache.
    FEntries.clear();
    QFile f(IndexFileName());
    if (!f.exists())
        return;
    if (!f.open(QIODevice::ReadOnly)) {
        EngineLogWarn(QStringLiteral("AI cache: the index cannot be read (") + f.errorString()
                      + QStringLiteral("); the cache starts empty"));
        return;
    }
    // An oversized index is rejected before any byte is read.
    if (f.size() > kMaxIndexSize) {
        EngineLogWarn(QStringLiteral("AI cache: the index is too large; the cache starts empty"));
        return;
    }
    const QByteArray data = f.read(kMaxIndexSize);
    QStringList warnings;
    FEntries = ParseIndex(data, &warnings);
    for (const QString& w : warnings)
        EngineLogWarn(w);
}

void TVmAICache::SaveIndex()
{
    QDir().mkpath(FCacheDir);
    // QSaveFile writes to a temporary file and replaces the index only on commit, so a failed save
    // leaves the previous index intact.
    QSaveFile f(IndexFileName());
    if (!f.open(QIODevice::WriteOnly))
        throw EFCreateError(QStringLiteral("AI cache: cannot write the index ") + IndexFileName() + QStringLiteral(": ")
                            + f.errorString());
    f.write(BuildIndex(FEntries));
    if (!f.commit())
        throw EWriteError(QStringLiteral("AI cache: cannot write the index ") + IndexFileName() + QStringLiteral(": ")
                          + f.errorString());
}

void TVmAICache::PurgeMissingFiles()
{
    bool removed = false;
    // Walking backwards keeps removeAt from shifting entries that are still unvisited.
    for (qsizetype i = FEntries.size() - 1; i >= 0; --i) {
        if (!QFileInfo::exists(FCacheDir + FEntries[i].CacheFile)) {
            FEntries.removeAt(i);
            removed = true;
        }
    }
    // The index is rewritten only when something was dropped, and a failure is logged, not raised.
    if (removed) {
        try {
            SaveIndex();
        } catch (const Exception& e) {
            EngineLogWarn(e.Message());
        }
    }
}

int TVmAICache::FindEntry(const QString& SourcePath, int W, int H) const
{
    for (qsizetype i = 0; i < FEntries.size(); ++i) {
        const TAICacheEntry& e = FEntries[i];
        if (e.TargetW == W && e.TargetH == H && e.SourcePath == SourcePath)
            return int(i);
    }
    return -1;
}

QString TVmAICache::NewCacheFileName(const QString& SourcePath, int W, int H) const
{
    // The CRC is zero-padded to eight upper-case hex digits to match IsCacheFileName. Example:
    // 0x1A2B3C4D at 1920x1080 gives "1A2B3C4D_1920x1080.png".
    const QString crc = QStringLiteral("%1").arg(PathCrc(SourcePath), 8, 16, QLatin1Char('0')).toUpper();
    const QString stem = crc + QLatin1Char('_') + QString::number(W) + QLatin1Char('x') + QString::number(H);
    auto used = [this](const QString& name) {
        for (const TAICacheEntry& e : FEntries)
            if (e.CacheFile == name)
                return true;
        return false;
    };
    QString name = stem + QStringLiteral(".png");
    // Suffixes "_1", "_2" and so on are tried until a name is free. Only names listed in the index
    // count as used, not files on disk.
    for (int n = 1; used(name); ++n)
        name = stem + QLatin1Char('_') + QString::number(n) + QStringLiteral(".png");
    return name;
}

void TVmAICache::DeleteEntryFile(const TAICacheEntry& E) const
{
    // Only plain names of our form are ever deleted, inside our folder.
    if (IsCacheFileName(E.CacheFile))
        TryDeleteFile(FCacheDir + E.CacheFile);
}

QString TVmAICache::TryGet(const QString& SourcePath, int TargetW, int TargetH)
{
    Guard g(FLock);
    const int i = FindEntry(SourcePath, TargetW, TargetH);
    if (i < 0)
        return {};
    const QString path = FCacheDir + FEntries[i].CacheFile;
    if (QFileInfo::exists(path))
        return path;
    // A stale entry is dropped and the index saved at once; SaveIndex can raise out of TryGet
    // here.
    FEntries.removeAt(i);
    SaveIndex();
    return {};
}

void TVmAICache::Add(const QString& SourcePath, int TargetW, int TargetH, const TBitmap* ResultBmp)
{
    Assert(ResultBmp != nullptr, QStringLiteral("TVmAICache.Add: ResultBmp cannot be nil"));
    Guard g(FLock);
    const int old = FindEntry(SourcePath, TargetW, TargetH);
    if (old >= 0) {
        // The old file and entry go before the new one is written, so a failed write leaves no
        // entry for this key.
        DeleteEntryFile(FEntries[old]);
        FEntries.removeAt(old);
    }
    TAICacheEntry e;
    e.SourcePath = SourcePath;
    e.TargetW = TargetW;
    e.TargetH = TargetH;
    e.CacheFile = NewCacheFileName(SourcePath, TargetW, TargetH);
    e.Created = Now();

    QDir().mkpath(FCacheDir);
    const QString path = FCacheDir + e.CacheFile;
    {
        QSaveFile f(path);
        bool ok = f.open(QIODevice::WriteOnly);
        if (ok) {
            QImageWriter w(&f, "png");
            w.setQuality(kPngQuality);
            const QImage& img = ResultBmp->Image();
            // An image with an alpha channel is converted to RGB32, so the PNG holds no
            // transparency. Commit runs only when the write succeeded, so no partial PNG is left
            // under the final name.
            ok = w.write(img.hasAlphaChannel() ? img.convertToFormat(QImage::Format_RGB32) : img) && f.commit();
        }
        if (!ok)
            throw EFCreateError(QStringLiteral("AI cache: cannot write ") + path + QStringLiteral(": ") + f.errorString());
    }
    e.FileSize = GetFileSizeSafe(path);
    FEntries.append(e);
    // Created is Now(), so the new entry is normally evicted last. If it alone exceeds the limit,
    // for example 600 MiB against 500, the loop empties the list including the new entry.
    while (TotalSizeMB() > FMaxSizeMB && !FEntries.isEmpty())
        EvictOldest();
    SaveIndex();
}

void TVmAICache::EvictOldest()
{
    if (FEntries.isEmpty())
        return;
    qsizetype oldest = 0;
    // The smallest Created wins; on a tie the earliest entry in the list is evicted.
    for (qsizetype i = 1; i < FEntries.size(); ++i)
        if (FEntries[i].Created < FEntries[oldest].Created)
            oldest = i;
    DeleteEntryFile(FEntries[oldest]);
    FEntries.removeAt(oldest);
}

void TVmAICache::Remove(const QString& SourcePath)
{
    Guard g(FLock);
    for (qsizetype i = FEntries.size() - 1; i >= 0; --i) {
        if (FEntries[i].SourcePath == SourcePath) {
            DeleteEntryFile(FEntries[i]);
            FEntries.removeAt(i);
        }
    }
    // The index is saved even when no entry matched.
    SaveIndex();
}

void TVmAICache::Clear()
{
    Guard g(FLock);
    for (const TAICacheEntry& e : FEntries)
        DeleteEntryFile(e);
    FEntries.clear();
    SaveIndex();
}

double TVmAICache::TotalSizeMB() const
{
    qint64 sum = 0;
    for (const TAICacheEntry& e : FEntries)
        sum += e.FileSize;
    // Bytes are converted to MiB; for example, 524288000 bytes gives 500.0.
    return double(sum) / 1048576.0;
}

double TVmAICache::GetTotalSizeMB()
{
    Guard g(FLock);
    return TotalSizeMB();
}

int TVmAICache::MaxSizeMB()
{
    Guard g(FLock);
    return FMaxSizeMB;
}

void TVmAICache::SetMaxSizeMB(int Value)
{
    Guard g(FLock);
    // The new limit is applied at the next Add, not immediately.
    FMaxSizeMB = Value;
}

QList<TAICacheEntry> TVmAICache::Entries()
{
    Guard g(FLock);
    // A copy is returned so callers can read it without holding the lock.
    return FEntries;
}

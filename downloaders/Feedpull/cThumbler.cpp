/*
 * Fetches a blog page, reads the picture address from its twitter:image meta tag and streams that
 * picture into a folder. A list of saved names is kept so repeats are skipped. DownloadImage
 * drives up to Attempts tries. Each try uses GetImageURL for the page, PictureName for a
 * larger-size address and a plain file name, IsDuplicate for the list and DownloadUrlToFile for
 * the write through TPictureFile. The list is read in the constructor and written after each
 * success and on destruction. The caller's Cancelled, TimeoutMs and DeadlineMs apply to every
 * request.
 */
#include "cThumbler.h"

#include "BrixTPU.h"
#include "SiteLog.h"
#include "cHtml.h"
#include "cInetDownload.h"
#include "cInternet.h"

#include "Platform/CheckedSave.h"
#include "Platform/CodePage.h"
#include "QuillCore/IO.h"
#include "QuillCore/ShownUrl.h"
#include "QuillVcl/Graph/Loader/PictureFile.h"
#include "QuillVcl/Common/IO.h"
#include "QuillVcl/Visual/ListBox.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>
#include <QFileInfo>

namespace {

Brix::RFetchOptions FeedpullOptions(int TimeoutMs, int DeadlineMs = 0, const std::function<bool()>& Cancelled = {})
{
    Brix::RFetchOptions o;
    o.Headers = Brix::THeaderSet::Feedpull;
    o.TimeoutMs = TimeoutMs;
    o.DeadlineMs = DeadlineMs;
    o.Cancelled = Cancelled;
    // Sets the default 64 MiB body limit, which DownloadUrlToFile replaces with its own MaxBytes.
    o.MaxSize = qint64(64) * 1024 * 1024;
    return o;
}

}  // namespace

bool DownloadUrlToFile(const QString& URL, const QString& Referer, const QString& FileName, bool ForceFolder, int TimeoutMs,
                       int DeadlineMs, const std::function<bool()>& Cancelled, QString* Error, qint64 MaxBytes,
                       bool FromPublicAnswer)
{
    // Records the reason when the caller asked for one, and always returns false.
    auto fail = [Error](const QString& Why) {
        if (Error)
            *Error = Why;
        return false;
    };
    const auto cannotWrite = [&](const QString& Reason) {
        fail(QStringLiteral("Cannot write to ") + FileName + QStringLiteral(": ") + Reason);
        const QString text = QStringLiteral("Cannot write to \r\n") + FileName
                             + QStringLiteral("\r\n\r\nPlease make sure your antivirus is not blocking the program. Please "
                                              "contact us if you think this is unrelated to your antivirus.\r\n\r\n")
                             + Reason;
        // A message box opens directly only on the GUI thread or without an application; from a
        // worker it is queued to the main thread.
        if (!qApp || QThread::currentThread() == qApp->thread())
            Brix::MessageError(text);
        else
            QMetaObject::invokeMethod(qApp, [text] { Brix::MessageError(text); }, Qt::QueuedConnection);
        return false;
    };
    if (!Brix::IsHttp(URL))
        return fail(QStringLiteral("Not an http or https address"));
    const QString folder = QFileInfo(FileName).absolutePath();
    // With ForceFolder the folder is created first; otherwise it must already exist.
    if (ForceFolder && !TryForceDirectories(folder))
        return fail(QStringLiteral("Cannot create folder: ") + folder);
    if (!QFileInfo(folder).isDir())
        return cannotWrite(QStringLiteral("No such folder"));
    // The picture streams to the disk; memory holds a block at a time.
    TPictureFile file(FileName, MaxBytes);
    Brix::RFetchOptions o = FeedpullOptions(TimeoutMs, DeadlineMs, Cancelled);
    o.MaxSize = MaxBytes;
    o.FromPublicAnswer = FromPublicAnswer;
    // Each received block goes straight to the file, so memory holds one block at a time.
    o.BodySink = [&file](const char* Data, qint64 Size) { return file.Write(Data, Size); };
    const Brix::RFetchResult r = Brix::HttpFetch(URL, Referer, o);
    // A disk write failure is reported before the fetch's own result is considered.
    if (file.WriteFailed())
        return cannotWrite(file.Why());
    if (!r.Ok)
        return fail(file.TooLarge() ? QStringLiteral("The picture is larger than %1 bytes").arg(MaxBytes) : r.Error);
    // A failed commit is sorted by cause: a disk problem, the size budget, or content that is not
    // a picture.
    if (!file.Commit())
        return file.WriteFailed() ? cannotWrite(file.Why())
               : file.OverBudget() ? fail(QStringLiteral("The picture is too large: ") + file.Why())
                                   : fail(QStringLiteral("The answer is no picture: ") + file.Why());
    return true;
}

TThumbler::TThumbler(const QString& aPageURL, const QString& aSaveToFolder, ISiteLog* Log)
    : FPageURL(aPageURL), FSaveToFolder(EnsureTrailingDelimiter(aSaveToFolder)), FLog(Log)
{
    ForceDirectoriesMsg(FSaveToFolder);
    QStringList lines;
    // Reloads the names saved in earlier runs, skipping blank lines.
    if (ReadTextLines(FSaveToFolder + QLatin1String(ListFileName), lines))
        for (const QString& line : lines)
            if (!line.isEmpty())
                FDownloaded << line;
}

TThumbler::~TThumbler() { SaveDownloaded(); }

bool TThumbler::SaveDownloaded() const
{
    QString text;
    for (const QString& name : FDownloaded)
        text += name + QStringLiteral("\r\n");
    const QString file = FSaveToFolder + QLatin1String(ListFileName);
    QString reason;
    if (SaveFileChecked(file, text.toUtf8(), &reason))
        return true;
    if (FLog)
        FLog->AddError(QStringLiteral("Cannot save ") + file + QStringLiteral(": ") + reason);
    return false;
}

QString TThumbler::GetImageURL()
{
    if (FPageURL.trimmed().isEmpty()) {
        FLastError = QStringLiteral("No address");
        return {};
    }
    // The page is fetched with its own address as the referer.
    const Brix::RFetchResult r = Brix::HttpFetch(FPageURL, FPageURL, FeedpullOptions(TimeoutMs, DeadlineMs, Cancelled));
    if (!r.Ok) {
        FLastError = r.Error;
        return {};
    }
    // Records whether the page came from a public address, which is passed on to the picture
    // request.
    FImgFromPublic = r.FromPublicAddress;
    const QString text = Brix::PageText(r.Data, r.Charset);
    // Matches only the tag written exactly this way, with this case and quoting. The content
    // attribute is read from that point on.
    const qsizetype at = text.indexOf(QLatin1String("<meta name=\"twitter:image\" content=\""));
    const QString url = at < 0 ? QString() : Brix::ExtractAttributeValue(text.mid(at), QStringLiteral("content")).trimmed();
    if (url.isEmpty())
        FLastError = QStringLiteral("No picture in the page");
    return url;
}

bool TThumbler::IsDuplicate(const QString& FileName) const
{
    for (const QString& line : FDownloaded)
        if (line.compare(FileName, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString TThumbler::PictureName(const QString& URL, QString& BigURL)
{
    BigURL = URL;
    const QString file = Brix::UrlNameFile(URL);
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot < 0 ? QString() : file.mid(dot);
    // For example, .../abc_500.jpg becomes .../abc_1280.jpg. An address without an extension is
    // left unchanged.
    if (!ext.isEmpty())
        BigURL.replace(QStringLiteral("_500") + ext, QStringLiteral("_1280") + ext, Qt::CaseInsensitive);
    const QString big = Brix::UrlNameFile(BigURL);
    const qsizetype bigDot = big.lastIndexOf(QLatin1Char('.'));
    // The name is the larger address's stem plus the original extension, so pic_500.png gives
    // pic_1280.png.
    QString name = (bigDot < 0 ? big : big.left(bigDot)) + ext;
    // One plain file name: no folders, no control characters, not "." or
    // "..", not hidden, not the list itself.
    for (QChar& c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 32 || c.unicode() == 127)
            c = QLatin1Char('_');
    name = name.trimmed();
    // Rejects empty names, names with a leading dot, names over 255 UTF-8 bytes and the list's own
    // name by returning empty.
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.toUtf8().size() > 255
        || name.compare(QLatin1String(ListFileName), Qt::CaseInsensitive) == 0)
        return {};
    return name;
}

QString TThumbler::DownloadImage()
{
    FLastError.clear();
    FImgURL.clear();
    if (FPageURL.trimmed().isEmpty()) {
        FLastError = QStringLiteral("No address");
        return {};
    }
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        // Cancellation is checked between attempts; requests in progress see it through their own
        // options.
        if (Cancelled && Cancelled())
            return {};
        FImgURL = GetImageURL();
        if (FImgURL.isEmpty()) {
            FLog->AddError(QStringLiteral("Cannot get webpage: ") + ShownUrl(FPageURL) + QStringLiteral(" (") + FLastError
                           + QLatin1Char(')'));
            continue;
        }
        QString big;
        const QString name = PictureName(FImgURL, big);
        FImgURL = big;
        FLog->AddVerb(ShownUrl(FImgURL));
        // The tag is outside data: only web addresses and safe names.
        if (!Brix::IsHttp(FImgURL) || name.isEmpty()) {
            FLastError = QStringLiteral("The page names no usable picture address");
            FLog->AddError(QStringLiteral("Cannot download ") + ShownUrl(FImgURL) + QStringLiteral(" (") + FLastError + QLatin1Char(')'));
            continue;
        }
        // A repeat counts as a used attempt. If every attempt finds one, the error says only saved
        // pictures came back.
        if (IsDuplicate(name)) {
            FLastError = QStringLiteral("Only pictures saved before");
            FLog->AddVerb(QStringLiteral("Duplicate avoided: ") + name);
            continue;
        }
        QString why;
        if (DownloadUrlToFile(FImgURL, FPageURL, FSaveToFolder + name, false, TimeoutMs, DeadlineMs, Cancelled, &why,
                              MaxPictureBytes, FImgFromPublic)) {
            // Named by its content: the address's extension may lie. Both
            // names are listed, so neither address is fetched again over it.
            const QString kept = QFileInfo(RenameByContent(FSaveToFolder + name)).fileName();
            FDownloaded << name;
            if (kept != name)
                FDownloaded << kept;
            SaveDownloaded();
            FLastError.clear();
            return kept;
        }
        FLastError = why;
        FLog->AddError(QStringLiteral("Cannot download ") + ShownUrl(FImgURL) + QStringLiteral(" (") + FLastError + QLatin1Char(')'));
    }
    // All attempts failed or were skipped; FLastError holds the reason from the last one.
    return {};
}

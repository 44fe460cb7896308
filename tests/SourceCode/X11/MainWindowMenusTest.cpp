// The main window's drops, menus, simplified interface, sibling tools,
// categories and the playlist settings page in the running program, each
// case in a child process of its own (temporary home, recording shell and
// dialogs) against the shared test X server.
#include "FormPlaylist.h"
#include "FormPlaylistActions.h"
#include "FormSettings.h"
#include "FormSettingsPlst.h"
#include "MainForm.h"
#include "ProgramRun.h"
#include "VmPlayList.h"
#include "QuillCore/IO.h"
#include "QuillVcl/Visual/Memo.h"
#include "QuillVcl/Visual/PathEdit.h"
#include "QuillVcl/Visual/SpinEdit.h"
#include "Platform/MainThread.h"
#include "Vcl/Imaging/DecodeBudget.h"
#include "support/EnvGuard.h"
#include "support/HostileServer.h"
#include "support/InsideABox.h"
#include "support/LocalHttpServer.h"
#include "support/RecordingDialogs.h"
#include "support/ServiceSwap.h"
#include "support/TestPictures.h"
#include "support/WaitUntil.h"
#include "Platform/LongWorkPool.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QDropEvent>
#include <QEnterEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QSemaphore>
#include <QThreadPool>
#include <QTabWidget>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

using namespace ProgramRun;

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Name of the environment variable that marks a process as a scenario child. Both the registration
// below and the fixture's constructor pass this constant, so the two sides always agree.
constexpr const char* kChildVar = "VELORA_MAINMENUS_CHILD";

// The settings' hot keys stay off: the shared X server is every test's.
const QByteArray kNoHotKeys =
    "[frmSettings]\nchkHotNextW=0\nchkHotHideIco=0\nchkHotTskBr=0\nchkHotPanic=0\nchkHotRestore=0\n";

// The RecordingDialogs singleton. Scenarios clear its Boxes before a step and count them after it,
// so message boxes are recorded and checked rather than shown.
RecordingDialogs& Dlg() { return RecordingDialogs::Instance(); }

// Counts recorded boxes whose text contains Text, so one box that holds the phrase twice still
// counts once. After Dlg().Clear() the result is 0 until a new box is recorded. For example, one
// drop warning that holds "Invalid drag and drop operation." gives 1 for that phrase.
int BoxesWith(const QString& Text)
{
    int n = 0;
    for (const MessageBoxRequest& b : Dlg().Boxes) n += b.Text.contains(Text) ? 1 : 0;
    return n;
}

// The in-memory log as one text. It serves as detail in failure messages, and several web-drop
// waits poll it for a line.
QString LogText() { return AppData->RamLog->GetAsText(); }

// The playlist window's grid. Each check on the playlist's contents goes through it.
TPlayList* Grid() { return frmPlaylist->PlayList; }

// The playlist entries in grid order: an online entry by its URL, a local one by its path. This
// lets one expected list mix dropped links and files.
QStringList Items()
{
    QStringList out;
    TWallpaperList* list = Grid()->Wallpapers();
    for (int i = 0; i < list->Count(); ++i)
        out << (list->Items(i)->IsOnline() ? list->Items(i)->FileURL() : list->Items(i)->FilePath());
    return out;
}

// A drag over the main window, then the drop, as the platform sends them.
// No box shows while the drop event is handled (the source waits for its
// end); the drop's work runs from the event loop after it.
void Drop(QMimeData* Data, Qt::KeyboardModifiers Modifiers = Qt::NoModifier)
{
    // The enter event goes first, because the window takes a drop only after accepting the enter.
    // If it is refused, the offered formats joined by spaces show what was on offer.
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, Data, Qt::LeftButton, Modifiers);
    QApplication::sendEvent(frmVelora, &enter);
    EXPECT_TRUE(enter.isAccepted()) << Data->formats().join(QLatin1Char(' ')).toStdString();
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, Data, Qt::LeftButton, Modifiers);
    // Box count before the drop, so a box opened while the synchronous sendEvent runs shows up as
    // a difference.
    const qsizetype boxes = Dlg().Boxes.size();
    QApplication::sendEvent(frmVelora, &drop);
    EXPECT_EQ(Dlg().Boxes.size(), boxes) << "a box inside the drop event";
    // Drop owns Data and deletes it once the drop event has returned. This happens before the work
    // the drop queued runs in processEvents below.
    delete Data;
    // Runs the queued drop work, so local drops are complete when Drop returns. Network drops
    // finish later, and the scenarios wait for them with WaitUntil.
    QCoreApplication::processEvents();
}

QMimeData* UrlData(const QStringList& Targets)
{
    auto* d = new QMimeData;
    QList<QUrl> urls;
    for (const QString& t : Targets) urls << (t.startsWith(QLatin1Char('/')) ? QUrl::fromLocalFile(t) : QUrl(t));
    d->setUrls(urls);
    return d;
}

// A fake program file beside the program (or in Folder).
QString FakeProgram(const QString& Name, const QString& Folder = TAppDataCore::AppFolder())
{
    // Name is appended directly, so Folder must end with a separator. The missing-tool check below
    // builds its expected path from AppFolder() the same way.
    const QString path = Folder + Name;
    // QFile::copy does not overwrite an existing file, so a copy left by an earlier step is
    // removed first.
    QFile::remove(path);
    EXPECT_TRUE(QFile::copy(QStringLiteral("/bin/true"), path));
    return path;
}

// Runs Check inside the started program. It writes the ini, registers both settings windows, and
// starts with no arguments. Then, on the program's side, it empties the playlist and the dialog
// record, so each Check starts from an empty grid and no boxes.
void StartWithPages(const std::function<void()>& Check, const QByteArray& Ini = {})
{
    // A case's extra ini text is appended after the [frmSettings] section. The playlist page case
    // uses this to add a [frmSettingsPlst] section.
    MakeIni(kNoHotKeys + Ini);
    RegisterSettingsWindow();
    RegisterPlaylistSettingsWindow();
    Run({}, [&] {
        // Emptied inside Run, so whatever the grid holds once the program has started does not
        // leak into a scenario's expectations.
        Grid()->Wallpapers()->Clear();
        Dlg().Clear();
        Check();
    });
}

// Maps each scenario name to the body its child process runs. The map is a function-local static,
// built on the first call and shared by every later lookup.
const ChildScenarioMap& Scenarios()
{
    static const ChildScenarioMap s = {
        {"LocalDrops", [] {
             // Local drops. The pictures made here lie under HOME/pics, as the folder path and
             // MakePicture's relative names show.
             StartWithPages([] {
                 // The trailing slash matters: the dropped URL names the folder itself, not a file
                 // in it.
                 const QString folder = Env("HOME") + QStringLiteral("/pics/folder/");
                 const QString inA = MakePicture(QStringLiteral("folder/a.jpg"), Qt::red);
                 const QString inB = MakePicture(QStringLiteral("folder/b.jpg"), Qt::green);
                 const QString c = MakePicture(QStringLiteral("c.jpg"), Qt::blue);
                 const QString d = MakePicture(QStringLiteral("d.jpg"), Qt::yellow);
                 // A folder, then files: in the order they came.
                 Drop(UrlData({folder, c, d}));
                 // The folder's pictures take the folder's place, before c and d, in the order the
                 // targets were dropped.
                 EXPECT_EQ(Items(), (QStringList{inA, inB, c, d})) << LogText().toStdString();
                 // Files, then a folder.
                 Grid()->Wallpapers()->Clear();
                 Drop(UrlData({d, folder}));
                 // Reversed targets give reversed groups: d first, then the folder's a and b.
                 EXPECT_EQ(Items(), (QStringList{d, inA, inB}));
                 // Many files of one folder (its listing read once), with a folder
                 // named like a picture and a link to a folder among them.
                 Grid()->Wallpapers()->Clear();
                 // Second folder, used to drop 80 sibling files at once, together with a folder
                 // named like a picture and a symbolic link.
                 const QString many = Env("HOME") + QStringLiteral("/pics/many/");
                 const QString first = MakePicture(QStringLiteral("many/p00.jpg"), Qt::gray);
                 const QString inside = MakePicture(QStringLiteral("many/holiday.jpg/in.jpg"), Qt::cyan);
                 // "linked" is a symbolic link inside many that points at the first folder. The
                 // expectation below lists its pictures under the link's path, not the target's.
                 ASSERT_TRUE(QFile::link(folder, many + QStringLiteral("linked")));
                 QStringList dropped{first}, expected{first};
                 // Makes p01 to p79 as copies of p00, so 80 pictures are dropped. With two-digit
                 // zero padding, i = 7 gives "p07.jpg".
                 for (int i = 1; i < 80; ++i) {
                     const QString p = many + QStringLiteral("p%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
                     ASSERT_TRUE(QFile::copy(first, p));
                     dropped << p;
                     expected << p;
                     // After p40 comes a folder whose name ends in .jpg. It is expected to expand
                     // to its inner picture in that same position, so a picture-like name does not
                     // stop a folder from being expanded.
                     if (i == 40) {
                         dropped << many + QStringLiteral("holiday.jpg");
                         expected << inside;
                     }
                 }
                 dropped << many + QStringLiteral("linked");
                 // The link comes last and expands to many/linked/a.jpg and many/linked/b.jpg, in
                 // that order.
                 expected << many + QStringLiteral("linked/a.jpg") << many + QStringLiteral("linked/b.jpg");
                 Drop(UrlData(dropped));
                 EXPECT_EQ(Items(), expected) << LogText().toStdString();
                 Grid()->Wallpapers()->Clear();
                 // Shift replaces the playlist.
                 Drop(UrlData({c}), Qt::ShiftModifier);
                 EXPECT_EQ(Items(), QStringList{c});
                 // Shift with nothing the playlist takes: the playlist and its file stay.
                 {
                     const QString kept = Env("HOME") + QStringLiteral("/lists/kept.Velora");
                     QDir().mkpath(QFileInfo(kept).path());
                     // c is still in the grid from the Shift drop, so the list becomes c, d, and
                     // the assertion below checks exactly that before the file is saved.
                     frmPlaylist->AddFiles(QStringList{d});
                     Grid()->SaveAs(kept);
                     const QStringList before = Items();
                     ASSERT_EQ(before, (QStringList{c, d}));
                     // Reads the saved playlist file, or gives an empty array when it cannot be
                     // opened. This lets each row compare the file's bytes with the saved copy.
                     auto fileBytes = [&] {
                         QFile f(kept);
                         return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
                     };
                     const QByteArray saved = fileBytes();
                     ASSERT_FALSE(saved.isEmpty());
                     // Autosave is on with no delay, so any change to the playlist would be
                     // written at once and show up as changed file bytes.
                     Grid()->AutoSave = true;
                     Grid()->AutoSaveDelayMs = 0;
                     const QString note = Env("HOME") + QStringLiteral("/pics/note.txt");
                     QFile txt(note);
                     ASSERT_TRUE(txt.open(QIODevice::WriteOnly));
                     // 40000 bytes of 'x', above the 15 KB floor the web scenario names for the
                     // playlist. Only the file's kind, not its size, can make the playlist refuse
                     // it.
                     txt.write(QByteArray(40000, 'x'));
                     txt.close();
                     struct {
                         const char* Case;
                         std::function<QMimeData*()> Data;
                     } rows[] = {
                         {"text", [] {
                              auto* m = new QMimeData;
                              m->setText(QStringLiteral("just some words"));
                              return m;
                          }},
                         {"a file that is no picture", [&] { return UrlData({note}); }},
                     };
                     for (const auto& r : rows) {
                         // Each row drops with Shift, which would replace the playlist if anything
                         // were taken.
                         Drop(r.Data(), Qt::ShiftModifier);
                         // Gives a zero-delay autosave time to write before the file's bytes are
                         // compared.
                         Pump(300);
                         EXPECT_EQ(Items(), before) << r.Case;
                         EXPECT_EQ(fileBytes(), saved) << r.Case;
                     }
                     // Restores autosave off and its 3000 ms delay. Switching to another playlist
                     // file next means later saves never touch kept.
                     Grid()->AutoSave = false;
                     Grid()->AutoSaveDelayMs = 3000;
                     Grid()->NewPlaylist(Env("HOME") + QStringLiteral("/lists/other.Velora"));
                 }
                 // A playlist with other files: loaded, and the warning.
                 const QString list = Env("HOME") + QStringLiteral("/lists/dropped.Velora");
                 QDir().mkpath(QFileInfo(list).path());
                 Grid()->Wallpapers()->Clear();
                 frmPlaylist->AddFiles(QStringList{inA, inB});
                 Grid()->SaveAs(list);
                 // Leaving for an empty, differently named playlist makes loading the dropped list
                 // visible as a change of FileName.
                 Grid()->NewPlaylist(Env("HOME") + QStringLiteral("/lists/other.Velora"));  // away from it
                 ASSERT_TRUE(Grid()->IsEmpty());
                 Dlg().Clear();
                 // A playlist file dropped together with a picture: the list is loaded, c is not
                 // added, and one warning names the list's path.
                 Drop(UrlData({list, c}));
                 EXPECT_EQ(Grid()->FileName(), list);
                 EXPECT_EQ(Items(), (QStringList{inA, inB}));
                 EXPECT_EQ(BoxesWith(QStringLiteral("Invalid drag and drop operation.")), 1);
                 EXPECT_EQ(BoxesWith(QStringLiteral("together with other files.\n\n") + list), 1);
                 // The message uses a line-break marker in its text; the recorded box must hold a
                 // real newline, not the marker's name.
                 EXPECT_EQ(BoxesWith(QStringLiteral("CRLF")), 0) << "the marker is a line break";
                 // Nothing that names a file or a link.
                 auto* odd = new QMimeData;
                 odd->setData(QStringLiteral("application/x-velora-unknown"), "x");
                 Drop(odd);
                 EXPECT_EQ(BoxesWith(QStringLiteral("Unsupported drag! Please report this.")), 1);
                 // The folder lock: the report, nothing added.
                 Grid()->LockOnFolder(folder);
                 const QStringList locked = Items();
                 Dlg().Clear();
                 Drop(UrlData({c, d}));
                 EXPECT_EQ(BoxesWith(QStringLiteral("'Lock on folder' mode")), 1);
                 EXPECT_EQ(Items(), locked);
             });
         }},
        {"WebDrops", [] {
             LocalHttpServer srv;
             const QByteArray png = NoisePngBytes(160, 120);
             // Served as octet-stream with no extension in the path, so the saved file's .png can
             // only come from the bytes themselves.
             srv.SetOk(QStringLiteral("/get/picture"), png, "application/octet-stream");
             // The page mixes a relative href and a root-relative img src with a query. Both are
             // expected as absolute URLs on this server.
             srv.SetHtml(QStringLiteral("/page"), "<html><a href=\"big.jpg\">x</a><img src=\"/thumbs/t.png?w=5\"></html>");
             srv.SetHtml(QStringLiteral("/bare"), "<html><p>no pictures</p></html>");
             srv.SetStatus(QStringLiteral("/gone"), 404);
             QList<QStringList> pages;
             QList<bool> fromPublic;   // of each page
             StartWithPages([&] {
                 // Replaces the add-URLs dialog with a recorder. Each entry is the source, then
                 // the page text, then the links, so mid(2) below picks out the links alone.
                 PlaylistDialogs().AddUrlsFromPage = [&](const QString& Source, const QString& Text, const QStringList& Links,
                                                         bool FromPublic) {
                     pages.append(QStringList{Source, Text} + Links);
                     fromPublic.append(FromPublic);
                 };
                 // Folder under the program's data directory where fetched and dragged pictures
                 // are saved; it ends in a separator, like the absolutePath check below.
                 const QString dragged = AppDataDir() + QStringLiteral("Dragged images/");
                 // A link that names a picture: the address itself.
                 Drop(UrlData({srv.Url(QStringLiteral("/remote/sky.jpg"))}));
                 EXPECT_EQ(Items(), QStringList{srv.Url(QStringLiteral("/remote/sky.jpg"))});
                 // Picture bytes behind a link without an extension: saved by their kind.
                 Drop(UrlData({srv.Url(QStringLiteral("/get/picture"))}));
                 // The fetch finishes after Drop returns, so the test waits for the second entry,
                 // up to the event time limit.
                 ASSERT_TRUE(WaitUntil([] { return Grid()->Count() == 2; }, kEventLimitMs)) << LogText().toStdString();
                 const QString saved = Items().last();
                 // Expected name: the download folder, the host with its dots escaped, a dash, six
                 // upper-case hex digits, then .png.
                 EXPECT_TRUE(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(dragged)
                                                + QStringLiteral("127\\.0\\.0\\.1-[0-9A-F]{6}\\.png$"))
                                 .match(saved)
                                 .hasMatch())
                     << saved.toStdString();
                 QFile f(saved);
                 ASSERT_TRUE(f.open(QIODevice::ReadOnly));
                 EXPECT_EQ(f.readAll(), png);
                 // A page: the add-URLs dialog with its links.
                 Drop(UrlData({srv.Url(QStringLiteral("/page"))}));
                 ASSERT_TRUE(WaitUntil([&] { return pages.size() == 1; }, kEventLimitMs)) << LogText().toStdString();
                 // href="big.jpg" resolves against /page to /big.jpg. The img's /thumbs/t.png?w=5
                 // keeps its query.
                 EXPECT_EQ(pages[0].mid(2), (QStringList{srv.Url(QStringLiteral("/big.jpg")), srv.Url(QStringLiteral("/thumbs/t.png?w=5"))}));
                 EXPECT_EQ(pages[0][0], srv.Url(QStringLiteral("/page")));
                 EXPECT_TRUE(pages[0][1].contains(QStringLiteral("<img src=")));
                 EXPECT_FALSE(fromPublic[0]) << "a page of a local address";
                 // A page without pictures: the address itself.
                 Drop(UrlData({srv.Url(QStringLiteral("/bare"))}));
                 ASSERT_TRUE(WaitUntil([&] { return pages.size() == 2; }, kEventLimitMs));
                 // A page with no picture links still opens the dialog, with the page's own
                 // address as its only link.
                 EXPECT_EQ(pages[1].mid(2), QStringList{srv.Url(QStringLiteral("/bare"))});
                 // 404: logged, nothing appended.
                 Drop(UrlData({srv.Url(QStringLiteral("/gone"))}));
                 // A 404 only logs "Cannot download: " and the URL. The wait polls the log because
                 // no entry appears.
                 ASSERT_TRUE(WaitUntil([&] { return LogText().contains(QStringLiteral("Cannot download: ") + srv.Url(QStringLiteral("/gone"))); },
                                       kEventLimitMs));
                 EXPECT_EQ(Grid()->Count(), 2);
                 // Another scheme is not fetched.
                 Drop(UrlData({QStringLiteral("ftp://127.0.0.1/x")}));
                 EXPECT_TRUE(LogText().contains(QStringLiteral("Cannot download: ftp://127.0.0.1/x")));
                 EXPECT_EQ(pages.size(), 2);
                 EXPECT_EQ(Grid()->Count(), 2);
                 // Bytes that start like a JPEG but hold none: not kept, the log says why.
                 {
                     LocalHttpServer::Response fake;
                     // The four leading bytes the block's comment describes, then 200000 spaces.
                     fake.Body = QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(200000, ' ');
                     srv.Set(QStringLiteral("/fake"), fake);
                     // Listing taken with hidden files, so a leftover temporary file from the
                     // refused download would change it.
                     const QStringList before = QDir(dragged).entryList(QDir::Files | QDir::Hidden);
                     Drop(UrlData({srv.Url(QStringLiteral("/fake"))}));
                     ASSERT_TRUE(WaitUntil([&] {
                         return LogText().contains(QStringLiteral("Cannot download: ") + srv.Url(QStringLiteral("/fake")) +
                                                   QStringLiteral(" - The answer is no picture: no picture size in its header"));
                     }, kEventLimitMs)) << LogText().toStdString();
                     EXPECT_EQ(Grid()->Count(), 2);
                     EXPECT_EQ(pages.size(), 2);
                     EXPECT_EQ(QDir(dragged).entryList(QDir::Files | QDir::Hidden), before);
                 }
                 // A photo page of the photo service: the picture it announces, through
                 // the fetcher (the service's addresses reach this server as a proxy).
                 {
                     // EnvGuard restores the environment when the block ends. Meanwhile http_proxy
                     // routes the photo service's host names to the local server.
                     EnvGuard env;
                     env.Set("http_proxy", srv.BaseUrl().toUtf8());
                     const QString photoPage = QStringLiteral("http://unsplash.com/photos/sea-at-dawn");
                     const QString photo = QStringLiteral("http://images.unsplash.com/photo-1.jpg");
                     // The page's og:image content carries an HTML-escaped query. The server still
                     // sees a single hit on the photo address below.
                     srv.SetHtml(photoPage, "<html><meta data-react-helmet=\"true\" property=\"og:image\" "
                                            "content=\"http://images.unsplash.com/photo-1.jpg?ixid=3&amp;w=1\"></html>");
                     srv.SetOk(photo, png, "image/jpeg");
                     Drop(UrlData({photoPage}));
                     ASSERT_TRUE(WaitUntil([] { return Grid()->Count() == 3; }, kEventLimitMs)) << LogText().toStdString();
                     const QString fetched = Items().last();
                     EXPECT_TRUE(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(dragged)
                                                    + QStringLiteral("unsplash\\.com-[0-9A-F]{6}\\.jpg$"))
                                     .match(fetched)
                                     .hasMatch())
                         << fetched.toStdString();
                     QFile pf(fetched);
                     ASSERT_TRUE(pf.open(QIODevice::ReadOnly));
                     EXPECT_EQ(pf.readAll(), png);
                     EXPECT_EQ(srv.Hits(photo), 1);
                     // Another host hears of the page's origin only.
                     EXPECT_EQ(srv.Requests().last().Header("Referer"), QByteArray("http://unsplash.com/"));
                     EXPECT_EQ(pages.size(), 2) << "no add-URLs dialog for a photo page";
                 }
                 EXPECT_EQ(Grid()->Count(), 3);

                 // Pictures dragged out of a browser: one JPEG each, inside the folder.
                 const QImage picture = GrainImage(640, 400, QColor(20, 120, 200));
                 const struct {
                     const char* Case;
                     QString Url;
                     QString Name;  // empty: only inside the folder
                 } rows[] = {
                     {"named after the link", srv.Url(QStringLiteral("/photos/cat.png?size=2")), "127.0.0.1-cat.jpg"},
                     {"the same name again: a free one", srv.Url(QStringLiteral("/other/cat.png")), "127.0.0.1-cat-2.jpg"},
                     {"climbing up", srv.Url(QStringLiteral("/..%2F..%2F..%2Fescape")), "127.0.0.1-.._.._.._escape.jpg"},
                     {"a 300-byte segment", srv.Url(QStringLiteral("/") + QString(300, QLatin1Char('s'))), ""},
                     {"a 300-byte segment again", srv.Url(QStringLiteral("/") + QString(300, QLatin1Char('s'))), ""},
                 };
                 QStringList kept;
                 for (const auto& r : rows) {
                     const int before = Grid()->Count();
                     auto* d = UrlData({r.Url});
                     // Both a URL and image data, as a browser offers them. The saved file is
                     // expected to be a JPEG made from the image, not a fetch of the URL.
                     d->setImageData(picture);
                     Drop(d);
                     // No limit is given, so WaitUntil's default applies.
                     ASSERT_TRUE(WaitUntil([&] { return Grid()->Count() == before + 1; }))
                         << r.Case << "\n" << LogText().toStdString();
                     EXPECT_FALSE(kept.contains(Items().last())) << r.Case << ": no picture overwritten";
                     kept << Items().last();
                     const QFileInfo fi(Items().last());
                     EXPECT_EQ(fi.absolutePath() + QLatin1Char('/'), dragged) << r.Case;
                     EXPECT_LE(fi.fileName().toUtf8().size(), 255) << r.Case;
                     if (!r.Name.isEmpty()) {
                         EXPECT_EQ(fi.fileName(), r.Name) << r.Case;
                     }
                     QFile jpg(fi.filePath());
                     ASSERT_TRUE(jpg.open(QIODevice::ReadOnly)) << r.Case;
                     EXPECT_TRUE(jpg.read(3) == QByteArray("\xFF\xD8\xFF", 3)) << r.Case << ": a JPEG";
                 }
                 // Nothing containing "escape" landed in the data directory itself, one level
                 // above the download folder.
                 EXPECT_EQ(QDir(AppDataDir()).entryList(QDir::Files).filter(QStringLiteral("escape")), QStringList());
                 // A picture the playlist refuses (below its 15 KB) does not stay in the folder.
                 {
                     const int before = Grid()->Count();
                     const QStringList files = QDir(dragged).entryList(QDir::Files);
                     // An 8 x 8 white picture, whose saved JPEG stays below the playlist's 15 KB
                     // floor.
                     QImage tiny(8, 8, QImage::Format_RGB32);
                     tiny.fill(Qt::white);
                     auto* d = UrlData({srv.Url(QStringLiteral("/photos/tiny.png"))});
                     d->setImageData(tiny);
                     Drop(d);
                     ASSERT_TRUE(WaitUntil([&] {
                         return LogText().contains(QStringLiteral("The dragged picture was not taken into the playlist"));
                     })) << LogText().toStdString();
                     EXPECT_EQ(Grid()->Count(), before);
                     EXPECT_EQ(QDir(dragged).entryList(QDir::Files), files);
                 }
                 {
                     // Another program's drop: the picture's own bytes, decoded by the
                     // loader off the window thread; bytes that are no picture keep nothing.
                     QByteArray png;
                     // This png shadows the outer one. It holds the grained picture encoded as PNG
                     // in memory.
                     QBuffer buf(&png);
                     ASSERT_TRUE(buf.open(QIODevice::WriteOnly) && picture.save(&buf, "PNG"));
                     const struct {
                         const char* Case;
                         QByteArray Bytes;
                         bool Kept;
                     } raws[] = {
                         {"PNG bytes", png, true},
                         {"no picture", QByteArray("<html>not a picture</html>"), false},
                     };
                     for (const auto& r : raws) {
                         const int before = Grid()->Count();
                         const QStringList files = QDir(dragged).entryList(QDir::Files);
                         // Error lines counted before the drop, so the no-picture row waits for a
                         // new one rather than an old one.
                         const qsizetype errors = LogText().count(QStringLiteral("Cannot save the dragged image"));
                         auto* d = UrlData({srv.Url(QStringLiteral("/raw/dog.png"))});
                         // Raw bytes under image/png with no image data set, as another program's
                         // drop offers them.
                         d->setData(QStringLiteral("image/png"), r.Bytes);
                         // Window-thread decode count before the drop. It must be unchanged
                         // afterwards, for both rows.
                         const int64_t decodes = WindowThreadDecodes();
                         Drop(d);
                         if (r.Kept) {
                             ASSERT_TRUE(WaitUntil([&] { return Grid()->Count() == before + 1; }))
                                 << r.Case << "\n" << LogText().toStdString();
                             // Named from the link's "dog.png" with the host in front and .jpg in
                             // place of .png; the decoded size must match the 640 x 400 source.
                             EXPECT_EQ(QFileInfo(Items().last()).fileName(), QStringLiteral("127.0.0.1-dog.jpg")) << r.Case;
                             EXPECT_EQ(QImage(Items().last()).size(), picture.size()) << r.Case;
                         } else {
                             ASSERT_TRUE(WaitUntil([&] {
                                 return LogText().count(QStringLiteral("Cannot save the dragged image")) > errors;
                             })) << r.Case << "\n" << LogText().toStdString();
                             EXPECT_EQ(Grid()->Count(), before) << r.Case;
                             EXPECT_EQ(QDir(dragged).entryList(QDir::Files), files) << r.Case;
                         }
                         EXPECT_EQ(WindowThreadDecodes(), decodes) << r.Case;
                         // No ".part-" file is left, hidden or not, after either outcome.
                         EXPECT_EQ(QDir(dragged).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".part-")),
                                   QStringList())
                             << r.Case;
                     }
                 }
                 {
                     // A 300 MB one-line page: its first megabytes are searched off the
                     // window thread, and the dialog gets a bounded part with a note.
                     LocalHttpServer::Response huge;
                     // A short img tag, then 300 MB of spaces with no line break, served as
                     // text/html.
                     huge.Body = "<html><img src=\"/first.jpg\">";
                     huge.FillBytes = qint64(300) * 1024 * 1024;
                     huge.Fill = ' ';
                     huge.Headers = {{"Content-Type", "text/html"}};
                     srv.Set(QStringLiteral("/huge"), huge);
                     const int before = int(pages.size());
                     Drop(UrlData({srv.Url(QStringLiteral("/huge"))}));
                     ASSERT_TRUE(WaitUntil([&] { return pages.size() == before + 1; }, kEventLimitMs)) << LogText().toStdString();
                     EXPECT_EQ(pages.last().mid(2), QStringList{srv.Url(QStringLiteral("/first.jpg"))});
                     // The page text handed to the dialog is at most 256 x 1024 = 262144
                     // characters and ends with the note about the first 4 MB.
                     EXPECT_LE(pages.last()[1].size(), 256 * 1024);
                     EXPECT_TRUE(pages.last()[1].endsWith(QStringLiteral("only its first 4 MB were searched for pictures.]")));
                     EXPECT_TRUE(LogText().contains(QStringLiteral("The dropped page is larger than 4 MB")));
                 }
                 {
                     // A public page moved to a name that also stands for a local
                     // address: the public address answers once the local one is
                     // refused, and its links go to the dialog as a public page's.
                     HostileServer h;
                     const QString secret = h.Local.Url(QStringLiteral("/secret.jpg"));
                     h.Public.SetHtml(QStringLiteral("/page.html"), "<html><img src=\"" + secret.toUtf8() + "\"></html>");
                     // A 301 from the public page to the both-named address of the page that links
                     // the local secret.
                     h.Public.SetRedirect(QStringLiteral("/moved.html"), h.BothUrl(QStringLiteral("/page.html")), 301);
                     const int before = int(pages.size());
                     Drop(UrlData({h.Public.Url(QStringLiteral("/moved.html"))}));
                     ASSERT_TRUE(WaitUntil([&] { return pages.size() == before + 1; }, kEventLimitMs)) << LogText().toStdString();
                     // The dialog gets the secret's link as text, while the local server got no
                     // request at all, so nothing was fetched from it.
                     EXPECT_EQ(pages.last().mid(2), QStringList{secret});
                     EXPECT_TRUE(fromPublic.last()) << "the public address's page counted as a local one";
                     EXPECT_EQ(h.Public.Hits(QStringLiteral("/page.html")), 1);
                     EXPECT_EQ(h.Local.Requests().size(), 0);
                 }
                 {
                     // A link's picture that arrives while a box is open joins the
                     // playlist once the box's caller returned.
                     QSemaphore hold;
                     std::atomic<bool> asked{false};
                     srv.SetHandler(QStringLiteral("/held/picture"), [&](const LocalHttpServer::Request&) {
                         asked = true;
                         hold.tryAcquire(1, kEventLimitMs);
                         LocalHttpServer::Response r;
                         r.Body = png;
                         r.Headers = {{"Content-Type", "application/octet-stream"}};
                         return r;
                     });
                     const int before = Grid()->Count();
                     Drop(UrlData({srv.Url(QStringLiteral("/held/picture"))}));
                     // Waits until the request is inside the handler, so the answer is still
                     // pending when the box opens.
                     ASSERT_TRUE(WaitUntil([&] { return asked.load(); }, kEventLimitMs));
                     bool fetched = false;
                     int underBox = -1;
                     // InsideABox runs the lambda while a modal box is open and reports whether it
                     // did. Inside it, the answer is freed, the long-work pool is drained, and
                     // queued calls are run before the grid is counted.
                     const bool boxed = InsideABox([&] {
                         hold.release();
                         fetched = LongWorkPool().waitForDone(kEventLimitMs);
                         RunQueuedCalls();
                         underBox = Grid()->Count();
                     });
                     ASSERT_TRUE(boxed);
                     ASSERT_TRUE(fetched);
                     // The count taken under the box must equal the count before; the entry may
                     // appear only after the box's caller has returned.
                     EXPECT_EQ(underBox, before) << "the playlist changed under the box";
                     ASSERT_TRUE(WaitUntil([&] { return Grid()->Count() == before + 1; }, kEventLimitMs))
                         << LogText().toStdString();
                 }
                 // Clears the hook so the recorder, which captures locals of this scenario, is not
                 // called later.
                 PlaylistDialogs().AddUrlsFromPage = nullptr;
             });
         }},
        {"SimpleInterface", [] {
             // RecordingShell records each program start instead of running it. ServiceSwap
             // installs it as the shell service for this scenario's scope.
             RecordingShell shell;
             ServiceSwap useShell(Shell, SetShellService, &shell);
             StartWithPages([&] {
                 TfrmVelora* w = frmVelora;
                 // The tool commands are checked before switching. The test body runs this case
                 // with PATH set to an empty folder, so only programs beside the program are
                 // found.
                 ASSERT_TRUE(w->mnuTools->menuAction()->isVisible());
                 EXPECT_FALSE(w->mnuCategorize->isVisible()) << "no Tallisk found";
                 EXPECT_FALSE(w->actFlickr->isVisible()) << "no Harvelle found";
                 // Switching to the simplified interface changes the title suffix and hides the
                 // lists below.
                 w->mnuGUISimple->trigger();
                 EXPECT_TRUE(w->windowTitle().endsWith(QStringLiteral(" - Simplified GUI")));
                 // These return false both when the object is hidden and when no child has that
                 // name. A renamed object would pass the hidden checks but fail the "Still there"
                 // ones.
                 auto menuShown = [w](const char* Name) {
                     QMenu* m = w->findChild<QMenu*>(QLatin1String(Name));
                     return m && m->menuAction()->isVisible();
                 };
                 auto actionShown = [](QObject* Owner, const char* Name) {
                     QAction* a = Owner->findChild<QAction*>(QLatin1String(Name));
                     return a && a->isVisible();
                 };
                 // Hidden: exactly the list of the simplified interface.
                 for (const char* name : {"mnuSelection", "mnuAdvanced", "mnuTools", "mnuMoveToFolder"})
                     EXPECT_FALSE(menuShown(name)) << name;
                 for (const char* name : {"actApplyCurWal", "mnuCategorize", "mnuTrayDelFromDisk"})
                     EXPECT_FALSE(actionShown(w, name)) << name;
                 for (const char* name : {"actLockOnFolder", "actSendToFriend", "actExternalEditor", "actRedownload",
                                          "actOpenInExplorer", "actWallProperties", "actFileDetails", "actSaveAs",
                                          "actDeleteDuplicates", "actDeletePlayed", "actClear", "actDeleteFromDisk"})
                     EXPECT_FALSE(actionShown(frmPlaylist->Commands, name)) << name;
                 // isVisibleTo(w) is used because w has not been shown yet; plain isVisible would
                 // be false for every widget.
                 EXPECT_FALSE(w->btnMinimizeAll->isVisibleTo(w));
                 EXPECT_FALSE(w->btnApplyCur->isVisibleTo(w));
                 QTabWidget* pages = frmSettings->PageControl;
                 for (QWidget* tab : {frmSettings->tabTrayIcon, frmSettings->tabRelocate, frmSettings->tabSystem,
                                      frmSettings->tabThumbs})
                     EXPECT_FALSE(pages->isTabVisible(pages->indexOf(tab))) << tab->objectName().toStdString();
                 // Still there.
                 for (const char* name : {"mnuShow", "mnuSort", "mnuPlaylist", "mnuInterface", "mnuInfo"})
                     EXPECT_TRUE(menuShown(name)) << name;
                 for (const char* name : {"actNexWallp", "actScalora", "actSWP", "actLog", "actShowSettings"})
                     EXPECT_TRUE(actionShown(w, name)) << name;
                 EXPECT_TRUE(actionShown(frmPlaylist->Commands, "actNewPlaylist"));
                 EXPECT_TRUE(w->btnNext->isVisibleTo(w));
                 EXPECT_TRUE(pages->isTabVisible(pages->indexOf(frmSettings->tabGeneral)));

                 // F7 still starts Scalora: found beside the program, no arguments.
                 const QString scalora = FakeProgram(QStringLiteral("Scalora"));
                 // The window is shown and activated because the F7 key click needs the window to
                 // have focus.
                 w->show();
                 w->activateWindow();
                 ASSERT_TRUE(QTest::qWaitForWindowActive(w, kEventLimitMs));
                 QTest::keyClick(w, Qt::Key_F7);
                 // One start whose command line is exactly the program's path, with no arguments.
                 ASSERT_EQ(shell.Started.size(), 1);
                 EXPECT_EQ(shell.Started[0], QStringList{scalora});
                 // A missing tool: "Cannot execute file" with its command line.
                 w->actFlickr->trigger();
                 EXPECT_EQ(shell.Started.size(), 1);
                 EXPECT_EQ(BoxesWith(QStringLiteral("Cannot execute file\n") + TAppDataCore::AppFolder() + QStringLiteral("Harvelle")), 1);
                 // A categorizer found: its command shows in the complete interface only.
                 FakeProgram(QStringLiteral("Tallisk"));
                 w->UpdateToolCommands();
                 EXPECT_FALSE(w->mnuCategorize->isVisible());
                 w->mnuGUIFull->trigger();
                 EXPECT_TRUE(w->windowTitle().endsWith(QStringLiteral(" - Complete GUI")));
                 EXPECT_TRUE(w->mnuCategorize->isVisible());
                 for (const char* name : {"mnuSelection", "mnuAdvanced", "mnuTools", "mnuMoveToFolder"})
                     EXPECT_TRUE(menuShown(name)) << name;
                 EXPECT_TRUE(actionShown(frmPlaylist->Commands, "actClear"));
                 EXPECT_TRUE(pages->isTabVisible(pages->indexOf(frmSettings->tabThumbs)));

                 // The resource hog answer.
                 w->actResourceHog->trigger();
                 EXPECT_EQ(BoxesWith(QStringLiteral("Be assured, Velora is not a resource hog.\n\nRight now Velora uses "
                                                    "less than ")),
                           1);
             });
         }},
        {"Categories", [] {
             // Categories: one folder for each line of the settings memo, as entries of the
             // move-to-folder menu.
             StartWithPages([] {
                 const QString folder = Env("HOME") + QStringLiteral("/categories/");
                 frmSettings->edtCategFolder->SetPath(folder);
                 frmSettings->mmoCategories->SetLines({QStringLiteral("Cars"), QStringLiteral("A & B")});
                 // Applying builds two menu entries from the two lines, and the second keeps "A &
                 // B" as its text.
                 frmSettings->CategoriesApply();
                 QMenu* menu = frmVelora->mnuMoveToFolder;
                 ASSERT_EQ(menu->actions().size(), 2) << LogText().toStdString();
                 EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("A & B"));
                 const QString pic = MakePicture(QStringLiteral("move-me.jpg"), Qt::cyan);
                 frmPlaylist->AddFiles(QStringList{pic});
                 ASSERT_EQ(Grid()->Count(), 1);
                 // The cursor row picks the picture that the menu entry moves.
                 Grid()->SetCursorPosition(0);
                 menu->actions()[1]->trigger();
                 // The '&' is dropped from the folder name, leaving the two spaces around it. The
                 // file moves there and leaves its old path, but stays in the grid.
                 EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("A  B/move-me.jpg"))) << LogText().toStdString();
                 EXPECT_FALSE(QFileInfo::exists(pic)) << "moved";
                 EXPECT_EQ(Grid()->Count(), 1) << "kept in the playlist";
                 // A folder too long: the warning, no entries.
                 frmSettings->edtCategFolder->SetPath(QStringLiteral("/") + QString(MAXDIRPATH, QLatin1Char('x')));
                 // The menu is cleared and rebuilt straight from the settings, without an Apply.
                 // The expected result is no entries and a log warning.
                 frmVelora->ClearCategoriesMenu();
                 frmVelora->BuildCategoriesMenu();
                 EXPECT_TRUE(menu->actions().isEmpty());
                 EXPECT_TRUE(LogText().contains(QStringLiteral("CATEGORIES path is longer than 4096 characters!")));
             });
         }},
        {"PlaylistPage", [] {
             // Playlist page. The extra ini sets only spnMinFileSize, so every other value below
             // comes from the page's design.
             StartWithPages(
                 [] {
                     TfrmSettingsPlst* p = frmSettingsPlst;
                     ASSERT_NE(p, nullptr);
                     TWallpaperList* list = Grid()->Wallpapers();
                     // The stored and the design values steer the playlist from the start.
                     EXPECT_EQ(list->FileThreshSmall, 100u * 1024u) << "stored";
                     EXPECT_EQ(list->FileThreshBig, 50000u * 1024u);
                     EXPECT_EQ(list->IgnoreList, QStringList{"PrivatePicture"});
                     EXPECT_FALSE(Grid()->RangeSelect()) << "the page's design value";
                     EXPECT_EQ(Grid()->GetThumbCacheSize(), 200);
                     // 182 x 118 pixels inside the playlist window's margins, 4 bytes, 200 thumbnails.
                     EXPECT_EQ(Grid()->ThumbMargins(), 5);
                     // 192 - 2 x 5 = 182 and 128 - 2 x 5 = 118. 182 x 118 x 4 x 200 = 17,180,800
                     // bytes, about 16.4 MiB, shown as "~16 MB".
                     EXPECT_EQ(p->lblCacheMem->text(), QStringLiteral("~16 MB"));

                     // "Playlist se&ttings..." opens the page.
                     QAction* open = frmPlaylist->Commands->actPlaylistSettings;
                     ASSERT_TRUE(open->isVisible());
                     open->trigger();
                     EXPECT_TRUE(frmSettings->isVisible());
                     EXPECT_EQ(frmSettings->PageControl->currentWidget(), frmSettings->tabPlaylist);
                     EXPECT_TRUE(frmSettings->tabPlaylist->isAncestorOf(p->Container));

                     // Width 10: the warning, the grid unchanged.
                     p->spnWidth->SetValue(10);
                     EXPECT_EQ(BoxesWith(QStringLiteral("Invalid thumb width/height! Minimum value: 16!")), 1);
                     EXPECT_EQ(Grid()->DefaultColWidth(), 192);
                     p->spnWidth->SetValue(200);
                     EXPECT_EQ(Grid()->DefaultColWidth(), 200);
                     p->spnWidth->SetValue(192);
                     // Typed sizes are judged when the editing ends, not at each key.
                     Dlg().Clear();
                     // Typing "100" passes through 1 and 10, both under 16. No box may appear
                     // until Return ends the editing, and then the size is applied as 100.
                     for (TBrixSpinEditSplit* size : {p->spnWidth, p->spnHeight}) {
                         size->Spin()->setFocus();
                         size->Spin()->selectAll();
                         QTest::keyClicks(size->Spin(), QStringLiteral("100"));
                         EXPECT_EQ(BoxesWith(QStringLiteral("Invalid thumb width/height!")), 0)
                             << size->objectName().toStdString();
                         QTest::keyClick(size->Spin(), Qt::Key_Return);
                         EXPECT_EQ(BoxesWith(QStringLiteral("Invalid thumb width/height!")), 0)
                             << size->objectName().toStdString();
                         EXPECT_EQ(size == p->spnWidth ? Grid()->DefaultColWidth() : Grid()->DefaultRowHeight(), 100)
                             << size->objectName().toStdString();
                     }
                     // A typed 9 still gets its warning once the editing ends.
                     p->spnWidth->Spin()->selectAll();
                     QTest::keyClicks(p->spnWidth->Spin(), QStringLiteral("9"));
                     QTest::keyClick(p->spnWidth->Spin(), Qt::Key_Return);
                     EXPECT_EQ(BoxesWith(QStringLiteral("Invalid thumb width/height!")), 1);
                     EXPECT_EQ(Grid()->DefaultColWidth(), 100);
                     // Back to 192 x 128, so the one-per-row toggle below can be checked against a
                     // known height.
                     p->spnWidth->SetValue(192);
                     p->spnHeight->SetValue(128);

                     // One item per row, and back.
                     p->chkThumbPerRow->click();
                     EXPECT_EQ(Grid()->DefaultRowHeight(), 18);
                     EXPECT_TRUE(Grid()->ShowPath() && Grid()->ShowDrive() && Grid()->ShowExtension());
                     EXPECT_FALSE(Grid()->ShowThumbs());
                     EXPECT_FALSE(p->chkShowThumbnails->isEnabled());
                     EXPECT_TRUE(Grid()->OneThumbPerRow());
                     // Turning it off restores the height of 128 set above and turns thumbnails
                     // back on.
                     p->chkThumbPerRow->click();
                     EXPECT_EQ(Grid()->DefaultRowHeight(), 128);
                     EXPECT_TRUE(Grid()->ShowThumbs());
                     EXPECT_TRUE(p->chkShowThumbnails->isChecked());
                     EXPECT_FALSE(Grid()->OneThumbPerRow());

                     // The cache and its estimate.
                     p->spnThumbCache->SetValue(0);
                     EXPECT_EQ(Grid()->GetThumbCacheSize(), 0);
                     EXPECT_EQ(p->lblCacheMem->text(), QStringLiteral("~0 KB"));
                     p->spnThumbCache->SetValue(200);
                     EXPECT_EQ(p->lblCacheMem->text(), QStringLiteral("~16 MB"));

                     // The ignore list applies at once and is written only by Apply.
                     p->mmoIgnoreFiles->SetLines({QStringLiteral("Secret"), QStringLiteral("Draft")});
                     EXPECT_EQ(list->IgnoreList, (QStringList{"Secret", "Draft"}));
                     const QString file = TfrmSettingsPlst::IgnoreListFile();
                     EXPECT_FALSE(QFileInfo::exists(file));
                     p->btnApplyIgnore->click();
                     QFile f(file);
                     ASSERT_TRUE(f.open(QIODevice::ReadOnly));
                     // The file holds one name per line, each ending in a newline, the last one
                     // included.
                     EXPECT_EQ(f.readAll(), QByteArray("Secret\nDraft\n"));
                     // Autosave starts on, so one click turns it off.
                     p->chkAutoSavePlst->click();
                     EXPECT_FALSE(Grid()->AutoSave);
                     // Turning on the rejection of invalid files also enables the
                     // delete-invalid-files option.
                     p->chkRejInvalidFiles->click();
                     EXPECT_TRUE(list->RejectInvalidFiles());
                     EXPECT_TRUE(p->chkDelInvalidFiles->isEnabled());

                     // Hints in the status bar only while the setting is on.
                     QMenu* wall = frmVelora->findChild<QMenu*>(QStringLiteral("mnuWallpaper"));
                     QAction* hinted = frmPlaylist->Commands->actRename;
                     hinted->setStatusTip(QStringLiteral("Renames the file of the wallpaper"));
                     frmSettings->chkShowTipsBar->setChecked(false);
                     frmVelora->StatusPanel0->setText(QStringLiteral("before"));
                     emit wall->hovered(hinted);
                     EXPECT_EQ(frmVelora->StatusPanel0->text(), QStringLiteral("before"));
                     frmSettings->chkShowTipsBar->setChecked(true);
                     emit wall->hovered(hinted);
                     EXPECT_EQ(frmVelora->StatusPanel0->text(), QStringLiteral("Renames the file of the wallpaper"));
                     // So do the tool tips of plain widgets of both windows.
                     for (QWidget* window : {static_cast<QWidget*>(frmVelora), static_cast<QWidget*>(frmPlaylist)}) {
                         auto* button = new QPushButton(QStringLiteral("hinted"), window);
                         button->setToolTip(QStringLiteral("A button's hint"));
                         for (bool on : {false, true}) {
                             frmSettings->chkShowTipsBar->setChecked(on);
                             frmVelora->StatusPanel0->setText(QStringLiteral("before"));
                             QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
                             QApplication::sendEvent(button, &enter);
                             EXPECT_EQ(frmVelora->StatusPanel0->text(),
                                       on ? QStringLiteral("A button's hint") : QStringLiteral("before"))
                                 << window->objectName().toStdString() << " setting on: " << on;
                         }
                         // Deleted so the extra button does not stay in either window for the rest
                         // of the run.
                         delete button;
                     }
                     frmSettings->hide();
                 },
                 "[frmSettingsPlst]\nspnMinFileSize=100\n");
         }},
        // Pictures of the menus and the playlist page for a look by eye: run
        // by hand as a child (VELORA_MAINMENUS_CHILD=1, VELORA_SHOTS=<folder>).
        {"Screenshots", [] {
             const QString folder = Env("VELORA_SHOTS");
             if (folder.isEmpty()) GTEST_SKIP();
             StartWithPages([&] {
                 frmVelora->show();
                 Pump(300);
                 EXPECT_TRUE(frmVelora->grab().save(folder + QStringLiteral("/main.png")));
                 // Each top-level menu is popped up and grabbed, and its visible submenus are then
                 // grabbed one by one.
                 for (QAction* top : frmVelora->MainMenu->actions()) {
                     QMenu* m = top->menu();
                     if (!m) continue;
                     m->popup(frmVelora->mapToGlobal(QPoint(10, 30)));
                     Pump(200);
                     EXPECT_TRUE(m->grab().save(folder + QStringLiteral("/") + m->objectName() + QStringLiteral(".png")));
                     for (QAction* sub : m->actions())
                         if (sub->menu() && sub->isVisible()) {
                             sub->menu()->popup(frmVelora->mapToGlobal(QPoint(250, 30)));
                             Pump(150);
                             // An empty submenu has no picture.
                             sub->menu()->grab().save(folder + QStringLiteral("/") + m->objectName() + QStringLiteral("-") +
                                                      sub->menu()->objectName() + QStringLiteral(".png"));
                             sub->menu()->hide();
                         }
                     m->hide();
                 }
                 // Opens the playlist page and grabs the settings window, then switches to the
                 // simplified interface for one more grab of the main window.
                 frmPlaylist->Commands->actPlaylistSettings->trigger();
                 Pump(300);
                 EXPECT_TRUE(frmSettings->grab().save(folder + QStringLiteral("/playlist-page.png")));
                 frmVelora->mnuGUISimple->trigger();
                 Pump(300);
                 EXPECT_TRUE(frmVelora->grab().save(folder + QStringLiteral("/main-simple.png")));
             });
         }},
    };
    return s;
}

// Registers the map when the program starts up; the constant exists only so the call runs during
// static initialization.
const bool kRegistered = RegisterChildScenarios("MainMenusChild", kChildVar, Scenarios);

// The fixture binds the registration name and the child variable. Each test hands one scenario
// name to ExpectPasses.
class MainWindowMenus : public ProgramRunTest {
protected:
    MainWindowMenus() : ProgramRunTest("MainMenusChild", kChildVar) {}
};

}  // namespace

TEST_F(MainWindowMenus, DroppedFilesFoldersPlaylistsAndTheFolderLock) { ExpectPasses("LocalDrops"); }
TEST_F(MainWindowMenus, DroppedLinksPagesAndBrowserPictures) { ExpectPasses("WebDrops"); }
TEST_F(MainWindowMenus, SimplifiedInterfaceHidesItsListAndShortcutsStartTheTools)
{
    // No tool on PATH: only what lies beside the program or the build made counts.
    const QString empty = FProg.Home() + QStringLiteral("/empty-bin");
    // Created so PATH names an existing, empty folder for the child.
    QDir().mkpath(empty);
    // Passes the changed PATH to the child's environment for this one scenario.
    ExpectPasses("SimpleInterface", {{QStringLiteral("PATH"), empty}});
}
TEST_F(MainWindowMenus, CategoriesMoveIntoTheirFolders) { ExpectPasses("Categories"); }
TEST_F(MainWindowMenus, PlaylistSettingsPageSteersThePlaylist) { ExpectPasses("PlaylistPage"); }

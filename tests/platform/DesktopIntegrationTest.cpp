/*
 * Tests the desktop-entry helpers against files written into temporary user folders. The cases
 * cover Exec quoting, application and link launchers, and autostart entries. They also cover
 * file-type registration with a MIME package and a default handler, the recently-used bookmark
 * list, and hiding panel windows on an X11 display. Each test builds its own folders through
 * TempUserDirs. The steps that need an external tool or a virtual X server skip when it is
 * missing.
 */
#include <gtest/gtest.h>

#include "Platform/DesktopIntegration.h"
#include "support/TempUserDirs.h"
#include "support/EventLimit.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// Returns an empty string when the file cannot be opened, so the content checks fail instead of
// crashing.
QString ReadText(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

TEST(DesktopIntegration, ExecArgumentsAreQuotedAndEscaped)
{
    // The argument is wrapped in double quotes. Inside them, a double quote, dollar, backtick or
    // backslash gets a backslash and percent is doubled, while spaces and semicolons are left as
    // they are.
    const struct { const char* in; const char* out; } cases[] = {
        {"/opt/velora/VeloraWallpaper", "\"/opt/velora/VeloraWallpaper\""},
        {"/home/u/My Apps/velora", "\"/home/u/My Apps/velora\""},
        {"/a/\"q\"/$HOME/`x`/b\\c", "\"/a/\\\"q\\\"/\\$HOME/\\`x\\`/b\\\\c\""},
        {"/a/100%/b", "\"/a/100%%/b\""},
        {"/a/x;rm -rf ~", "\"/a/x;rm -rf ~\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DesktopExecArg(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    // A newline cannot appear inside a desktop entry value, so the result is empty instead of a
    // second key line.
    EXPECT_TRUE(DesktopExecArg(QStringLiteral("/a\nExec=evil")).isEmpty());
    // The value level escapes the backslashes of the quoting level once more.
    EXPECT_EQ(DesktopEscapeValue(QStringLiteral("\"b\\\\c\"")), QStringLiteral("\"b\\\\\\\\c\""));
}

TEST(DesktopIntegration, LaunchersAndAutostartEntries)
{
    TempUserDirs dirs;
    const QString exe = dirs.Home() + QStringLiteral("/bin dir/tool");
    QDir().mkpath(QFileInfo(exe).absolutePath());
    QFile f(exe);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n");
    f.close();
    // An executable target gives an Application entry, while the text file used below gives a Link
    // entry.
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner);

    ASSERT_TRUE(CreateLauncher(dirs.Desktop(), QStringLiteral("My Tool"), exe, QStringLiteral("/work dir")));
    const QString launcher = dirs.Desktop() + QStringLiteral("/My Tool.desktop");
    const QString text = ReadText(launcher);
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nType=Application\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nName=My Tool\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=\"") + exe + QStringLiteral("\"\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nPath=/work dir\n")));
    // The launcher file itself is made executable.
    EXPECT_TRUE(QFileInfo(launcher).isExecutable());

    // A document becomes a link launcher.
    ASSERT_TRUE(CreateLauncher(UserApplicationsFolder(), QStringLiteral("Notes"), dirs.Home() + QStringLiteral("/a b.txt"), QString()));
    const QString link = ReadText(UserApplicationsFolder() + QStringLiteral("/Notes.desktop"));
    EXPECT_TRUE(link.contains(QStringLiteral("\nType=Link\n")));
    // The URL is percent-encoded, so the space in "a b.txt" becomes %20.
    EXPECT_TRUE(link.contains(QStringLiteral("\nURL=file://") + dirs.Home() + QStringLiteral("/a%20b.txt\n")));

    EXPECT_EQ(UserAutostartFolder(), dirs.ConfigHome() + QStringLiteral("/autostart"));
    // Before any call, no autostart entry exists.
    EXPECT_FALSE(IsAutostartEnabled(QStringLiteral("velora")));
    ASSERT_TRUE(SetAutostart(QStringLiteral("velora"), QStringLiteral("Velora"), exe, true));
    EXPECT_TRUE(IsAutostartEnabled(QStringLiteral("velora")));
    EXPECT_TRUE(ReadText(UserAutostartFolder() + QStringLiteral("/velora.desktop")).contains(QStringLiteral("Exec=\"") + exe));
    ASSERT_TRUE(SetAutostart(QStringLiteral("velora"), QStringLiteral("Velora"), exe, false));
    EXPECT_FALSE(IsAutostartEnabled(QStringLiteral("velora")));
    // Turning off an entry that is already off still reports success.
    EXPECT_TRUE(SetAutostart(QStringLiteral("velora"), QStringLiteral("Velora"), exe, false));
}

TEST(DesktopIntegration, FileTypeRegistrationWritesPackageEntryAndDefault)
{
    TempUserDirs dirs;
    QFile existing(dirs.ConfigHome() + QStringLiteral("/mimeapps.list"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    // The existing list has another section and another type's default. Both must survive byte for
    // byte, and only the line for this MIME type is replaced.
    existing.write("[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n"
                   "image/png=viewer.desktop;\napplication/x-abc-file=old.desktop;\n");
    existing.close();

    FileTypeRegistration r;
    r.Extension = QStringLiteral(".abc");
    r.MimeType = QStringLiteral("application/x-abc-file");
    // Markup characters in the description must appear as XML entities in the package file.
    r.Description = QStringLiteral("ABC <playlist> & more");
    r.DesktopId = QStringLiteral("velora-abc_file");
    r.AppName = QStringLiteral("Velora");
    r.Program = QStringLiteral("/opt/My Apps/velora");
    ASSERT_EQ(RegisterFileType(r), FileTypeStep::Ok);

    const QString pkg = ReadText(UserMimeFolder() + QStringLiteral("/packages/velora-abc_file.xml"));
    EXPECT_TRUE(pkg.contains(QStringLiteral("<mime-type type=\"application/x-abc-file\">")));
    EXPECT_TRUE(pkg.contains(QStringLiteral("<glob pattern=\"*.abc\"/>")));
    EXPECT_TRUE(pkg.contains(QStringLiteral("ABC &lt;playlist&gt; &amp; more")));
    const QString entry = ReadText(UserApplicationsFolder() + QStringLiteral("/velora-abc_file.desktop"));
    // The %f field passes one file name to the program.
    EXPECT_TRUE(entry.contains(QStringLiteral("\nExec=\"/opt/My Apps/velora\" %f\n")));
    EXPECT_TRUE(entry.contains(QStringLiteral("\nMimeType=application/x-abc-file;\n")));
    const QString apps = ReadText(dirs.ConfigHome() + QStringLiteral("/mimeapps.list"));
    EXPECT_EQ(apps, QStringLiteral("[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n"
                                   "image/png=viewer.desktop;\napplication/x-abc-file=velora-abc_file.desktop;\n"));

    // Building the globs file needs an external database tool, so the rest of the test is skipped
    // without it.
    if (QStandardPaths::findExecutable(QStringLiteral("update-mime-database")).isEmpty())
        GTEST_SKIP() << "update-mime-database not installed";
    EXPECT_TRUE(RefreshDesktopDatabases());
    EXPECT_TRUE(ReadText(UserMimeFolder() + QStringLiteral("/globs2")).contains(QStringLiteral("application/x-abc-file:*.abc")));
}

TEST(DesktopIntegration, RecentFilesListKeepsOtherEntriesAndOneEntryPerFile)
{
    TempUserDirs dirs;
    const QString list = dirs.DataHome() + QStringLiteral("/recently-used.xbel");
    // Adding the first file a second time moves it after the other one, and it still has only one
    // entry.
    ASSERT_TRUE(AddRecentFile(QStringLiteral("/tmp/a b.Velora"), QStringLiteral("Velora"), QStringLiteral("'velora %u'")));
    ASSERT_TRUE(AddRecentFile(QStringLiteral("/tmp/other.jpg"), QStringLiteral("Velora"), QStringLiteral("'velora %u'")));
    ASSERT_TRUE(AddRecentFile(QStringLiteral("/tmp/a b.Velora"), QStringLiteral("Velora"), QStringLiteral("'velora %u'")));
    const QString text = ReadText(list);
    EXPECT_EQ(text.count(QStringLiteral("href=\"file:///tmp/a%20b.Velora\"")), 1);
    EXPECT_EQ(text.count(QStringLiteral("href=\"file:///tmp/other.jpg\"")), 1);
    EXPECT_LT(text.indexOf(QStringLiteral("other.jpg")), text.indexOf(QStringLiteral("a%20b.Velora")));
    EXPECT_TRUE(text.contains(QStringLiteral("bookmark:application")));
    EXPECT_TRUE(text.contains(QStringLiteral("xmlns:bookmark=")));

    // A damaged list is left alone.
    QFile f(list);
    // The list is overwritten with text that is not valid XML, so the add must fail and leave the
    // file unchanged.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("<xbel><bookmark");
    f.close();
    EXPECT_FALSE(AddRecentFile(QStringLiteral("/tmp/c"), QStringLiteral("Velora"), QStringLiteral("velora")));
    EXPECT_EQ(ReadText(list), QStringLiteral("<xbel><bookmark"));
}

TEST(DesktopIntegration, PanelsOfAnX11SessionAreHiddenAndShown)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "Xvfb not installed";
    QProcess xvfb;
    // With -displayfd 1, the server prints the display number it picked on standard output, so the
    // test needs no fixed number.
    xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                        QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                        QStringLiteral("320x240x24")});
    ASSERT_TRUE(xvfb.waitForStarted(kEventLimitMs));
    QByteArray number;
    // Waits up to about 100 x 100 ms for a full line holding the number.
    for (int i = 0; i < 100 && !number.contains('\n'); ++i) {
        xvfb.waitForReadyRead(100);
        number += xvfb.readAllStandardOutput();
    }
    ASSERT_FALSE(number.trimmed().isEmpty());
    const QByteArray display = ':' + number.trimmed();

    // XOpenDisplay returns null when the display cannot be reached.
    Display* dpy = XOpenDisplay(display.constData());
    ASSERT_NE(dpy, nullptr);
    const Window root = DefaultRootWindow(dpy);
    const Window dock = XCreateSimpleWindow(dpy, root, 0, 0, 320, 20, 0, 0, 0);
    const Window normal = XCreateSimpleWindow(dpy, root, 0, 30, 100, 100, 0, 0, 0);
    // The dock window carries the dock window type, so it counts as a panel, while the normal
    // window has no type set.
    Atom dockType = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(dpy, dock, XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&dockType), 1);
    XMapWindow(dpy, dock);
    XMapWindow(dpy, normal);
    // XSync flushes the requests, so both windows are mapped before the function under test looks
    // at them.
    XSync(dpy, False);
    auto mapped = [&](Window w) {
        XWindowAttributes a{};
        XGetWindowAttributes(dpy, w, &a);
        // Both viewable and unviewable states count as mapped; only IsUnmapped counts as hidden.
        return a.map_state != IsUnmapped;
    };

    // The result is the number of panels changed: the one dock here, while the normal window stays
    // mapped.
    EXPECT_EQ(SetPanelsVisible(display, false), 1);
    XSync(dpy, False);
    EXPECT_FALSE(mapped(dock));
    EXPECT_TRUE(mapped(normal));
    EXPECT_EQ(SetPanelsVisible(display, true), 1);
    XSync(dpy, False);
    EXPECT_TRUE(mapped(dock));

    XCloseDisplay(dpy);
    xvfb.terminate();
    xvfb.waitForFinished(5000);
    // No server: a freed number may be taken at once by another test's
    // server, so ask one that nobody runs.
    EXPECT_EQ(SetPanelsVisible(QByteArrayLiteral(":59999"), true), -1);
}

/*
 * Tests RegStore, a registry-like key and value store kept as a JSON file under the user's config
 * folder, within one process and across processes. Each test creates TempUserDirs so the store
 * lives in a temporary home. Cross-process tests start this same test binary filtered to
 * RegistryChild.DISABLED_Run, passing a role and an argument through environment variables, and
 * that child reads or writes the same store file. The checks cover case-insensitive lookup,
 * corrupt-file handling, concurrent writers in threads and in processes, and a writer killed
 * during a write.
 */
#include <gtest/gtest.h>

#include "Platform/Registry.h"
#include "support/TempUserDirs.h"
#include "support/EventLimit.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

// Key path shared by all tests, with backslash separators as in registry keys.
const QString kZrq = QStringLiteral("Software\\Brix\\ZRQ");

// Runs this test binary's child test with the given role in another process.
QProcess* StartChild(const TempUserDirs& dirs, const QString& role, const QString& arg)
{
    // The caller owns the returned process; the tests wrap it in unique_ptr.
    auto* p = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // HOME and XDG_CONFIG_HOME point the child at the same temporary folders, so it resolves the
    // same store file as this process.
    env.insert(QStringLiteral("HOME"), dirs.Home());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dirs.ConfigHome());
    env.insert(QStringLiteral("VELORA_REG_CHILD"), role);
    env.insert(QStringLiteral("VELORA_REG_ARG"), arg);
    p->setProcessEnvironment(env);
    p->setProgram(QCoreApplication::applicationFilePath());
    // The DISABLED_ prefix keeps the child body out of normal runs; these two flags select it
    // alone and let it run.
    p->setArguments({QStringLiteral("--gtest_filter=RegistryChild.DISABLED_Run"),
                     QStringLiteral("--gtest_also_run_disabled_tests")});
    // The child's errors show in this test's output, while its standard output stays readable for
    // the read role.
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start();
    return p;
}

} // namespace

// Body of the second process of the cross-process tests; run only by them.
TEST(RegistryChild, DISABLED_Run)
{
    // Without a known role, such as when run by hand, the body fails.
    const QString role = qEnvironmentVariable("VELORA_REG_CHILD");
    const QString arg = qEnvironmentVariable("VELORA_REG_ARG");
    if (role == QLatin1String("write")) {
        // arg = "<prefix>:<count>": writes prefix0..prefixN-1 = index.
        const QString prefix = arg.section(QLatin1Char(':'), 0, 0);
        // "a:40" gives prefix "a" and count 40, so the child writes a0 to a39 and then sets the
        // shared playlist name from its prefix.
        const int count = arg.section(QLatin1Char(':'), 1, 1).toInt();
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(RegStore::WriteInteger(kZrq, prefix + QString::number(i), i));
        ASSERT_TRUE(RegStore::WriteString(kZrq, QStringLiteral("Last playlist"), prefix + QStringLiteral(".Velora")));
    } else if (role == QLatin1String("loop")) {
        // Rewrites a large value forever, one letter per round.
        for (int round = 0;; ++round) {
            // The letter cycles with round % 26 and every round writes a whole 100000-character
            // value and then Round; the loop never ends, so the parent must kill the child.
            const QChar c(QLatin1Char(static_cast<char>('a' + round % 26)));
            ASSERT_TRUE(RegStore::WriteString(kZrq, QStringLiteral("Blob"), QString(100000, c)));
            ASSERT_TRUE(RegStore::WriteInteger(kZrq, QStringLiteral("Round"), round));
        }
    } else if (role == QLatin1String("read")) {
        std::printf("%s\n", RegStore::ReadString(kZrq, arg).value_or(QStringLiteral("<none>")).toUtf8().constData());
    } else {
        FAIL() << "unknown role";
    }
}

TEST(RegistryStore, ValuesRoundTripWithRegistryLookupRules)
{
    TempUserDirs dirs;
    // The store file sits in a velora folder under the config home given by TempUserDirs.
    EXPECT_EQ(RegStore::FilePath(), dirs.ConfigHome() + QStringLiteral("/velora/registry.json"));
    EXPECT_FALSE(RegStore::ReadString(kZrq, QStringLiteral("Last playlist")).has_value());
    EXPECT_FALSE(RegStore::KeyExists(kZrq));

    ASSERT_TRUE(RegStore::WriteString(kZrq, QStringLiteral("Last playlist"), QStringLiteral("/p/Grüße \"x\".Velora")));
    // Leading, doubled and trailing backslashes are ignored, so this writes to the same key as
    // kZrq, as the later read of "count" shows.
    ASSERT_TRUE(RegStore::WriteInteger(QStringLiteral("\\Software\\\\Brix\\ZRQ\\"), QStringLiteral("Count"), -7));
    // An empty name stores the key's default value, listed last by ValueNames after the two named
    // values.
    ASSERT_TRUE(RegStore::WriteString(kZrq, QString(), QStringLiteral("default")));

    // Keys and names compare case-insensitively; stray backslashes do not matter.
    EXPECT_EQ(RegStore::ReadString(QStringLiteral("software\\brix\\zrq"), QStringLiteral("LAST PLAYLIST")).value(),
              QStringLiteral("/p/Grüße \"x\".Velora"));
    EXPECT_EQ(RegStore::ReadInteger(kZrq, QStringLiteral("count")).value(), -7);
    EXPECT_EQ(RegStore::ReadString(kZrq, QString()).value(), QStringLiteral("default"));
    // The other type is not converted.
    EXPECT_FALSE(RegStore::ReadInteger(kZrq, QStringLiteral("Last playlist")).has_value());
    EXPECT_FALSE(RegStore::ReadString(kZrq, QStringLiteral("Count")).has_value());

    // A key exists when a whole path component matches, so "Software\\Bri" fails although it is a
    // prefix of the text; SubKeys returns the spelling first written.
    EXPECT_TRUE(RegStore::KeyExists(QStringLiteral("Software\\Brix")));
    EXPECT_FALSE(RegStore::KeyExists(QStringLiteral("Software\\Bri")));
    EXPECT_EQ(RegStore::SubKeys(QStringLiteral("software")), QStringList{QStringLiteral("Brix")});
    EXPECT_EQ(RegStore::ValueNames(kZrq),
              (QStringList{QStringLiteral("Last playlist"), QStringLiteral("Count"), QString()}));

    // Overwriting keeps the first spelling and position, and may change the type.
    ASSERT_TRUE(RegStore::WriteInteger(kZrq, QStringLiteral("LAST playlist"), 5));
    EXPECT_EQ(RegStore::ReadInteger(kZrq, QStringLiteral("Last playlist")).value(), 5);
    EXPECT_EQ(RegStore::ValueNames(kZrq).first(), QStringLiteral("Last playlist"));

    // DeleteValue reports whether something was removed, so the second call returns false.
    EXPECT_TRUE(RegStore::DeleteValue(kZrq, QStringLiteral("count")));
    EXPECT_FALSE(RegStore::DeleteValue(kZrq, QStringLiteral("count")));
    ASSERT_TRUE(RegStore::WriteString(QStringLiteral("Software\\Brix\\ZRQ\\Sub"), QStringLiteral("a"), QStringLiteral("b")));
    // Deleting a key removes its subkeys and their values too.
    EXPECT_TRUE(RegStore::DeleteKey(QStringLiteral("Software\\Brix")));
    EXPECT_FALSE(RegStore::KeyExists(kZrq));
    EXPECT_FALSE(RegStore::ValueExists(QStringLiteral("Software\\Brix\\ZRQ\\Sub"), QStringLiteral("a")));
}

// Three junk contents are tried: truncated JSON, valid JSON of the wrong shape and binary bytes.
// Each must read as no value, accept a new write, and be kept byte for byte in a file with a
// .corrupt suffix; each round replaces the previous round's .corrupt file.
TEST(RegistryStore, CorruptStoreIsSetAsideNotTrusted)
{
    TempUserDirs dirs;
    QDir().mkpath(dirs.ConfigHome() + QStringLiteral("/velora"));
    for (const QByteArray& junk : {QByteArray("{\"format\":\"velora-registry 1\",\"keys\":[{\"key\":"),
                                   QByteArray("[1,2,3]"), QByteArray("\x00\xff garbage", 10)}) {
        QFile f(RegStore::FilePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(junk);
        f.close();
        EXPECT_FALSE(RegStore::ReadString(kZrq, QStringLiteral("Last playlist")).has_value());
        ASSERT_TRUE(RegStore::WriteString(kZrq, QStringLiteral("Last playlist"), QStringLiteral("x")));
        EXPECT_EQ(RegStore::ReadString(kZrq, QStringLiteral("Last playlist")).value(), QStringLiteral("x"));
        QFile bad(RegStore::FilePath() + QStringLiteral(".corrupt"));
        ASSERT_TRUE(bad.open(QIODevice::ReadOnly));
        EXPECT_EQ(bad.readAll(), junk);
    }
}

// Four threads each write 25 distinct names, so the 100 names count only holds if no write drops
// another's change.
TEST(RegistryStore, ConcurrentWritersInOneProcessLoseNothing)
{
    TempUserDirs dirs;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 25; ++i)
                RegStore::WriteInteger(kZrq, QStringLiteral("t%1_%2").arg(t).arg(i), i);
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(RegStore::ValueNames(kZrq).size(), 100);
    EXPECT_EQ(RegStore::ReadInteger(kZrq, QStringLiteral("t3_24")).value(), 24);
}

// Children report a passed test by exit code 0; 30 seconds bounds each wait so a stuck child fails
// the test instead of hanging it.
TEST(RegistryStore, ValuesCrossProcessesAndConcurrentWritersBothSurvive)
{
    TempUserDirs dirs;
    // Another process reads what this one wrote.
    ASSERT_TRUE(RegStore::WriteString(kZrq, QStringLiteral("Last playlist"), QStringLiteral("/home/u/My list.Velora")));
    std::unique_ptr<QProcess> reader(StartChild(dirs, QStringLiteral("read"), QStringLiteral("Last playlist")));
    ASSERT_TRUE(reader->waitForFinished(30000));
    EXPECT_EQ(reader->exitCode(), 0);
    EXPECT_TRUE(reader->readAllStandardOutput().contains("/home/u/My list.Velora"));

    // Two processes write at once; this one reads everything both wrote.
    std::unique_ptr<QProcess> a(StartChild(dirs, QStringLiteral("write"), QStringLiteral("a:40")));
    // Both children and this process write 40 values each at the same time; value_or(-1) turns a
    // lost value into a failed comparison rather than an exception.
    std::unique_ptr<QProcess> b(StartChild(dirs, QStringLiteral("write"), QStringLiteral("b:40")));
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(RegStore::WriteInteger(kZrq, QStringLiteral("c%1").arg(i), i));
    ASSERT_TRUE(a->waitForFinished(30000));
    ASSERT_TRUE(b->waitForFinished(30000));
    EXPECT_EQ(a->exitCode(), 0);
    EXPECT_EQ(b->exitCode(), 0);
    for (const char* prefix : {"a", "b", "c"})
        for (int i = 0; i < 40; ++i)
            EXPECT_EQ(RegStore::ReadInteger(kZrq, QLatin1String(prefix) + QString::number(i)).value_or(-1), i)
                << prefix << i;
    const QString last = RegStore::ReadString(kZrq, QStringLiteral("Last playlist")).value();
    // Both children write the playlist name last, so either one may win.
    EXPECT_TRUE(last == QLatin1String("a.Velora") || last == QLatin1String("b.Velora")) << last.toStdString();
}

// A loop child is killed six times at a random moment; the fixed seed repeats the same delays on
// every run.
TEST(RegistryStore, KilledWriterNeverLeavesATruncatedStore)
{
    TempUserDirs dirs;
    ASSERT_TRUE(RegStore::WriteString(kZrq, QStringLiteral("Keep"), QStringLiteral("kept")));
    std::mt19937 rng(12345);
    for (int kill = 0; kill < 6; ++kill) {
        std::unique_ptr<QProcess> w(StartChild(dirs, QStringLiteral("loop"), QString()));
        ASSERT_TRUE(w->waitForStarted(kEventLimitMs));
        // Wait until the writer is inside its loop, then kill it at a random moment.
        QElapsedTimer clock;
        clock.start();
        // Round is deleted at the end of each iteration, so this waits until the new child has
        // completed at least one round before the random delay.
        while (!RegStore::ReadInteger(kZrq, QStringLiteral("Round")).has_value() && clock.elapsed() < kEventLimitMs)
            QThread::msleep(5);
        QThread::msleep(std::uniform_int_distribution<int>(0, 40)(rng));
        ::kill(static_cast<pid_t>(w->processId()), SIGKILL);
        ASSERT_TRUE(w->waitForFinished(10000));

        QFile f(RegStore::FilePath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QJsonParseError err{};
        QJsonDocument::fromJson(f.readAll(), &err);
        // A file cut off during a write would not parse.
        ASSERT_EQ(err.error, QJsonParseError::NoError) << "store truncated after kill " << kill;
        const QString blob = RegStore::ReadString(kZrq, QStringLiteral("Blob")).value_or(QString());
        ASSERT_EQ(blob.size(), 100000);
        // Counting the first letter over the whole value proves it holds one complete round, not a
        // mix of two.
        EXPECT_EQ(blob.count(blob.at(0)), 100000);
        EXPECT_EQ(RegStore::ReadString(kZrq, QStringLiteral("Keep")).value(), QStringLiteral("kept"));
        // The dead writer's lock is gone.
        EXPECT_TRUE(RegStore::DeleteValue(kZrq, QStringLiteral("Round")));
    }
}

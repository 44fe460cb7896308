/*
 * Tests Scalora's number, size and message helpers and the TBrixIniFile settings store. ErrorOf
 * returns the message of the error a call raises, and RecordingDialogs records message boxes
 * instead of showing them, so tests can count and read them. The BrixIni fixture sets an
 * application name before each test and keeps a TempUserDirs, so the ini files are written under a
 * temporary data home. A control is stored under its object name in the section given to CreateW
 * and restored from it by CreateR.
 */
#include "BrixTPU.h"
#include "cINIFile.h"
#include "cIO.h"

#include "support/ErrorOf.h"
#include "support/RecordingDialogs.h"
#include "support/TempUserDirs.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QWidget>
#include <gtest/gtest.h>
#include <limits>

// The digits are cut, not rounded: 7.9 with 0 decimals gives "7" and 12.3456 with 2 gives "12.34".
// 3.0 with 2 decimals drops its zeros to "3", while 1.07421875 with 1 decimal gives "1.0".
TEST(ScaloraNumbers, Real2StrCutsDigits)
{
    struct Case { int decimals; double value; const char* text; };
    for (const Case& c : {Case{0, 7.9, "7"}, Case{2, 3.0, "3"}, Case{2, 12.3456, "12.34"}, Case{1, 1.07421875, "1.0"},
                          Case{3, -2.5, "-2.5"}, Case{2, 1234567.891, "1234567.89"}})
        EXPECT_EQ(Scalora::Real2Str(c.decimals, c.value), QString::fromLatin1(c.text)) << c.value;
    // A NaN raises an error instead of giving text.
    EXPECT_EQ(ErrorOf([] { Scalora::Real2Str(1, std::numeric_limits<double>::quiet_NaN()); }),
              QStringLiteral("Float number is NAN!"));
}

TEST(ScaloraNumbers, FormatBytesUpToTerabytes)
{
    struct Case { qint64 size; const char* text; };
    // Sizes from 1024 up use units of 1024, cut to one decimal: 1100 / 1024 is about 1.07, shown
    // as "1.0 KB"; 5000000 / 1048576 is about 4.77, shown as "4.7 MB"; 5 * 2^40 + 2^39 gives "5.5
    // TB". Zero and sizes below 1024 are written with different capitals ("0 Bytes", "1023
    // bytes").
    for (const Case& c : {Case{0, "0 Bytes"}, Case{1023, "1023 bytes"}, Case{1024, "1 KB"}, Case{1100, "1.0 KB"},
                          Case{1536, "1.5 KB"}, Case{2048, "2 KB"}, Case{5000000, "4.7 MB"},
                          Case{qint64(3) << 30, "3 GB"}, Case{(qint64(5) << 40) + (qint64(1) << 39), "5.5 TB"}})
        EXPECT_EQ(Scalora::FormatBytes(1, c.size), QString::fromLatin1(c.text)) << c.size;
}

TEST(ScaloraNumbers, PercentAndFileSize)
{
    // 25 of 200 is 12.5 percent.
    EXPECT_DOUBLE_EQ(Scalora::Percent(25, 200), 12.5);
    // A zero divider raises instead of returning infinity.
    EXPECT_EQ(ErrorOf([] { Scalora::Percent(1, 0); }), QStringLiteral("Percent error. 0 divider."));
    QTemporaryDir dir;
    const QString f = dir.path() + QStringLiteral("/five.bin");
    QFile file(f);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("12345");
    file.close();
    EXPECT_EQ(Scalora::GetFileSize(f), 5);
    // Cleared first so that the count below holds only this call's box.
    RecordingDialogs::Instance().Clear();
    // A missing file both raises and shows exactly one box, whose text holds the quoted path
    // followed by "does not exist".
    EXPECT_EQ(ErrorOf([&] { Scalora::GetFileSize(f + QStringLiteral(".no")); }),
              QStringLiteral("GetFileSize - File does not exist!"));
    ASSERT_EQ(RecordingDialogs::Instance().Boxes.size(), 1);
    EXPECT_TRUE(RecordingDialogs::Instance().Last().Text.contains(QStringLiteral("\" does not exist")));
}

TEST(ScaloraNumbers, BoxesCaptionedWithTheProgramName)
{
    auto& d = RecordingDialogs::Instance();
    d.Clear();
    // The word CRLF becomes a line break, "one CRLF two" giving "one\ntwo"; the empty error
    // message that follows shows no box, so the count stays at 1.
    Scalora::MessageWarning(QStringLiteral("one CRLF two"));
    Scalora::MessageError(QString());
    ASSERT_EQ(d.Boxes.size(), 1);
    EXPECT_EQ(d.Last().Text, QStringLiteral("one\ntwo"));
    EXPECT_EQ(d.Last().Caption, Scalora::ProgramName() + QStringLiteral(" - Warning"));
}

class BrixIni : public ::testing::Test {
protected:
    // Dirs is constructed before SetUp runs, so the name is set inside the temporary directories.
    void SetUp() override { Brix::SetAppName(QStringLiteral("Scalora-Test")); }
    TempUserDirs Dirs;
};

TEST_F(BrixIni, ControlsRoundTripUnderTheirNames)
{
    QWidget form;
    auto* spin = new QSpinBox(&form);
    auto* track = new QSlider(&form);
    auto* check = new QCheckBox(&form);
    auto* radio = new QRadioButton(&form);
    auto* edit = new QLineEdit(&form);
    auto* tabs = new QTabWidget(&form);
    spin->setObjectName(QStringLiteral("spnA"));
    track->setObjectName(QStringLiteral("trkB"));
    check->setObjectName(QStringLiteral("chkC"));
    radio->setObjectName(QStringLiteral("radD"));
    edit->setObjectName(QStringLiteral("edtE"));
    tabs->setObjectName(QStringLiteral("Pages"));
    tabs->addTab(new QWidget, QStringLiteral("a"));
    tabs->addTab(new QWidget, QStringLiteral("b"));
    spin->setRange(0, 1000);
    spin->setValue(640);
    track->setRange(1, 100);
    track->setValue(77);
    check->setTristate(true);
    check->setCheckState(Qt::PartiallyChecked);
    radio->setChecked(true);
    edit->setText(QStringLiteral("/tmp/a b"));
    tabs->setCurrentIndex(1);
    {
        // The writer lives only in this block, so it is gone before the values are read back
        // below.
        auto ini = TBrixIniFile::CreateW(QStringLiteral("Main"));
        for (QObject* c : std::initializer_list<QObject*>{spin, track, check, radio, edit, tabs}) ini->Write(c);
    }
    // A partly checked tristate box is stored as 2, under section Main with the box's object name
    // as the key.
    EXPECT_EQ(TBrixIniFile(QStringLiteral("Main")).ReadInteger(QStringLiteral("Main"), QStringLiteral("chkC"), -1), 2);
    EXPECT_TRUE(Brix::IniFilePath().startsWith(Dirs.DataHome() + QStringLiteral("/Scalora-Test/")));

    // Each control is moved away from its stored value, so every check below shows that Read
    // restored it.
    spin->setValue(1);
    track->setValue(1);
    check->setCheckState(Qt::Unchecked);
    radio->setChecked(false);
    edit->clear();
    tabs->setCurrentIndex(0);
    int changes = 0;
    // Connected only after the reset, so the count shows that Read changes the spin box exactly
    // once, from 1 to 640.
    QObject::connect(spin, &QSpinBox::valueChanged, [&] { ++changes; });
    auto ini = TBrixIniFile::CreateR(QStringLiteral("Main"));
    for (QObject* c : std::initializer_list<QObject*>{spin, track, check, radio, edit, tabs}) ini->Read(c);
    EXPECT_EQ(spin->value(), 640);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(track->value(), 77);
    EXPECT_EQ(check->checkState(), Qt::PartiallyChecked);
    EXPECT_TRUE(radio->isChecked());
    EXPECT_EQ(edit->text(), QStringLiteral("/tmp/a b"));
    EXPECT_EQ(tabs->currentIndex(), 1);

    // A missing key leaves the control alone; other classes raise.
    auto* other = new QSpinBox(&form);
    other->setObjectName(QStringLiteral("spnMissing"));
    other->setValue(42);
    // spnMissing has no key in the file, so its 42 survives the Read.
    ini->Read(other);
    EXPECT_EQ(other->value(), 42);
    auto* label = new QLabel(&form);
    EXPECT_EQ(ErrorOf([&] { ini->Write(label); }), QStringLiteral("Unsupported control: QLabel"));
}

TEST_F(BrixIni, MaximizedWindowStoresStateTwoWithNormalBounds)
{
    QWidget w;
    w.setObjectName(QStringLiteral("MainForm"));
    w.setGeometry(30, 40, 500, 400);
    w.show();
    // Shown at normal size first, so the stored bounds are the normal 30, 40, 500 x 400, with
    // WindowState 2 marking the maximized state.
    w.showMaximized();
    TBrixIniFile::CreateW(QStringLiteral("Main"))->Write(&w);
    // The window's values sit in a section named after its object name, not in Main.
    TBrixIniFile ini(QStringLiteral("MainForm"));
    EXPECT_EQ(ini.Read(QStringLiteral("WindowState"), -1), 2);
    EXPECT_EQ(ini.Read(QStringLiteral("Width"), -1), 500);
    EXPECT_EQ(ini.Read(QStringLiteral("Height"), -1), 400);
    EXPECT_EQ(ini.Read(QStringLiteral("Left"), -1), 30);
    EXPECT_EQ(ini.Read(QStringLiteral("Top"), -1), 40);

    QWidget back;
    back.setObjectName(QStringLiteral("MainForm"));
    // Reading gives back the normal size together with the maximized flag.
    TBrixIniFile::CreateR(QStringLiteral("Main"))->Read(&back);
    EXPECT_EQ(back.geometry().size(), QSize(500, 400));
    EXPECT_TRUE(back.windowState() & Qt::WindowMaximized);
}

TEST_F(BrixIni, SectionWithoutTopKeepsTheDesignPosition)
{
    {
        // Left and Width are written but Top is not.
        TBrixIniFile ini(QStringLiteral("Form2"));
        ini.Write(QStringLiteral("Left"), 5);
        ini.Write(QStringLiteral("Width"), 9);
    }
    QWidget w;
    w.setObjectName(QStringLiteral("Form2"));
    w.setGeometry(100, 100, 300, 200);
    // With no Top in its section, the window keeps its design geometry; Left 5 and Width 9 are not
    // applied either.
    TBrixIniFile(QStringLiteral("x")).ReadCtrlPos(&w);
    EXPECT_EQ(w.geometry(), QRect(100, 100, 300, 200));
}

TEST_F(BrixIni, DatesKeepTheDayAndAppNameIsChecked)
{
    {
        TBrixIniFile ini(QStringLiteral("Main"));
        // Only the day is stored, as year-month-day text; the hours and minutes are dropped, so it
        // reads back as that day at midnight.
        ini.WriteDateU(QStringLiteral("Updates_LastCheck"), EncodeDateTime(2026, 3, 7, 18, 45));
        EXPECT_EQ(ini.Read(QStringLiteral("Updates_LastCheck"), QString()), QStringLiteral("2026-03-07"));
        EXPECT_EQ(ini.ReadDateU(QStringLiteral("Updates_LastCheck"), 0), EncodeDateTime(2026, 3, 7));
        // A stored value that is not a real date and a missing key both give the default passed
        // in.
        ini.Write(QStringLiteral("Bad"), QStringLiteral("2026-13-40"));
        EXPECT_EQ(ini.ReadDateU(QStringLiteral("Bad"), 5.0), 5.0);
        EXPECT_EQ(ini.ReadDateU(QStringLiteral("None"), 6.0), 6.0);
    }
    // An empty application name makes the constructor raise; a name with a slash raises as well,
    // with some message.
    Brix::SetAppName(QString());
    EXPECT_EQ(ErrorOf([] { TBrixIniFile ini(QStringLiteral("Main")); }), QStringLiteral("AppName is empty!"));
    Brix::SetAppName(QStringLiteral("a/b"));
    EXPECT_FALSE(ErrorOf([] { TBrixIniFile ini(QStringLiteral("Main")); }).isEmpty());
}

// The parallax layer editor, offscreen, with scripted boxes and pickers: the
// demo scene it opens on, its checks before saving, removing and moving
// layers, what it saves, and exporting and importing ".plx2lr" files.
#include <gtest/gtest.h>

#include "Animations/Parallax/FormParallaxLayerEditor.h"
#include "Animations/Parallax/ParallaxEngine.h"
#include "Platform/Dialogs.h"
#include "QuillCore/IniEngine.h"
#include "support/RecordingDialogs.h"
#include "Vcl/Imaging/DecodeBudget.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QSlider>
#include <QTemporaryDir>

namespace {

// Drives the parallax layer editor through its click handlers and checks the layers, list rows,
// labels and files that come out. All tests share one RecordingDialogs recorder: a test puts
// answers in Answers and file paths in FileAnswers before the click that asks for them, and reads
// Boxes, Last() and FileDialogs after it. WriteText and WritePng build scene folders on disk
// before EditFolder opens them. EditorGuard hands each editor to deleteLater at scope end, so an
// early ASSERT return still schedules the widget for deletion.
RecordingDialogs& Dlg()
{
    // One recorder outlives every test, so each test calls Clear first; otherwise Last() and Boxes
    // could show a box from an earlier test.
    return RecordingDialogs::Instance();
}

// The parent folder is made first because QFile cannot open a path whose folder is missing. An
// ASSERT here returns only from this helper, not from the calling test.
void WriteText(const QString& Path, const QByteArray& Text)
{
    QDir().mkpath(QFileInfo(Path).path());
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Text);
}

// Every pixel gets the same colour, so a later check of pixel(0, 0) tells which source picture
// ended up in a file.
void WritePng(const QString& Path, QRgb Colour)
{
    QDir().mkpath(QFileInfo(Path).path());
    QImage img(4, 3, QImage::Format_ARGB32);
    img.fill(QColor::fromRgba(Colour));
    ASSERT_TRUE(img.save(Path, "PNG"));
}

// Rows are found by the object name "lstLayers" and read as shown, in the form "n. name (X:motion
// Y:motion)".
QStringList ListTexts(TfrmParallaxLayerEditor* E)
{
    QStringList out;
    auto* list = E->findChild<QListWidget*>("lstLayers");
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

// deleteLater only queues the editor for deletion on the event loop; a null pointer is skipped.
struct EditorGuard {
    TfrmParallaxLayerEditor* E;
    ~EditorGuard()
    {
        if (E) E->deleteLater();
    }
};

}  // namespace

TEST(ParallaxLayerEditor, OpensOnTheDemoScene)
{
    Dlg().Clear();
    QTemporaryDir dir;
    const QString folder = dir.filePath("new scene");
    // The folder does not exist yet. The editor still opens on the three-layer demo scene, and the
    // title shows the folder with a trailing slash.
    TfrmParallaxLayerEditor* e = TfrmParallaxLayerEditor::EditFolder(folder);
    EditorGuard g{e};
    EXPECT_EQ(e->windowTitle(), "Parallax Layer Editor - " + folder + "/");
    EXPECT_EQ(ListTexts(e), (QStringList{"1. layer1.png (X:1.00 Y:1.00)", "2. Clock (X:0.50 Y:0.50)",
                                         "3. layer3.png (X:0.20 Y:0.20)"}));
    EXPECT_EQ(e->CurrentLayer(), 0);
    EXPECT_EQ(e->findChild<QLabel*>("lblMaxShift")->text(), "40 px");
    EXPECT_EQ(e->Layers()[1].ClockX, 760);
    EXPECT_EQ(e->Layers()[1].ClockY, 530);
    EXPECT_TRUE(e->findChild<QWidget*>("grpClock")->isHidden()) << "a picture layer shows the Image group";
    // A screenshot is taken only when the environment variable names a folder.
    if (const QString shots = qEnvironmentVariable("VELORA_SCREENSHOT_DIR"); !shots.isEmpty())
        e->grab().save(QDir(shots).filePath("parallax-layer-editor.png"));
}

TEST(ParallaxLayerEditor, ReadsTheFolderWithItsOwnDefaults)
{
    Dlg().Clear();
    QTemporaryDir dir;
    WriteText(dir.filePath("parallax.cfg"),
              "[Parallax]\nLayerCount=2\nMaxShift=500\n[Layer1]\nDepth=0.3\nOscillation=-2\n[Layer2]\nType=clock\n");
    TfrmParallaxLayerEditor* e = TfrmParallaxLayerEditor::EditFolder(dir.path());
    EditorGuard g{e};
    // MaxShift=500 in the file shows as 200 on the slider, so the value is held at that limit.
    EXPECT_EQ(e->findChild<QSlider*>("trkMaxShift")->value(), 200) << "MaxShift 500 shows 200";
    ASSERT_EQ(e->Layers().size(), 2u);
    const TLayerConfig& pic = e->Layers()[0];
    // Depth=0.3 is read as MotionX, and the negative Oscillation -2 turns into 0.
    EXPECT_TRUE(pic.FileName.isEmpty() && pic.Oscillation == 0 && pic.MotionX == 0.3f);
    const TLayerConfig& clock = e->Layers()[1];
    // The clock section sets only Type, so every clock field here is the editor's default.
    EXPECT_TRUE(clock.ClockFontSize == 72 && clock.ClockX == 200 && clock.ClockY == 200 && clock.ClockWidth == 500
                && clock.ClockHeight == 150 && clock.ClockFormat == "hh:nn:ss");

    // Saving complains about the picture without a file and selects it.
    e->SelectLayer(1);
    // Layer 2 is selected, but the check finds layer 1 without a file, shows the box, moves the
    // selection to row 0 and does not save.
    e->SaveClick();
    ASSERT_FALSE(Dlg().Boxes.isEmpty());
    EXPECT_EQ(Dlg().Last().Text, "Layer 1 (Image) needs a PNG file.");
    EXPECT_EQ(e->CurrentLayer(), 0);
    EXPECT_FALSE(e->Saved());
    EXPECT_TRUE(e->isVisible()) << "the dialog stays";
}

TEST(ParallaxLayerEditor, RemovingAndMovingLayers)
{
    Dlg().Clear();
    QTemporaryDir dir;
    WriteText(dir.filePath("parallax.cfg"), "[Parallax]\nLayerCount=1\n[Layer1]\nFile=a.png\n");
    TfrmParallaxLayerEditor* e = TfrmParallaxLayerEditor::EditFolder(dir.path());
    EditorGuard g{e};
    // The layers become [a.png, clock, clock]. Each add selects the new layer, which gets
    // Oscillation 2.
    e->AddClockClick();
    e->AddClockClick();
    EXPECT_EQ(e->CurrentLayer(), 2) << "a new layer is selected";
    EXPECT_EQ(e->Layers()[2].Oscillation, 2.0f);
    // Moving up gives [a.png, clock2, clock1] with row 1 selected. Moving row 0 down then gives
    // [clock2, a.png, clock1]. The a.png row shows 0.50 because its section has no Depth or
    // MotionX.
    e->MoveClick(-1);
    EXPECT_EQ(e->CurrentLayer(), 1) << "the moved layer stays selected";
    e->SelectLayer(0);
    e->MoveClick(1);
    EXPECT_EQ(ListTexts(e)[1], "2. a.png (X:0.50 Y:0.50)");
    e->SelectLayer(2);
    // The answer is queued before the click; IDNO keeps the layer.
    Dlg().Answers = {IDNO};
    e->RemoveClick();
    EXPECT_EQ(Dlg().Last().Text, "Remove layer 3?");
    EXPECT_EQ(e->Layers().size(), 3u) << "No keeps the layer";
    Dlg().Answers = {IDYES};
    e->RemoveClick();
    // With three layers, removing row 2 selects row 1, the new last row.
    EXPECT_EQ(e->CurrentLayer(), 1) << "removing the last layer selects the new last";
    Dlg().Answers = {IDYES, IDYES};
    e->RemoveClick();
    e->RemoveClick();
    // Two more removals empty the list, and the selection becomes -1.
    EXPECT_EQ(e->CurrentLayer(), -1);
    EXPECT_FALSE(e->findChild<QLabel*>("lblNoLayer")->isHidden()) << "the hint shows without layers";
    EXPECT_TRUE(e->findChild<QWidget*>("trkMotionX")->isHidden());
    e->SaveClick();
    EXPECT_EQ(Dlg().Last().Text, "Add at least one layer before saving.");
    // With no layers, export refuses just as save does.
    e->ExportClick();
    EXPECT_EQ(Dlg().Last().Text, "Add at least one layer before exporting.");
}

TEST(ParallaxLayerEditor, AddingAPictureCopiesItIntoTheFolder)
{
    Dlg().Clear();
    QTemporaryDir dir;
    const QString scene = dir.filePath("scene"), elsewhere = dir.filePath("Elsewhere");
    QDir().mkpath(elsewhere);
    WritePng(elsewhere + "/hill.png", qRgb(1, 2, 3));
    WriteText(scene + "/parallax.cfg", "[Parallax]\nLayerCount=0\n");
    TfrmParallaxLayerEditor* e = TfrmParallaxLayerEditor::EditFolder(scene);
    EditorGuard g{e};
    // The open dialog returns this path, which lies outside the scene folder.
    Dlg().FileAnswers = {{elsewhere + "/hill.png"}};
    e->AddImageClick();
    EXPECT_EQ(Dlg().FileDialogs.back().Filter, "PNG Images|*.png");
    ASSERT_EQ(e->Layers().size(), 1u);
    EXPECT_EQ(e->Layers()[0].FileName, "hill.png");
    // The picture is copied into the scene folder under its own name, and the layer keeps only
    // that bare name.
    EXPECT_TRUE(QFile::exists(scene + "/hill.png"));
    // Again: the name exists in the folder; No abandons the command.
    Dlg().FileAnswers = {{elsewhere + "/hill.png"}};
    // The same name now exists in the folder, so the editor asks. IDNO stops the command, and no
    // second layer is added.
    Dlg().Answers = {IDNO};
    e->AddImageClick();
    EXPECT_EQ(Dlg().Last().Text, "\"hill.png\" already exists in the folder. Overwrite?");
    EXPECT_EQ(e->Layers().size(), 1u);
    // Save && Close writes the file: Depth equal to MotionX, no Oscillation.
    e->SaveClick();
    EXPECT_TRUE(e->Saved());
    TMemIniFile ini(scene + "/parallax.cfg");
    EXPECT_EQ(ini.ReadString("Layer1", "Depth", ""), "0.5");
    EXPECT_EQ(ini.ReadString("Layer1", "File", ""), "hill.png");
    EXPECT_FALSE(ini.ValueExists("Layer1", "Oscillation"));
    EXPECT_FALSE(ini.ValueExists("Layer1", "Type"));
}

TEST(ParallaxLayerEditor, ExportAndImportRoundTrip)
{
    Dlg().Clear();
    QTemporaryDir dir;
    const QString a = dir.filePath("a"), b = dir.filePath("b"), file = dir.filePath("scene.plx2lr");
    WritePng(a + "/sky.png", qRgb(10, 20, 30));
    WritePng(a + "/front.png", qRgba(200, 100, 0, 128));
    // Folder a holds two pictures and a clock, with MaxShift 66 and a half-transparent front
    // picture.
    WriteText(a + "/parallax.cfg",
              "[Parallax]\nLayerCount=3\nMaxShift=66\n[Layer1]\nFile=sky.png\nMotionX=1\nMotionY=0.75\n"
              "[Layer2]\nType=clock\nMotionX=0.5\nTimeSpeedX=3\nOscillation=2.5\nClockFormat=hh:nn\n"
              "ClockFontName=DejaVu Sans\nClockFontSize=40\nClockFontColor=255\nClockX=10\nClockY=20\n"
              "ClockWidth=300\nClockHeight=90\n[Layer3]\nFile=front.png\nDepth=0.2\n");
    {
        TfrmParallaxLayerEditor* e = TfrmParallaxLayerEditor::EditFolder(a);
        EditorGuard g{e};
        Dlg().FileAnswers = {{file}};
        // The save dialog returns the export path and is asked for the "plx2lr" default extension.
        e->ExportClick();
        EXPECT_EQ(Dlg().Last().Text, "Exported successfully.");
        EXPECT_EQ(Dlg().FileDialogs.back().DefaultExt, "plx2lr");
    }
    TParallaxEngine check;
    // The export can be read back by the engine directly. SmoothFactor is 0.12 even though the cfg
    // names no smoothing.
    check.LoadFromFile(file);
    EXPECT_FLOAT_EQ(check.SmoothFactor, 0.12f);

    QDir().mkpath(b);
    WriteText(b + "/parallax.cfg", "[Parallax]\nLayerCount=0\n");
    // On import, each picture is written under a name taken from its layer position. Sky becomes
    // layer1.png and front becomes layer3.png, while the clock in position 2 gets no file.
    TfrmParallaxLayerEditor* e = TfrmParallaxLayerEditor::EditFolder(b);
    EditorGuard g{e};
    Dlg().FileAnswers = {{file}};
    e->ImportClick();
    ASSERT_EQ(e->Layers().size(), 3u);
    EXPECT_EQ(e->findChild<QSlider*>("trkMaxShift")->value(), 66);
    EXPECT_EQ(e->CurrentLayer(), 0);
    const TLayerConfig& sky = e->Layers()[0];
    EXPECT_TRUE(sky.FileName == "layer1.png" && sky.MotionX == 1 && sky.MotionY == 0.75f);
    EXPECT_EQ(QImage(b + "/layer1.png").pixel(0, 0), qRgb(10, 20, 30));
    const TLayerConfig& clock = e->Layers()[1];
    EXPECT_TRUE(clock.Kind == plkClock && clock.TimeSpeedX == 3 && clock.Oscillation == 2.5f
                && clock.ClockFormat == "hh:nn" && clock.ClockFont == "DejaVu Sans" && clock.ClockFontSize == 40
                && clock.ClockColor == 255 && clock.ClockX == 10 && clock.ClockY == 20 && clock.ClockWidth == 300
                && clock.ClockHeight == 90 && clock.FileName.isEmpty());
    EXPECT_EQ(e->Layers()[2].FileName, "layer3.png");

    // A second import asks before replacing; No picks the next free name.
    Dlg().FileAnswers = {{file}};
    // The three answers go to the questions in the order the import asks them. The checks below
    // show that layer 1 was kept under a new name and layer 3 was replaced.
    Dlg().Answers = {IDNO, IDYES, IDNO};
    // The old bytes are read first, so the check can prove that declining left layer1.png
    // untouched.
    const QByteArray before = [&] { QFile f(b + "/layer1.png"); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    e->ImportClick();
    // Declining the replacement moves the picture to the next free name, layer1_2.png.
    EXPECT_EQ(e->Layers()[0].FileName, "layer1_2.png");
    EXPECT_EQ(e->Layers()[2].FileName, "layer3.png") << "Yes replaces";
    QFile kept(b + "/layer1.png");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), before) << "No keeps the old file";

    // A missing picture stops the export without a file.
    QFile::remove(b + "/layer3.png");
    const QString second = dir.filePath("second.plx2lr");
    Dlg().FileAnswers = {{second}};
    e->ExportClick();
    EXPECT_EQ(Dlg().Last().Text, "Layer 3: PNG file not found: " + b + "/layer3.png");
    EXPECT_FALSE(QFile::exists(second));

    // A damaged file leaves the layers as they were.
    WriteText(dir.filePath("bad.plx2lr"), "not a scene");
    Dlg().FileAnswers = {{dir.filePath("bad.plx2lr")}};
    e->ImportClick();
    EXPECT_EQ(Dlg().Last().Text, "Invalid or unsupported .plx2lr file");
    EXPECT_EQ(e->Layers().size(), 3u);
}

// An import copies each image layer's PNG bytes out as they are: the window
// thread decodes none of them. A layer that is no PNG, or wider than a
// layer may be, is refused by its header and leaves the layers as they were.
TEST(ParallaxLayerEditor, ImportCopiesTheLayerBytesWithoutDecoding)
{
    Dlg().Clear();
    QTemporaryDir dir;
    const QString b = dir.filePath("b");
    QDir().mkpath(b);
    WriteText(b + "/parallax.cfg", "[Parallax]\nLayerCount=0\n");
    // Builds a one-layer .plx2lr file from the raw bytes given, so a test can import PNG data or
    // non-PNG data.
    const auto scene = [&](const QString& Name, const QByteArray& Png) {
        TParallaxEngine e;
        TParallaxLayer l;
        l.PngData = Png;
        l.MotionX = 0.5f;
        e.AddLayer(l);
        const QString file = dir.filePath(Name);
        e.SaveToFile(file);
        return file;
    };
    // The picture is 600x300 and encoded in memory, so its exact bytes can be compared with the
    // copy.
    QImage img(600, 300, QImage::Format_ARGB32);
    img.fill(qRgba(30, 60, 90, 200));
    QByteArray png;
    {
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        ASSERT_TRUE(img.save(&buf, "PNG"));
    }
    TfrmParallaxLayerEditor* e = TfrmParallaxLayerEditor::EditFolder(b);
    EditorGuard g{e};
    // The counter is noted before the import; an unchanged count afterwards means no layer was
    // decoded on the window thread.
    const int64_t windowDecodes = WindowThreadDecodes();
    Dlg().FileAnswers = {{scene("good.plx2lr", png)}};
    e->ImportClick();
    EXPECT_EQ(WindowThreadDecodes(), windowDecodes) << "a layer decoded on the window thread";
    ASSERT_EQ(e->Layers().size(), 1u);
    EXPECT_EQ(e->Layers()[0].FileName, "layer1.png");
    QFile copied(b + "/layer1.png");
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    // The copy matches the encoded bytes exactly.
    EXPECT_EQ(copied.readAll(), png);

    QByteArray wide = png;
    // Byte 16 is the first byte of the IHDR width, after the 8-byte signature and the 4-byte chunk
    // length and type. 0x7F there makes the width at least 0x7F000000.
    wide[16] = char(0x7F);  // the IHDR width: far past a layer's
    // Each case pairs the bytes given to the import with the start of the error box it should
    // show.
    const struct { const char* what; QByteArray data; const char* error; } refused[] = {
        {"no PNG", QByteArray(64, 'x'), "PNG error: the layer is no PNG picture"},
        {"too wide", wide, "Layer picture too wide"},
    };
    for (const auto& c : refused) {
        Dlg().FileAnswers = {{scene(QString::fromLatin1(c.what) + ".plx2lr", c.data)}};
        e->ImportClick();
        // Only the start of the message is checked, since the box may add more after it.
        EXPECT_TRUE(Dlg().Last().Text.startsWith(QString::fromLatin1(c.error))) << c.what << ": " << Dlg().Last().Text.toStdString();
        // A refused layer leaves the one layer from the good import.
        EXPECT_EQ(e->Layers().size(), 1u) << c.what;
        EXPECT_EQ(WindowThreadDecodes(), windowDecodes) << c.what;
    }
}

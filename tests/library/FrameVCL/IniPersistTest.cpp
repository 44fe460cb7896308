/*
 * Checks how TIniFileVCL and TIniFileApp save a form's controls to an INI file and load them back.
 * A demo form with one control of each handled kind is saved with asFull, its file text is
 * inspected, and a second form loads it. Further tests cover the asPosOnly subset, argument errors
 * with their exact messages, damaged or stale values that fall back with a log line, and window
 * bounds for fixed-size, maximized and new forms. They also cover main-form extras, registered
 * control kinds, and the shortcut and colour text conversions. Each test writes sub/Program.ini
 * inside its own temporary folder.
 */
#include <gtest/gtest.h>

#include "QuillCore/TextFile.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Common/IniFile.h"
#include "QuillVcl/Visual/FloatSpinEdit.h"
#include "QuillVcl/Visual/INIFile.h"
#include "QuillVcl/Visual/LabelEdit.h"
#include "QuillVcl/Visual/ListBox.h"
#include "QuillVcl/Visual/PathEdit.h"
#include "QuillVcl/Visual/SpinEdit.h"
#include "QuillVcl/Visual/SpinEditDelayed.h"
#include "Vcl/Dialogs.h"
#include "Vcl/ExtCtrls.h"
#include "Vcl/FileCtrl.h"
#include "Vcl/Forms.h"
#include "Vcl/Graphics.h"
#include "Vcl/Menus.h"
#include "support/ErrorOf.h"
#include "support/RecordingDialogs.h"
#include "support/TestAppData.h"
#include "support/TestFiles.h"
#include "support/WaitUntil.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QSplitter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

namespace {

// A settings window with one control of every kind the persistence knows,
// and a frame with a control of its own.
struct DemoForm {
    explicit DemoForm(const QString& folder)
    {
        // Every control gets an object name, because the walk skips unnamed ones; widgets also go
        // into the layout, while actions and dialogs are only parented to the form.
        Form = std::make_unique<QWidget>();
        QWidget* f = Form.get();
        f->setObjectName(QStringLiteral("frmDemo"));
        auto* lay = new QVBoxLayout(f);
        // if constexpr keeps a QAction out of addWidget, which accepts only widgets, and the
        // lambda returns its argument with the type it was given, so each field keeps its own
        // type.
        auto add = [&](auto* w, const char* name) {
            w->setObjectName(QString::fromLatin1(name));
            if constexpr (std::is_base_of_v<QWidget, std::remove_pointer_t<decltype(w)>>) lay->addWidget(w);
            return w;
        };
        Action = add(new QAction(QStringLiteral("Shuffle"), f), "actShuffle");
        Action->setCheckable(true);
        Check = add(new QCheckBox(QStringLiteral("Tristate")), "chkTri");
        Check->setTristate(true);
        Radio = add(new QRadioButton(QStringLiteral("Radio")), "radOne");
        Combo = add(new QComboBox, "cmbStyle");
        Combo->addItems({"Tile", "Zoom", "Fill"});
        FileList = add(new TFileListBox, "lstFiles");
        FileList->SetDirectory(folder);
        Filter = add(new TFilterComboBox, "cmbFilter");
        Filter->SetFilter(QStringLiteral("All|*.*|Text|*.txt|Images|*.png"));
        // The filter is bound to the file list, so the restored filter sets the list's mask; the
        // filter text pairs each caption with a mask.
        Filter->SetFileList(FileList);
        Number = add(new QDoubleSpinBox, "numScale");
        Number->setRange(0, 100);
        LabelEdit = add(new TBrixLabelEdit, "edtName");
        Edit = add(new QLineEdit, "edtPlain");
        Spin = add(new TBrixSpinEdit, "spnCount");
        SpinD = add(new TBrixSpinEditD, "spnDelay");
        Tabs = add(new QTabWidget, "pgcMain");
        for (const char* t : {"One", "Two", "Three"}) Tabs->addTab(new QWidget, QString::fromLatin1(t));
        // A control on a tab page is found through the page control.
        TabCheck = new QCheckBox(QStringLiteral("On page"), Tabs->widget(1));
        TabCheck->setObjectName(QStringLiteral("chkOnPage"));
        HotKey = add(new QKeySequenceEdit, "hkNext");
        RadioGroup = add(new TRadioGroup, "rgSpan");
        RadioGroup->SetItems({"Clone", "Expand", "Individual"});
        Track = add(new QSlider(Qt::Horizontal), "trkSpeed");
        Track->setRange(0, 50);
        Scroll = add(new QScrollBar(Qt::Horizontal), "sbOffset");
        Scroll->setRange(0, 500);
        Toggle = add(new TToggleSwitch, "tsEnabled");
        Shape = add(new TShape, "shpColor");
        ColorDlg = add(new TColorDialog(f), "dlgColor");
        FontDlg = add(new TFontDialog(f), "dlgFont");
        OpenDlg = add(new TOpenDialog(f), "dlgOpen");
        DirList = add(new TDirectoryListBox, "lstDirs");
        Splitter = add(new QSplitter, "splMain");
        Splitter->addWidget(new QLabel(QStringLiteral("left")));
        Splitter->addWidget(new QLabel(QStringLiteral("right")));
        // Sized so that the splitter has room for the pane sizes set later.
        Splitter->resize(400, 100);
        PathEdit = add(new TquillPathEdit, "pathOutput");
        Split = add(new TBrixSpinEditSplit, "splQuality");
        Float = add(new TQuillFloatSpinEdit, "fseGamma");
        List = add(new TBrixListBox, "lstPlaylists");
        List->SetItems({"a", "b", "c", "d"});
        Frame = add(new TFrame, "fraExtra");
        // The frame's check box is a child of the frame, so it is saved in a section named after
        // the frame.
        FrameCheck = new QCheckBox(QStringLiteral("In frame"), Frame);
        FrameCheck->setObjectName(QStringLiteral("chkInFrame"));
        // Has no object name, so the walk skips it on save and on load.
        Unnamed = new QCheckBox(QStringLiteral("no name"), f);
        lay->addWidget(Unnamed);
        f->resize(500, 900);
    }

    std::unique_ptr<QWidget> Form;
    QAction* Action;
    QCheckBox *Check, *TabCheck, *FrameCheck, *Unnamed;
    QRadioButton* Radio;
    QComboBox* Combo;
    TFileListBox* FileList;
    TFilterComboBox* Filter;
    QDoubleSpinBox* Number;
    TBrixLabelEdit* LabelEdit;
    QLineEdit* Edit;
    TBrixSpinEdit* Spin;
    TBrixSpinEditD* SpinD;
    QTabWidget* Tabs;
    QKeySequenceEdit* HotKey;
    TRadioGroup* RadioGroup;
    QSlider* Track;
    QScrollBar* Scroll;
    TToggleSwitch* Toggle;
    TShape* Shape;
    TColorDialog* ColorDlg;
    TFontDialog* FontDlg;
    TOpenDialog* OpenDlg;
    TDirectoryListBox* DirList;
    QSplitter* Splitter;
    TquillPathEdit* PathEdit;
    TBrixSpinEditSplit* Split;
    TQuillFloatSpinEdit* Float;
    TBrixListBox* List;
    TFrame* Frame;
};

class IniPersist : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestAppData();
        // The INI's folder is created just below, so the file can be written there.
        Ini = Dir.filePath(QStringLiteral("sub/Program.ini"));
        QDir().mkpath(Dir.filePath("files/inner"));
        QDir().mkpath(Dir.filePath("sub"));
        for (const char* n : {"a.txt", "b.png", "c.txt"})
            WriteTestFile(Dir.filePath(QStringLiteral("files/") + QString::fromLatin1(n)));
        // Clears the in-memory log so that each test reads only its own log lines.
        AppData->RamLog->Clear();
    }
    QString Files() const { return Dir.filePath(QStringLiteral("files")); }
    // Reads the whole INI file as text, so tests can look for exact lines in it.
    QString Text() const { return StringFromFile(Ini); }

    QTemporaryDir Dir;
    QString Ini;
};

}  // namespace

TEST_F(IniPersist, EveryKindRoundTrips)
{
    DemoForm a(Files());
    a.Action->setChecked(true);
    a.Check->setCheckState(Qt::PartiallyChecked);
    a.Radio->setChecked(true);
    a.Combo->setCurrentIndex(2);
    a.Filter->setCurrentIndex(1);
    a.Number->setValue(12.5);
    a.LabelEdit->setText(QStringLiteral("caf\u00e9 \u4e2d"));
    a.Edit->setText(QStringLiteral("plain"));
    a.Spin->SetValue(42);
    a.SpinD->SetValue(7);
    a.Tabs->setCurrentIndex(2);
    a.TabCheck->setChecked(true);
    a.HotKey->setKeySequence(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    a.RadioGroup->SetItemIndex(1);
    a.Track->setValue(33);
    a.Scroll->setValue(250);
    a.Toggle->SetState(tssOn);
    a.Shape->SetBrushColor(clRed);
    a.ColorDlg->SetColor(0x123456);
    // A font with family, size and italic plus a separate font colour; in the file, italic shows
    // up as style 2.
    QFont font(QStringLiteral("DejaVu Serif"), 13);
    font.setItalic(true);
    a.FontDlg->SetFont(font);
    a.FontDlg->SetFontColor(clBlue);
    a.OpenDlg->SetFileName(Dir.filePath(QStringLiteral("files/\u00fcber \u4e2d.txt")));
    // The directory list and the path edit point at files, while the loading form b starts in
    // files/inner.
    a.DirList->SetDirectory(Files());
    a.FileList->SetItemIndex(0);
    a.Splitter->setSizes({120, 280});
    a.PathEdit->SetPath(Files());
    a.Split->SetValue(85);
    a.Float->SetValue(1.25);
    a.List->SelectItemSafe(2);
    a.FrameCheck->setChecked(true);
    a.Unnamed->setChecked(true);
    // The size is read back after setSizes, because the splitter may adjust the requested 120 to
    // fit its width; the loaded form must match this actual value.
    const int splitFirst = a.Splitter->sizes()[0];

    TIniFileVCL(a.Form->objectName(), Ini).SaveForm(a.Form.get(), asFull);
    const QString text = Text();
    // Ctrl+Shift+N is stored as Ctrl 0x4000 plus Shift 0x2000 plus N 0x4E, which is 0x604E or
    // 24654, and the partial check state is stored as 2.
    struct Key { const char* line; const char* what; } keys[] = {
        {"chkTri=2", "grayed check box"},
        {"hkNext=24654", "Ctrl+Shift+N as a 16-bit shortcut"},
        {"shpColor=clRed", "colour text"},
        {"dlgColor=$00123456", "colour in hexadecimal"},
        {"dlgFontStyle=2", "font keys"},
        {"dlgOpen=", "file name"},
        {"\u00fcber \u4e2d.txt", "every character of the file name kept"},
        {"[fraExtra]\nchkInFrame=1", "the frame's section"},
    };
    for (const Key& k : keys) EXPECT_TRUE(text.contains(QString::fromUtf8(k.line))) << k.what << "\n" << qPrintable(text);
    EXPECT_FALSE(text.contains(QStringLiteral("PathEdit="))) << "the path edit's own parts stay out";
    EXPECT_FALSE(text.contains(QStringLiteral("LabelFront"))) << "the split panel's labels stay out";

    // The second form starts in another folder, so its file list and path edit can only show files
    // by loading it.
    DemoForm b(Dir.filePath(QStringLiteral("files/inner")));
    TIniFileVCL(b.Form->objectName(), Ini).LoadForm(b.Form.get(), asFull);
    EXPECT_TRUE(b.Action->isChecked());
    EXPECT_EQ(b.Check->checkState(), Qt::PartiallyChecked);
    EXPECT_TRUE(b.Radio->isChecked());
    EXPECT_EQ(b.Combo->currentIndex(), 2);
    EXPECT_EQ(b.Filter->currentIndex(), 1);
    EXPECT_EQ(b.Number->value(), 12.5);
    EXPECT_EQ(b.LabelEdit->text(), a.LabelEdit->text());
    EXPECT_EQ(b.Edit->text(), QStringLiteral("plain"));
    EXPECT_EQ(b.Spin->Value(), 42);
    EXPECT_EQ(b.SpinD->Value(), 7);
    EXPECT_FALSE(b.SpinD->Waiting());  // loading does not fire the delayed change
    EXPECT_EQ(b.Tabs->currentIndex(), 2);
    EXPECT_TRUE(b.TabCheck->isChecked());
    EXPECT_EQ(b.HotKey->keySequence(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    EXPECT_EQ(b.RadioGroup->ItemIndex(), 1);
    EXPECT_EQ(b.Track->value(), 33);
    EXPECT_EQ(b.Scroll->value(), 250);
    EXPECT_EQ(b.Toggle->State(), tssOn);
    EXPECT_EQ(b.Shape->BrushColor(), clRed);
    EXPECT_EQ(b.ColorDlg->Color(), TColor(0x123456));
    EXPECT_EQ(b.FontDlg->Font().family(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(b.FontDlg->Font().pointSize(), 13);
    EXPECT_TRUE(b.FontDlg->Font().italic());
    EXPECT_EQ(b.FontDlg->FontColor(), clBlue);
    // The open dialog stores a file name but loads back only that file's folder, with a trailing
    // slash, as InitialDir.
    EXPECT_EQ(b.OpenDlg->InitialDir(), Files() + QLatin1Char('/'));
    EXPECT_EQ(b.DirList->Directory(), Files());
    EXPECT_EQ(b.FileList->Directory(), Files());
    EXPECT_EQ(b.FileList->FileName(), a.FileList->FileName());
    EXPECT_EQ(b.FileList->Mask(), QStringLiteral("*.txt"));  // the restored filter's mask
    EXPECT_EQ(b.Splitter->sizes()[0], splitFirst);
    EXPECT_EQ(b.PathEdit->Path(), a.PathEdit->Path());
    EXPECT_EQ(b.Split->Value(), 85);
    EXPECT_EQ(b.Float->Value(), 1.25);
    EXPECT_EQ(b.List->SelectedItemI(), 2);
    EXPECT_TRUE(b.FrameCheck->isChecked());
    EXPECT_FALSE(b.Unnamed->isChecked());  // unnamed: skipped by the walk
}

TEST_F(IniPersist, AutoStatesAndArgumentErrors)
{
    DemoForm a(Files());
    a.Spin->SetValue(5);
    // asPosOnly and asUndefined both store only the window state and the bounds, in this order,
    // and leave out the frame's section.
    for (TAutoState s : {asPosOnly, asUndefined}) {
        QFile::remove(Ini);
        TIniFileVCL(QStringLiteral("frmDemo"), Ini).SaveForm(a.Form.get(), s);
        const QStringList keys = TIniFile(Ini).ReadSection(QStringLiteral("frmDemo"));
        EXPECT_EQ(keys, QStringList({"WindowState", "Top", "Left", "Width", "Height"})) << int(s);
        EXPECT_FALSE(TIniFile(Ini).SectionExists(QStringLiteral("fraExtra")));
    }
    TIniFileVCL ini(QStringLiteral("frmDemo"), Ini);
    // asNone is an error for both save and load rather than a silent no-op.
    EXPECT_EQ(ErrorOf([&] { ini.SaveForm(a.Form.get(), asNone); }), "TIniFileApp - SaveForm called when AutoState = asNone");
    EXPECT_EQ(ErrorOf([&] { ini.LoadForm(a.Form.get(), asNone); }), "TIniFileApp - LoadForm called when AutoState = asNone");
    EXPECT_EQ(ErrorOf([&] { ini.SaveForm(nullptr, asFull); }), "TIniFileApp.SaveForm: Form is nil");
    EXPECT_EQ(ErrorOf([&] { ini.LoadForm(nullptr, asFull); }), "TIniFileApp.LoadForm: Form parameter cannot be nil");
    EXPECT_EQ(ErrorOf([&] { ini.WriteGroup(nullptr); }), "TIniFileApp.WriteGroup: WinCtrl parameter cannot be nil");
    EXPECT_EQ(ErrorOf([&] { ini.WriteComp(a.Unnamed); }),
              "TIniFileApp.WriteComp: The control has no name! Class: QCheckBox. Parent: frmDemo");
    // The two classes give different messages for an unnamed control on reading, and only
    // WriteComp adds the parent's name.
    EXPECT_EQ(ErrorOf([&] { TIniFileApp(QStringLiteral("x"), Ini).ReadComp(a.Unnamed); }),
              "TIniFileApp.ReadComp: The control has no name! Class: QCheckBox");
    EXPECT_EQ(ErrorOf([&] { ini.ReadComp(a.Unnamed); }), "TIniFileVCL-The control has no name! Class: QCheckBox");
    EXPECT_EQ(ErrorOf([&] { TIniFileApp(QString(), Ini); }), "TIniFileApp.Create: Empty SectionName");
    QLabel label(QStringLiteral("x"), a.Form.get());
    label.setObjectName(QStringLiteral("lblNote"));
    // For a control kind without a handler, the VCL class raises an error, while the base class
    // only returns false.
    EXPECT_EQ(ErrorOf([&] { ini.WriteComp(&label); }), "Unsupported control: QLabel, lblNote");
    EXPECT_FALSE(TIniFileApp(QStringLiteral("x"), Ini).WriteComp(&label));  // the base class only says no
    QFont f;
    EXPECT_EQ(ErrorOf([&] { ini.Read(QString(), &f); }), "TIniFileApp.Read(Font): Ident parameter cannot be empty");
    EXPECT_EQ(ErrorOf([&] { ini.Write(QStringLiteral("F"), static_cast<QFont*>(nullptr)); }),
              "TIniFileApp.Write(Font): Font parameter cannot be nil");
    EXPECT_EQ(ErrorOf([&] { ini.ReadColor(QString(), 0); }), "TIniFileApp.ReadColor: Ident parameter cannot be empty");
}

TEST_F(IniPersist, DamagedValuesGiveDefaultsAndTheRestLoads)
{
    {
        TIniFile f(Ini);
        f.WriteString("frmDemo", "shpColor", "not a colour");
        // 70000 does not fit the 16-bit shortcut value, 99 is past the three combo items, and the
        // window state and width are out of range.
        f.WriteString("frmDemo", "hkNext", "70000");
        f.WriteString("frmDemo", "cmbStyle", "99");
        f.WriteString("frmDemo", "chkTri", "7");
        f.WriteString("frmDemo", "WindowState", "9");
        f.WriteString("frmDemo", "Width", "-5");
        f.WriteString("frmDemo", "edtPlain", "still loaded");
        f.WriteString("frmDemo", "spnCount", "12");
    }
    DemoForm b(Files());
    // The combo is set to 1 first, so ending at 0 shows that the bad value was replaced rather
    // than ignored.
    b.Combo->setCurrentIndex(1);
    TIniFileVCL(QStringLiteral("frmDemo"), Ini).LoadForm(b.Form.get(), asFull);
    EXPECT_EQ(b.Shape->BrushColor(), clBlack);
    EXPECT_TRUE(b.HotKey->keySequence().isEmpty());
    EXPECT_EQ(b.Combo->currentIndex(), 0);
    EXPECT_EQ(b.Check->checkState(), Qt::Unchecked);
    // Width -5 is rejected, and the designed 500 stays.
    EXPECT_EQ(b.Form->width(), 500);
    EXPECT_EQ(b.Edit->text(), QStringLiteral("still loaded"));
    EXPECT_EQ(b.Spin->Value(), 12);
    const QString log = TestLogText();
    // Each rejected key leaves a log line starting with the section in brackets, such as
    // '[frmDemo] hkNext'.
    for (const char* key : {"shpColor", "hkNext", "cmbStyle", "chkTri", "WindowState", "Width"})
        EXPECT_TRUE(log.contains(QStringLiteral("[frmDemo] ") + QString::fromLatin1(key))) << key << qPrintable(log);
}

TEST_F(IniPersist, VanishedFilesAndFoldersKeepTheCurrentState)
{
    DemoForm a(Files());
    a.FileList->SetItemIndex(1);
    a.DirList->SetDirectory(Files());
    a.OpenDlg->SetFileName(Dir.filePath(QStringLiteral("gone/x.txt")));
    TIniFileVCL(QStringLiteral("frmDemo"), Ini).SaveForm(a.Form.get(), asFull);
    // Removes the selected file after saving, so the stored file name no longer exists when the
    // form loads.
    QFile::remove(a.FileList->FileName());
    {
        TIniFile f(Ini);
        // Points lstDirs at a folder that does not exist.
        f.WriteString("frmDemo", "lstDirs", Dir.filePath(QStringLiteral("vanished")));
    }
    DemoForm b(Dir.filePath(QStringLiteral("files/inner")));
    b.OpenDlg->SetInitialDir(QStringLiteral("/keep/"));
    TIniFileVCL(QStringLiteral("frmDemo"), Ini).LoadForm(b.Form.get(), asFull);
    // The file list keeps its current folder because the stored file is gone, the directory list
    // was never set in b and stays empty, and InitialDir keeps /keep/ because the stored folder
    // does not exist.
    EXPECT_EQ(b.FileList->Directory(), Dir.filePath(QStringLiteral("files/inner")));
    EXPECT_TRUE(b.DirList->Directory().isEmpty());
    EXPECT_EQ(b.OpenDlg->InitialDir(), QStringLiteral("/keep/"));
}

TEST_F(IniPersist, FontsAndColoursInTheBoundSection)
{
    TIniFileApp ini(QStringLiteral("Fonts"), Ini);
    QFont f(QStringLiteral("Sans"), 11);
    const QFont before = f;
    EXPECT_FALSE(ini.Read(QStringLiteral("Missing"), &f));  // no Name key: untouched
    EXPECT_EQ(f, before);

    // A colour dialog is read only when its key exists in the bound section.
    QWidget form;
    form.setObjectName(QStringLiteral("frmColors"));
    TColorDialog dlg(&form);
    dlg.setObjectName(QStringLiteral("dlgBack"));
    dlg.SetColor(0x445566);
    TIniFileApp bound(QStringLiteral("frmColors"), Ini);
    // There is no dlgBack key yet, and ReadComp still returns true and leaves the colour as it was
    // set.
    EXPECT_TRUE(bound.ReadComp(&dlg));
    EXPECT_EQ(dlg.Color(), TColor(0x445566));
    // WriteColor stores the name clWindow as text, which ReadComp turns back into the colour.
    bound.WriteColor(QStringLiteral("dlgBack"), clWindow);
    EXPECT_TRUE(bound.ReadComp(&dlg));
    EXPECT_EQ(dlg.Color(), clWindow);
    EXPECT_EQ(bound.ReadString(QStringLiteral("frmColors"), QStringLiteral("dlgBack"), QString()), QStringLiteral("clWindow"));
}

TEST_F(IniPersist, FixedSizeDialogAndMaximizedForm)
{
    QWidget dialog;
    dialog.setObjectName(QStringLiteral("frmAbout"));
    dialog.setFixedSize(300, 200);
    {
        TIniFile f(Ini);
        f.WriteString("frmAbout", "Width", "900");
        f.WriteString("frmAbout", "Height", "700");
        f.WriteString("frmAbout", "Top", "10");
        f.WriteString("frmAbout", "Left", "20");
    }
    TIniFileVCL(QStringLiteral("frmAbout"), Ini).LoadForm(&dialog, asPosOnly);
    EXPECT_EQ(dialog.size(), QSize(300, 200));  // the designed size stays
    // Top 10 and Left 20 give the position (20, 10).
    EXPECT_EQ(dialog.pos(), QPoint(20, 10));

    QWidget form;
    form.setObjectName(QStringLiteral("frmMain2"));
    form.setGeometry(50, 60, 400, 300);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, kEventLimitMs));
    const QRect normal = form.geometry();
    form.showMaximized();
    ASSERT_TRUE(WaitUntil([&] { return form.isMaximized(); }, kEventLimitMs));
    // Saved while maximized, the file gets WindowState 2 and the normal bounds from before
    // maximizing, not the maximized size.
    TIniFileVCL(QStringLiteral("frmMain2"), Ini).SaveForm(&form, asPosOnly);
    TIniFile f(Ini);
    EXPECT_EQ(f.ReadInteger("frmMain2", "WindowState", -1), 2);
    EXPECT_EQ(f.ReadInteger("frmMain2", "Width", -1), normal.width());
    EXPECT_EQ(f.ReadInteger("frmMain2", "Height", -1), normal.height());

    QWidget again;
    again.setObjectName(QStringLiteral("frmMain2"));
    TIniFileVCL(QStringLiteral("frmMain2"), Ini).LoadForm(&again, asPosOnly);
    EXPECT_EQ(again.size(), normal.size());  // normal bounds first
    EXPECT_TRUE(again.windowState() & Qt::WindowMaximized);
}

TEST_F(IniPersist, MainMenuOnADialogIsReported)
{
    QWidget dialog;
    dialog.setObjectName(QStringLiteral("frmTool"));
    // A menu bar on a fixed-size form counts as a main menu on a dialog form, and loading reports
    // it in one message box: the form name, a CR LF, then the text.
    new QMenuBar(&dialog);
    dialog.setFixedSize(200, 100);
    TIniFileVCL(QStringLiteral("frmTool"), Ini).LoadForm(&dialog, asPosOnly);
    ASSERT_EQ(RecordingDialogs::Instance().Boxes.size(), 1);
    EXPECT_EQ(RecordingDialogs::Instance().Last().Text,
              QStringLiteral("frmTool\r\nThe main menu will not appear because the form is set to bsDialog!"));
}

TEST_F(IniPersist, MainFormKeepsItsFontAndTheLastFolder)
{
    QWidget main;
    main.setObjectName(QStringLiteral("frmMain"));
    QFont f(QStringLiteral("DejaVu Sans"), 12);
    f.setBold(true);
    main.setFont(f);
    SetApplicationMainForm(&main);
    AppData->SetLastUsedFolder(QStringLiteral("/pictures/"));
    TIniFileVCL(QStringLiteral("frmMain"), Ini).SaveForm(&main, asPosOnly);
    TIniFile file(Ini);
    EXPECT_EQ(file.ReadString("frmMain", "MainFormFontName", QString()), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(file.ReadInteger("frmMain", "MainFormFontSize", 0), 12);
    // Bold is stored as style 1, where italic above was 2.
    EXPECT_EQ(file.ReadInteger("frmMain", "MainFormFontStyle", 0), 1);
    EXPECT_EQ(file.ReadString("frmMain", "LastUsedFolder", QString()), QStringLiteral("/pictures/"));

    QWidget again;
    again.setObjectName(QStringLiteral("frmMain"));
    SetApplicationMainForm(&again);
    // The folder is cleared before loading, so the restored value must come from the file.
    AppData->SetLastUsedFolder(QString());
    TIniFileVCL(QStringLiteral("frmMain"), Ini).LoadForm(&again, asPosOnly);
    // Clears the main form before again is destroyed.
    SetApplicationMainForm(nullptr);
    EXPECT_EQ(again.font().family(), QStringLiteral("DejaVu Sans"));
    EXPECT_TRUE(again.font().bold());
    EXPECT_EQ(AppData->LastUsedFolder(), QStringLiteral("/pictures/"));
}

TEST_F(IniPersist, CentredWithoutTopOrLeftOnTheScreen)
{
    QWidget form;
    form.setObjectName(QStringLiteral("frmNew"));
    form.resize(200, 100);
    TIniFileVCL(QStringLiteral("frmNew"), Ini).LoadForm(&form, asPosOnly);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // With no Top or Left stored, the form is centred on the primary screen; on a 1920 by 1080
    // screen, a 200 by 100 form goes to (860, 490).
    EXPECT_EQ(form.pos(), QPoint((screen.width() - 200) / 2, (screen.height() - 100) / 2));
}

// Registered rows reach the walk, and a save replaces the file only at its end,
// keeping what was written before a failure.
class TTestGauge : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    // Level is the value the registered handlers save and load, and Fail makes the save handler
    // raise an error.
    int Level = 0;
    bool Fail = false;
};

TEST_F(IniPersist, RegisteredRowsAndOneReplacementPerSave)
{
    int fileWrites = 0;
    // Registers a save and a load handler for the gauge type, each called with the INI, the
    // control, the section and the key.
    RegisterIniControl<TTestGauge>(
        [&](TIniFileApp& ini, TTestGauge* g, const QString& s, const QString& k) {
            // Earlier values are pending in memory, not yet in the file.
            fileWrites += TIniFile(Ini).ValueExists(s, QStringLiteral("edtPlain")) ? 1 : 0;
            if (g->Fail) throw Exception(QStringLiteral("gauge failed"));
            ini.WriteInteger(s, k, g->Level);
        },
        [](TIniFileApp& ini, TTestGauge* g, const QString& s, const QString& k) { g->Level = ini.ReadInteger(s, k, 0); });
    DemoForm a(Files());
    auto* gauge = new TTestGauge(a.Form.get());
    gauge->setObjectName(QStringLiteral("gauge"));
    gauge->Level = 9;
    a.Edit->setText(QStringLiteral("before"));
    TIniFileVCL(QStringLiteral("frmDemo"), Ini).SaveForm(a.Form.get(), asFull);
    EXPECT_EQ(fileWrites, 0);
    DemoForm b(Files());
    auto* gauge2 = new TTestGauge(b.Form.get());
    gauge2->setObjectName(QStringLiteral("gauge"));
    TIniFileVCL(QStringLiteral("frmDemo"), Ini).LoadForm(b.Form.get(), asFull);
    EXPECT_EQ(gauge2->Level, 9);

    // Starts with no file, so anything read afterwards was written by the failing save.
    QFile::remove(Ini);
    a.Edit->setText(QStringLiteral("lands"));
    gauge->Fail = true;
    // The handler's exception passes out of SaveForm, yet edtPlain's value still reaches the file
    // and no gauge key does.
    EXPECT_EQ(ErrorOf([&] { TIniFileVCL(QStringLiteral("frmDemo"), Ini).SaveForm(a.Form.get(), asFull); }), "gauge failed");
    EXPECT_EQ(TIniFile(Ini).ReadString("frmDemo", "edtPlain", QString()), QStringLiteral("lands"));
    EXPECT_FALSE(TIniFile(Ini).ValueExists("frmDemo", "gauge"));
}

TEST(ShortCuts, VirtualKeyTable)
{
    // Ctrl 0x4000, Alt 0x8000 and Shift 0x2000 are ORed onto a key code; F4, Delete and comma have
    // codes of their own, space and letters use their character, and the empty sequence is 0.
    struct Row { QKeySequence seq; int value; } rows[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_S), 0x4000 | 'S'},
        {QKeySequence(Qt::ALT | Qt::Key_F4), 0x8000 | 0x73},
        {QKeySequence(Qt::SHIFT | Qt::Key_Delete), 0x2000 | 0x2E},
        {QKeySequence(Qt::Key_Space), 0x20},
        {QKeySequence(Qt::CTRL | Qt::Key_Comma), 0x4000 | 0xBC},
        {QKeySequence(), 0},
    };
    // Each row is checked in both directions.
    for (const Row& r : rows) {
        EXPECT_EQ(ShortCutFromKeySequence(r.seq), r.value) << qPrintable(r.seq.toString());
        EXPECT_EQ(KeySequenceFromShortCut(TShortCut(r.value)), r.seq) << r.value;
    }
}

TEST(ColorTexts, NamesAndHexadecimal)
{
    struct Row { TColor c; const char* text; } rows[] = {
        {clRed, "clRed"}, {clWindow, "clWindow"}, {0x00ABCDEF, "$00ABCDEF"}, {clNone, "clNone"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(ColorToString(r.c), QString::fromLatin1(r.text));
        // back starts at 1, so a parse that set nothing would show.
        TColor back = 1;
        EXPECT_TRUE(TryStringToColor(QString::fromLatin1(r.text), back));
        EXPECT_EQ(back, r.c);
    }
    TColor c = 7;
    // A plain decimal number is accepted as a colour value.
    EXPECT_TRUE(TryStringToColor(QStringLiteral("255"), c));
    EXPECT_EQ(c, TColor(255));
    EXPECT_FALSE(TryStringToColor(QStringLiteral("clNoSuch"), c));
    EXPECT_FALSE(TryStringToColor(QStringLiteral("$XYZ"), c));
    // Failed parses leave c at its previous value of 255.
    EXPECT_EQ(c, TColor(255));
}

#include "IniPersistTest.moc"

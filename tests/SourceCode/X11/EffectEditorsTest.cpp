// The count-down, slideshow, Ken Burns and effect-chooser dialogs on the
// test X server, opened as the tiles open them, over the real monitor list,
// the real slideshow and test plug-ins for the animated kinds.
#include "FormCountDown.h"
#include "FormMultimonCfg.h"
#include "FormKenBurnsEditor.h"
#include "FormSlideShowEdt.h"
#include "FormWallType.h"
#include "Items/pluginAnimAvi.h"
#include "Items/pluginAnimGIF.h"
#include "Platform/AudioOut.h"
#include "support/AnimFiles.h"
#include "support/RecordingDialogs.h"
#include "QuillVcl/Common/Dialogs.h"
#include "support/Screenshot.h"
#include "support/TestXClient.h"
#include "support/WaitUntil.h"
#include "library/QuillVcl/Graph/PictureFiles.h"
#include "QuillVcl/Visual/RadioButton.h"
#include "QuillVcl/Visual/CountDown.h"
#include "QuillVcl/Visual/GroupBox.h"
#include "TilesFixture.h"
#include "Vcl/Spin.h"
#include "Animations/pluginNull.h"
#include "pluginPhotoPile.h"
#include "pluginSlideshow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace {

// An animation that needs no playlist, for the kind T.
template <TEffectType T>
class TestAnim : public TPluginBaseAnim, public IOpensItem {
public:
    static constexpr TEffectType kEffectType = T;
    static QString ClassName() { return QStringLiteral("Test animation %1").arg(int(T)); }
    static bool ClassNeedsPlaylist() { return false; }
    explicit TestAnim(TVmMonitor* m) : TPluginBaseAnim(m, T) {}
    QString Name() const override { return ClassName(); }
    bool NeedsPlaylist() const override { return false; }
    void ShowEditorModal() override { ++Editors; }
    void DrawNextFrame(QObject*) override {}
    bool Start() override
    {
        FStatus = asRunning;
        return true;
    }
    void Stop() override { FStatus = asStopped; }
    bool Open(TWallpaper*) override { return true; }
    static inline int Editors = 0;
};

template <class T>
T* OpenWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<T*>(w); f && f->isVisible())
            return f;
    return nullptr;
}

}  // namespace

class EffectEditors : public TilesFixture {
protected:
    void SetUp() override
    {
        TilesFixture::SetUp();
        // A known set of kinds, whatever the effects library registers.
        ClearPluginClasses();
        RegisterPluginClass<TPlgNull>();
        RegisterPluginClass<TPlgSlideshow>();
        RegisterPluginClass<TPlgPhotoPile>();
        RegisterPluginClass<TestAnim<efMatrix>>();
        RegisterPluginClass<TestAnim<efAnimGif>>();
        RegisterPluginClass<TestAnim<efAnimWebP>>();
        RegisterPluginClass<TestAnim<efAnimFrames>>();
    }
    TVmMonitorEx* Mon(int I) const { return List()->Items(I); }
    TPluginBaseStatic* Still(int I) const { return dynamic_cast<TPluginBaseStatic*>(Mon(I)->PluginObj()); }
    // The count-down dialog as the tile's button opens it.
    TfrmCountDown* OpenCountDown(int I)
    {
        TPluginBaseStatic* s = Still(I);
        EXPECT_TRUE(s && s->btnShowTimeEdt);
        s->btnShowTimeEdt->click();
        return OpenWindow<TfrmCountDown>();
    }
    TfrmWallType* OpenChooser(int I)
    {
        Tile(I)->btnEffects->click();
        return OpenWindow<TfrmWallType>();
    }
};

TEST_F(EffectEditors, CountDownShowsAndNormalisesTheTime)
{
    Build();
    struct Case {
        const char* Name;
        quint32 Start;      // the count-down's value when the dialog opens
        int Edit;           // 0 hours, 1 minutes, 2 seconds; -1 none
        int Value;
        int H, M, S;        // the edits afterwards
        quint32 StartAfter; // the count-down's value afterwards
    };
    const Case cases[] = {
        {"50 seconds", 50000, -1, 0, 0, 0, 50, 50000},
        {"25 hours", 90000000, -1, 0, 25, 0, 0, 90000000},
        // 60 minutes are one hour more.
        {"minutes carry", 3600000 + 59 * 60000, 1, 60, 2, 0, 0, 7200000},
        // 60 seconds are one minute more.
        {"seconds carry", 59000, 2, 60, 0, 1, 0, 60000},
        // Nothing left: 2 seconds.
        {"all zero", 1000 * 2, 2, 0, 0, 0, 2, 2000},
        // A negative second is 10.
        {"negative seconds", 65000, 2, -1, 0, 1, 10, 70000},
        // Above the hint's 550 hours: 550 hours.
        {"600 hours", 3600000, 0, 600, 550, 0, 0, 550u * 3600000u},
    };
    for (const Case& c : cases) {
        Still(0)->CntDown->SetStartValue(c.Start);
        QPointer<TfrmCountDown> f = OpenCountDown(0);
        ASSERT_TRUE(f) << c.Name;
        TSpinEdit* edits[] = {f->spnHours, f->spnMinutes, f->spnSeconds};
        if (c.Edit >= 0)
            edits[c.Edit]->setValue(c.Value);
        EXPECT_EQ(f->spnHours->value(), c.H) << c.Name;
        EXPECT_EQ(f->spnMinutes->value(), c.M) << c.Name;
        EXPECT_EQ(f->spnSeconds->value(), c.S) << c.Name;
        EXPECT_EQ(Still(0)->CntDown->StartValue(), c.StartAfter) << c.Name;
        QTest::keyClick(f->btnOK, Qt::Key_Escape);
        EXPECT_TRUE(WaitUntil([&] { return f.isNull(); }, kWaitMs)) << c.Name;
    }
}

// Typed seconds take the 2 s minimum only when the editing ends.
TEST_F(EffectEditors, CountDownTypedSecondsAreLimitedWhenEditingEnds)
{
    Build();
    struct Case {
        const char* Name;
        const char* Typed;  // into the seconds of a 0:00:50 count-down
        int S;              // the seconds once the editing ended
        quint32 StartAfter;
    };
    const Case cases[] = {
        {"ten", "10", 10, 10000},
        {"nineteen", "19", 19, 19000},
        {"one alone is too short", "1", 2, 2000},
    };
    for (const Case& c : cases) {
        Still(0)->CntDown->SetStartValue(50000);
        QPointer<TfrmCountDown> f = OpenCountDown(0);
        ASSERT_TRUE(f) << c.Name;
        f->activateWindow();
        f->spnSeconds->setFocus();
        f->spnSeconds->selectAll();
        for (const char* k = c.Typed; *k; ++k) {
            QTest::keyClick(f->spnSeconds, *k);
            EXPECT_EQ(f->spnSeconds->text().toStdString().substr(0, size_t(k - c.Typed + 1)),
                      std::string(c.Typed, size_t(k - c.Typed + 1)))
                << c.Name << ": the edit shows what was typed";
        }
        QTest::keyClick(f->spnSeconds, Qt::Key_Tab);  // the editing ends
        emit f->spnSeconds->editingFinished();
        EXPECT_EQ(f->spnSeconds->value(), c.S) << c.Name;
        EXPECT_EQ(Still(0)->CntDown->StartValue(), c.StartAfter) << c.Name;
        f->close();
        EXPECT_TRUE(WaitUntil([&] { return f.isNull(); }, kWaitMs)) << c.Name;
    }
}

// A new span style (Monitors > Multimonitor config > OK) stops every
// plug-in on the way: the slideshows that ran go on in the new style.
TEST_F(EffectEditors, ASpanStyleChangeKeepsTheSlideshowsRunning)
{
    for (int i = 0; i < 3; ++i)
        AddPicture(QStringLiteral("s%1.jpg").arg(i), 1600, 900, QColor(40 * i, 90, 160));
    Build();
    struct Case {
        const char* Name;
        TSpanStyle From, To;
    };
    const Case cases[] = {
        {"clone to individual", ssClone, ssIndiv},
        {"individual to clone", ssIndiv, ssClone},
        {"individual to expand", ssIndiv, ssExpand},
        {"expand to individual", ssExpand, ssIndiv},
    };
    for (const Case& c : cases) {
        List()->SetSpanStyle(c.From);
        Pnl->ApplyLastPlugins();
        for (int i = 0; i < List()->Count(); ++i)
            if (Mon(i)->Visible() && Still(i))
                Still(i)->StarTQuillCountDown();
        List()->ShowMultiMonitorConfig();
        QPointer<TfrmMultimonCfg> f = OpenWindow<TfrmMultimonCfg>();
        ASSERT_TRUE(f) << c.Name;
        TQuillRadioButton* to = c.To == ssClone ? f->radSpanClone : c.To == ssExpand ? f->radSpanExpand : f->radSpanIndiv;
        to->setChecked(true);
        QTest::keyClick(to, Qt::Key_Return);
        ASSERT_TRUE(WaitUntil([&] { return f.isNull(); }, kWaitMs)) << c.Name;
        ASSERT_EQ(List()->SpanStyle(), c.To) << c.Name;
        int visible = 0;
        for (int i = 0; i < List()->Count(); ++i) {
            if (!Mon(i)->Visible())
                continue;
            ++visible;
            ASSERT_NE(Still(i), nullptr) << c.Name << ": monitor " << i;
            EXPECT_TRUE(Still(i)->CntDown->Enabled()) << c.Name << ": monitor " << i << " counts down";
        }
        EXPECT_GT(visible, 0) << c.Name;
    }
}

TEST_F(EffectEditors, CountDownStartStopAndApplyToAll)
{
    Build();
    Mon(2)->CreatePlugin(efMatrix, true);
    for (int i = 0; i < 2; ++i)
        Still(i)->CntDown->SetStartValue(50000);
    Still(0)->StopCountDown();
    QPointer<TfrmCountDown> f = OpenCountDown(0);
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->btnStart->isEnabled());
    EXPECT_FALSE(f->btnStop->isEnabled());
    f->btnStart->click();
    EXPECT_TRUE(Still(0)->CntDown->Enabled());
    EXPECT_FALSE(f->btnStart->isEnabled());
    f->spnMinutes->setValue(3);
    f->btnApplyAll->click();
    // The two still-picture monitors take the time; the animation runs on.
    EXPECT_EQ(Still(0)->CntDown->StartValue(), 180000u + 50000u);
    EXPECT_EQ(Still(1)->CntDown->StartValue(), 180000u + 50000u);
    EXPECT_EQ(Mon(2)->PluginObj()->EffectType(), efMatrix);
    EXPECT_EQ(Mon(2)->PluginObj()->Status(), asRunning);
    f->btnStop->click();
    EXPECT_FALSE(Still(0)->CntDown->Enabled());
    // The plug-in goes: so does its dialog.
    Mon(0)->CreatePlugin(efMatrix, false);
    EXPECT_TRUE(WaitUntil([&] { return f.isNull(); }, kWaitMs));
}

class SlideshowEditor : public EffectEditors {
protected:
    TPlgSlideshow* Show(int I) const { return dynamic_cast<TPlgSlideshow*>(Mon(I)->PluginObj()); }
    TfrmSlideShowEdt* Open(int I)
    {
        Show(I)->ShowEditorModal();
        return OpenWindow<TfrmSlideShowEdt>();
    }
};

TEST_F(SlideshowEditor, TimeFromFileNameDisablesTheTimerAndGivesTenSeconds)
{
    Build();
    ASSERT_NE(Show(0), nullptr);
    QPointer<TfrmSlideShowEdt> f = Open(0);
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->radTimeNone->isChecked());
    EXPECT_TRUE(f->btnTimer->isEnabled());
    EXPECT_FALSE(f->grpDayNight->isVisibleTo(f));
    f->radTimeDayNight->setChecked(true);
    EXPECT_TRUE(f->grpDayNight->isVisibleTo(f));
    EXPECT_FALSE(f->btnTimer->isEnabled());
    f->radTimeFileName->setChecked(true);
    EXPECT_FALSE(f->btnTimer->isEnabled());
    EXPECT_FALSE(f->grpDayNight->isVisibleTo(f));
    // The sunrise and sunset edits hold a day's hours and minutes.
    EXPECT_EQ(f->spnSunriseH->maximum(), 23);
    EXPECT_EQ(f->spnSunsetM->maximum(), 59);
    f->spnSunriseH->setValue(6);
    f->spnSunriseM->setValue(45);
    f->btnOK->click();
    EXPECT_TRUE(WaitUntil([&] { return f.isNull(); }, kWaitMs));
    EXPECT_EQ(Show(0)->Parameters.TimingType, ttFileName);
    EXPECT_EQ(Show(0)->CntDown->StartValue(), 10000u);
    EXPECT_DOUBLE_EQ(Show(0)->Parameters.SunriseTime, (6 * 60 + 45) / 1440.0);
    TIniFileEx ini(Mon(0)->ID(), TAppDataCore::IniFile());
    EXPECT_EQ(ini.Read(QStringLiteral("RSlideParams.TimingType"), -1), int(ttFileName));
}

TEST_F(SlideshowEditor, TransitionControlsAndCancel)
{
    Build();
    QPointer<TfrmSlideShowEdt> f = Open(0);
    ASSERT_TRUE(f);
    struct Case {
        const char* Name;
        TSlideDirection Dir;
        bool Speed, KenBurns;
    };
    const Case cases[] = {
        {"none", sdNone, false, false},
        {"crossfade", sdCrossfade, true, false},
        {"Ken Burns", sdKenBurns, false, true},
        {"venetian", sdVenetian, true, false},
    };
    for (const Case& c : cases) {
        f->radTransitions[c.Dir]->setChecked(true);
        EXPECT_EQ(f->spnSlideSpeed->isVisibleTo(f), c.Speed) << c.Name;
        EXPECT_EQ(f->lblSlideSpeed->isVisibleTo(f), c.Speed) << c.Name;
        EXPECT_EQ(f->grpKenBurns->isVisibleTo(f), c.KenBurns) << c.Name;
    }
    const TSlideDirection before = Show(0)->Parameters.SlideDir;
    QTest::keyClick(f->btnCancel, Qt::Key_Escape);
    EXPECT_TRUE(WaitUntil([&] { return f.isNull(); }, kWaitMs));
    EXPECT_EQ(Show(0)->Parameters.SlideDir, before);
}

TEST_F(SlideshowEditor, KenBurnsFrameRateAndApplyStartsTheMotion)
{
    AddPicture(QStringLiteral("a.jpg"), 2400, 1350, QColor(40, 120, 200));
    Build();
    TPlgSlideshow* show = Show(0);
    ASSERT_TRUE(Mon(0)->ApplyWallpaper(Grid->Wallpapers()->Items(0), true));
    ASSERT_TRUE(WaitUntil([&] { return !show->PictureInProgress(); }, kWaitMs));
    show->KenBurns->Params.FrameInterval = 33;
    QPointer<TfrmSlideShowEdt> f = Open(0);
    ASSERT_TRUE(f);
    struct Case {
        const char* Name;
        int Interval;   // in the working copy
        int ShownRate;  // the dialog shows
        int NewRate;    // typed, then OK
        int Stored;
    };
    const Case cases[] = {
        {"33 ms", 33, 30, 24, 42},      // 1000 / 24 = 41.67
        {"no interval", 0, 30, 60, 17}, // 16.67
        {"25 ms", 25, 40, 2, 500},
    };
    for (const Case& c : cases) {
        f->FKBParams.FrameInterval = c.Interval;
        f->KenBurnsClick();
        QPointer<TfrmKenBurnsEditor> kb = OpenWindow<TfrmKenBurnsEditor>();
        ASSERT_TRUE(kb) << c.Name;
        EXPECT_EQ(kb->spnFrameRate->value(), c.ShownRate) << c.Name;
        EXPECT_EQ(kb->cmbEasing->count(), 5) << c.Name;
        kb->spnFrameRate->setValue(c.NewRate);
        kb->btnOK->click();
        EXPECT_TRUE(WaitUntil([&] { return kb.isNull(); }, kWaitMs)) << c.Name;
        EXPECT_EQ(f->FKBParams.FrameInterval, c.Stored) << c.Name;
    }
    // Cancel keeps the working copy.
    f->KenBurnsClick();
    QPointer<TfrmKenBurnsEditor> kb = OpenWindow<TfrmKenBurnsEditor>();
    kb->spnFrameRate->setValue(10);
    kb->btnCancel->click();
    EXPECT_TRUE(WaitUntil([&] { return kb.isNull(); }, kWaitMs));
    EXPECT_EQ(f->FKBParams.FrameInterval, 500);

    // Apply with Ken Burns shows the current picture again in motion at once.
    f->radTransitions[sdKenBurns]->setChecked(true);
    EXPECT_FALSE(show->KenBurns->Active());
    f->btnApply->click();
    EXPECT_TRUE(WaitUntil([&] { return show->KenBurns->Active(); }, kWaitMs)) << "once the picture decoded";
    EXPECT_EQ(show->KenBurns->Params.FrameInterval, 500);
    EXPECT_EQ(show->Parameters.SlideDir, sdKenBurns);
    EXPECT_TRUE(f);
    TIniFileEx ini(Mon(0)->ID(), TAppDataCore::IniFile());
    EXPECT_EQ(ini.Read(QStringLiteral("RSlideParams.SlideDir"), -1), int(sdKenBurns));
}

TEST_F(EffectEditors, ChooserRowsFollowTheRegisteredKinds)
{
    Build();
    QPointer<TfrmWallType> f = OpenChooser(0);
    ASSERT_TRUE(f);
    struct Case {
        const char* Name;
        TEffectType Type;
        bool Row, Settings;
    };
    const Case cases[] = {
        {"slideshow", efSlideShow, true, true},
        {"test animation", efMatrix, true, true},
        // GIF and WebP players have no editor: no "...".
        {"GIF", efAnimGif, true, false},
        {"WebP", efAnimWebP, true, false},
        // Kinds nobody registered here have no button.
        {"clock", efClockOnD, false, false},
        {"rain drop", efRainDrop, false, false},
        // The frames player is never chosen here.
        {"frames", efAnimFrames, false, false},
    };
    for (const Case& c : cases) {
        const TfrmWallType::RRow* row = f->RowOf(c.Type);
        EXPECT_EQ(row != nullptr, c.Row) << c.Name;
        if (row)
            EXPECT_EQ(row->Settings != nullptr, c.Settings) << c.Name;
    }
    EXPECT_EQ(f->findChild<QRadioButton*>(QStringLiteral("radClock")), nullptr);
    EXPECT_TRUE(f->RowOf(efSlideShow)->Radio->isChecked());
}

// The monitor shows a still; the user selects an animated GIF in the
// playlist and chooses the GIF effect for the monitor: that GIF plays.
TEST_F(EffectEditors, TheGifEffectPlaysTheGifTheUserSelected)
{
    RegisterPluginClass<TPlgAnimGif>();
    TWallpaper* still = AddPicture(QStringLiteral("still.jpg"), 1600, 900, QColor(30, 90, 160));
    const QString gif = Dir.filePath(QStringLiteral("anim.gif"));
    QImage a(40, 30, QImage::Format_RGB32), b(40, 30, QImage::Format_RGB32);
    a.fill(Qt::red);
    b.fill(Qt::green);
    ASSERT_TRUE(PictureFiles::WriteFile(gif, PictureFiles::Gif({a, b})));
    Grid->Wallpapers()->Add(TWallpaper::MakeWallpaper(gif, false));
    Grid->ListChanged();
    Build();
    Mon(0)->ApplyWallpaper(still, true);
    Grid->SetCursorPosition(1);  // anim.gif selected

    QPointer<TfrmWallType> f = OpenChooser(0);
    ASSERT_TRUE(f);
    f->RowOf(efAnimGif)->Radio->click();
    f->btnOK->click();
    auto* player = dynamic_cast<TPlgAnimGif*>(Mon(0)->PluginObj());
    ASSERT_NE(player, nullptr);
    ASSERT_NE(player->Wallpaper, nullptr);
    EXPECT_EQ(player->Wallpaper->FilePath().toStdString(), gif.toStdString());
    EXPECT_EQ(player->Status(), asRunning);
    EXPECT_FALSE(AppData->RamLog->GetAsText().contains(QStringLiteral("Cannot load GIF")));
}

// Clone: the GIF effect chosen in one tile's chooser keeps playing through
// the other monitors' count-downs, which go on to the next still; Cancel in
// a later chooser leaves it chosen. A GIF the playlist brought is no choice
// (the count-down replaces it), and neither is the slideshow the user
// chooses afterwards.
TEST_F(EffectEditors, CloneKeepsTheGifEffectChosenThroughTheOtherCountDowns)
{
    RegisterPluginClass<TPlgAnimGif>();
    const QString gif = Dir.filePath(QStringLiteral("anim.gif"));
    QImage a(40, 30, QImage::Format_RGB32), b(40, 30, QImage::Format_RGB32);
    a.fill(Qt::red);
    b.fill(Qt::green);
    ASSERT_TRUE(PictureFiles::WriteFile(gif, PictureFiles::Gif({a, b})));
    AddPicture(QStringLiteral("a.jpg"), 1600, 900, QColor(30, 90, 160));
    Grid->Wallpapers()->Add(TWallpaper::MakeWallpaper(gif, false));
    AddPicture(QStringLiteral("b.jpg"), 1600, 900, QColor(160, 90, 30));
    AddPicture(QStringLiteral("c.jpg"), 1600, 900, QColor(90, 160, 30));
    Grid->ListChanged();
    Build();
    ASSERT_EQ(List()->SpanStyle(), ssClone);
    ASSERT_GE(List()->RealMonCount(), 2);
    const auto name = [](TWallpaper* w) { return w ? QFileInfo(w->FilePath()).fileName() : QStringLiteral("(none)"); };
    const auto playsGif = [&](const char* When) {
        auto* player = dynamic_cast<TPlgAnimGif*>(Mon(0)->PluginObj());
        ASSERT_NE(player, nullptr) << When << ": monitor 0 runs " << qPrintable(Mon(0)->PluginObj()->Name());
        ASSERT_NE(player->Wallpaper, nullptr) << When;
        EXPECT_EQ(player->Wallpaper->FilePath().toStdString(), gif.toStdString()) << When;
        EXPECT_EQ(player->Status(), asRunning) << When;
    };
    // Monitor 1's count-down runs out; the other monitors show one still.
    const auto expire = [&](const char* When) {
        TPluginBaseStatic* s = Still(1);
        ASSERT_NE(s, nullptr) << When;
        // A real expiry comes once the pictures shown last have arrived.
        ASSERT_TRUE(WaitUntil([&] {
            for (int i = 0; i < List()->RealMonCount(); ++i)
                if (Still(i) && Still(i)->PictureStillComing()) return false;
            return true;
        }, kWaitMs)) << When;
        TWallpaper* before = Mon(1)->Wallpaper();
        s->CountDownTimesUp();
        TWallpaper* now = Mon(1)->Wallpaper();
        EXPECT_NE(now, before) << When << ": the slideshow moved on";
        EXPECT_NE(name(now), QStringLiteral("anim.gif")) << When;
        for (int i = 1; i < List()->RealMonCount(); ++i) {
            ASSERT_NE(Still(i), nullptr) << When << ", monitor " << i;
            EXPECT_EQ(Mon(i)->Wallpaper(), now) << When << ", monitor " << i;
            EXPECT_TRUE(Still(i)->CntDown->Enabled()) << When << ", monitor " << i;
        }
    };
    List()->ApplyWallpaperToAllMonitors(Grid->Wallpapers()->Items(0));
    ASSERT_EQ(name(Mon(1)->Wallpaper()), QStringLiteral("a.jpg"));
    for (int i = 0; i < List()->RealMonCount(); ++i)
        Still(i)->StarTQuillCountDown();

    Grid->SetCursorPosition(1);  // anim.gif selected
    QPointer<TfrmWallType> f = OpenChooser(0);
    ASSERT_TRUE(f);
    f->RowOf(efAnimGif)->Radio->click();
    f->btnOK->click();
    EXPECT_TRUE(WaitUntil([&] { return f.isNull(); }, kWaitMs));
    ASSERT_NO_FATAL_FAILURE(playsGif("chosen"));
    EXPECT_EQ(name(Mon(0)->Wallpaper()), QStringLiteral("anim.gif")) << "the monitor's item is the one it plays";
    for (const char* when : {"first expiry", "second expiry", "third expiry"}) {
        ASSERT_NO_FATAL_FAILURE(expire(when));
        ASSERT_NO_FATAL_FAILURE(playsGif(when));
    }
    // The next-wallpaper command passes the chosen effect over as well.
    Grid->SetCursorPosition(2);  // c.jpg comes next
    EXPECT_TRUE(List()->ApplyNextItem());
    // The other monitors show it once its picture is decoded.
    EXPECT_TRUE(WaitUntil([&] { return name(Mon(1)->Wallpaper()) == QStringLiteral("c.jpg"); }, kWaitMs))
        << name(Mon(1)->Wallpaper()).toStdString();
    ASSERT_NO_FATAL_FAILURE(playsGif("next command"));

    // A look at other effects, then Cancel: the GIF stays the choice.
    f = OpenChooser(0);
    ASSERT_TRUE(f);
    f->RowOf(efMatrix)->Radio->click();
    f->RowOf(efAnimGif)->Radio->click();
    f->btnCancel->click();
    EXPECT_TRUE(WaitUntil([&] { return f.isNull(); }, kWaitMs));
    ASSERT_NO_FATAL_FAILURE(playsGif("after Cancel"));
    ASSERT_NO_FATAL_FAILURE(expire("expiry after Cancel"));
    ASSERT_NO_FATAL_FAILURE(playsGif("expiry after Cancel"));

    // The slideshow chosen takes the next still with the others.
    f = OpenChooser(0);
    ASSERT_TRUE(f);
    f->RowOf(efSlideShow)->Radio->click();
    f->btnOK->click();
    EXPECT_TRUE(WaitUntil([&] { return f.isNull(); }, kWaitMs));
    ASSERT_NO_FATAL_FAILURE(expire("slideshow chosen"));
    ASSERT_NE(Still(0), nullptr);
    EXPECT_EQ(Mon(0)->Wallpaper(), Mon(1)->Wallpaper());

    // A GIF an item put on the monitor (dropped onto its tile): the
    // slideshow chosen after it starts with a still.
    TWallpaper* item = Grid->Wallpapers()->Items(Grid->Wallpapers()->FindFile(gif));
    ASSERT_TRUE(Mon(0)->ApplyWallpaper(item, true));
    ASSERT_NO_FATAL_FAILURE(playsGif("dropped"));
    f = OpenChooser(0);
    ASSERT_TRUE(f);
    f->RowOf(efSlideShow)->Radio->click();
    f->btnOK->click();
    EXPECT_TRUE(WaitUntil([&] { return f.isNull(); }, kWaitMs)) << "OK failed";
    EXPECT_TRUE(RecordingDialogs::Instance().Boxes.isEmpty());
    ASSERT_NE(Still(0), nullptr);
    EXPECT_EQ(Still(0)->Status(), asRunning);
    EXPECT_NE(name(Mon(0)->Wallpaper()), QStringLiteral("anim.gif"));
    EXPECT_NE(name(Still(0)->Wallpaper), QStringLiteral("anim.gif"));

    // Dropped again, it gives way to the next count-down.
    ASSERT_TRUE(Mon(0)->ApplyWallpaper(item, true));
    ASSERT_NO_FATAL_FAILURE(playsGif("dropped again"));
    ASSERT_NO_FATAL_FAILURE(expire("expiry after the drop"));
    ASSERT_NE(Still(0), nullptr) << "the dropped GIF gave way";
    EXPECT_EQ(Mon(0)->Wallpaper(), Mon(1)->Wallpaper());
}

// The video effect chosen in a tile's chooser opens a video itself: the
// one the user selected, else the playlist's next one; what fails is the
// plug-in's log line, never a box.
TEST_F(EffectEditors, TheVideoEffectChosenOpensTheSelectedOrNextVideo)
{
    ForceNullAudioSink(true);
    const QString clip = Dir.filePath(QStringLiteral("a.mp4"));
    ASSERT_TRUE(AnimFiles::Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=1", "-c:v", "libx264",
                                   "-pix_fmt", "yuv420p", clip}));
    ASSERT_TRUE(QFile::copy(clip, Dir.filePath(QStringLiteral("b.mp4"))));
    struct Case {
        const char* What;
        QStringList Items;  // still.jpg is a picture, the others files of the folder
        int Selected;       // the grid's cursor
        bool RemoveSelected;
        QString Plays;      // empty: nothing plays
        QString Logged;     // the plug-in's line
    };
    const Case cases[] = {
        {"the selected video", {"still.jpg", "a.mp4", "b.mp4"}, 2, false, "b.mp4", {}},
        {"a picture selected: the next video after it", {"still.jpg", "a.mp4", "b.mp4"}, 0, false, "a.mp4", {}},
        {"no video in the playlist", {"still.jpg"}, 0, false, {},
         "No video files found! Please drag some video files into the playlist."},
        {"the selected video's file is gone", {"still.jpg", "gone.mp4"}, 1, true, {},
         "Video file not found: " + Dir.filePath(QStringLiteral("gone.mp4"))},
    };
    for (const Case& c : cases) {
        Pnl.reset();
        Grid.reset();
        Grid = std::make_unique<TPlayList>();
        Grid->AutoSave = false;
        AppData->RamLog->Clear();
        RecordingDialogs::Instance().Clear();
        RegisterPluginClass<TPlgAnimAvi>();
        TWallpaper* still = AddPicture(QStringLiteral("still.jpg"), 1600, 900, QColor(30, 90, 160));
        for (const QString& name : c.Items.mid(1)) {
            if (!QFileInfo::exists(Dir.filePath(name)))
                ASSERT_TRUE(QFile::copy(clip, Dir.filePath(name))) << c.What;
            Grid->Wallpapers()->Add(TWallpaper::MakeWallpaper(Dir.filePath(name), false));
        }
        Grid->ListChanged();
        Build();
        Mon(0)->ApplyWallpaper(still, true);
        Grid->SetCursorPosition(c.Selected);
        if (c.RemoveSelected)
            ASSERT_TRUE(QFile::remove(Dir.filePath(c.Items[c.Selected]))) << c.What;

        QPointer<TfrmWallType> f = OpenChooser(0);
        ASSERT_TRUE(f) << c.What;
        f->RowOf(efAnimAvi)->Radio->click();
        f->btnOK->click();
        auto* player = dynamic_cast<TPlgAnimAvi*>(Mon(0)->PluginObj());
        ASSERT_NE(player, nullptr) << c.What;
        const QString log = AppData->RamLog->GetAsText();
        EXPECT_TRUE(RecordingDialogs::Instance().Boxes.isEmpty())
            << c.What << ": " << RecordingDialogs::Instance().Last().Text.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("No file was open yet!"))) << c.What;
        if (c.Plays.isEmpty()) {
            EXPECT_NE(player->Status(), asRunning) << c.What;
            EXPECT_TRUE(log.contains(c.Logged)) << c.What << "\n" << log.toStdString();
        } else {
            ASSERT_NE(player->Wallpaper, nullptr) << c.What;
            EXPECT_EQ(player->Wallpaper->FilePath().toStdString(), Dir.filePath(c.Plays).toStdString()) << c.What;
            EXPECT_EQ(player->Status(), asRunning) << c.What;
            EXPECT_TRUE(WaitUntil([&] { return player->FramesShown > 0; }, kWaitMs)) << c.What << ": frames shown";
        }
        if (f)
            delete f.data();
    }
    ForceNullAudioSink(false);
}

TEST_F(EffectEditors, ChooserWithAnEmptyPlaylist)
{
    Build();
    ASSERT_TRUE(Grid->IsEmpty());
    QPointer<TfrmWallType> f = OpenChooser(0);
    ASSERT_TRUE(f);
    f->RowOf(efPhotoPile)->Radio->click();
    EXPECT_TRUE(f->lblWarning->isVisibleTo(f));
    EXPECT_FALSE(f->btnOK->isEnabled());
    EXPECT_FALSE(f->btnApply->isEnabled());
    EXPECT_EQ(Mon(0)->PluginObj()->EffectType(), efNone);
    // An effect without playlist needs is available.
    f->RowOf(efMatrix)->Radio->click();
    EXPECT_FALSE(f->lblWarning->isVisibleTo(f));
    EXPECT_TRUE(f->btnOK->isEnabled());
    EXPECT_EQ(Mon(0)->PluginObj()->EffectType(), efMatrix);
    EXPECT_TRUE(Mon(0)->PluginObj()->Stopped());
    EXPECT_TRUE(f->RowOf(efMatrix)->Settings->isEnabled());
    EXPECT_FALSE(f->RowOf(efSlideShow)->Settings->isEnabled());
    // "..." opens the chosen plug-in's own editor.
    TestAnim<efMatrix>::Editors = 0;
    f->RowOf(efMatrix)->Settings->click();
    EXPECT_EQ(TestAnim<efMatrix>::Editors, 1);
    // OK starts it and records it.
    f->btnOK->click();
    EXPECT_TRUE(WaitUntil([&] { return f.isNull(); }, kWaitMs));
    EXPECT_EQ(Mon(0)->PluginObj()->Status(), asRunning);
    TIniFileEx ini(Mon(0)->ID(), TAppDataCore::IniFile());
    EXPECT_EQ(ini.Read(QStringLiteral("LastPlugin"), -1), int(efMatrix));
}

TEST_F(EffectEditors, ChooserCancelRestoresTheRunningSlideshow)
{
    AddPicture(QStringLiteral("a.jpg"), 1600, 900, QColor(200, 30, 30));
    Build();
    ASSERT_TRUE(Mon(0)->ApplyWallpaper(Grid->Wallpapers()->Items(0), true));
    Mon(0)->Start();
    ASSERT_EQ(Mon(0)->PluginObj()->Status(), asRunning);
    struct Case {
        const char* Name;
        std::function<void(TfrmWallType*)> Close;
    };
    const Case cases[] = {
        {"Cancel", [](TfrmWallType* f) { f->btnCancel->click(); }},
        {"Escape", [](TfrmWallType* f) { QTest::keyClick(f->btnCancel, Qt::Key_Escape); }},
        {"close box", [](TfrmWallType* f) { f->close(); }},
    };
    for (const Case& c : cases) {
        QPointer<TfrmWallType> f = OpenChooser(0);
        ASSERT_TRUE(f) << c.Name;
        f->RowOf(efMatrix)->Radio->click();
        ASSERT_EQ(Mon(0)->PluginObj()->EffectType(), efMatrix) << c.Name;
        c.Close(f);
        EXPECT_TRUE(WaitUntil([&] { return f.isNull(); }, kWaitMs)) << c.Name;
        ASSERT_NE(Mon(0)->PluginObj(), nullptr) << c.Name;
        EXPECT_EQ(Mon(0)->PluginObj()->EffectType(), efSlideShow) << c.Name;
        EXPECT_EQ(Mon(0)->PluginObj()->Status(), asRunning) << c.Name;
        EXPECT_EQ(Mon(0)->Wallpaper(), Grid->Wallpapers()->Items(0)) << c.Name;
    }
    // Apply makes the choice the one to come back to.
    QPointer<TfrmWallType> f = OpenChooser(0);
    f->RowOf(efMatrix)->Radio->click();
    f->btnApply->click();
    EXPECT_EQ(Mon(0)->PluginObj()->Status(), asRunning);
    f->RowOf(efSlideShow)->Radio->click();
    f->btnCancel->click();
    EXPECT_TRUE(WaitUntil([&] { return f.isNull(); }, kWaitMs));
    EXPECT_EQ(Mon(0)->PluginObj()->EffectType(), efMatrix);
    EXPECT_EQ(Mon(0)->PluginObj()->Status(), asRunning);
}

TEST_F(EffectEditors, ChooserOnTheFramesPlayerWaitsForAChoice)
{
    Build();
    Mon(0)->CreatePlugin(efAnimFrames, false);
    QPointer<TfrmWallType> f = OpenChooser(0);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Selected(), efUnknown);
    EXPECT_FALSE(f->btnOK->isEnabled());
    EXPECT_FALSE(f->btnApply->isEnabled());
    f->RowOf(efMatrix)->Radio->click();
    EXPECT_TRUE(f->btnOK->isEnabled());
    EXPECT_EQ(Mon(0)->PluginObj()->EffectType(), efMatrix);
}

TEST_F(EffectEditors, ChooserSavesShowFpsAtOnce)
{
    Build();
    TPluginBaseAnim::ShowFPS = false;
    QPointer<TfrmWallType> f = OpenChooser(0);
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->chkShowFPS->isChecked());
    f->chkShowFPS->click();
    EXPECT_TRUE(TPluginBaseAnim::ShowFPS);
    TIniFileEx ini(QStringLiteral("Animation"), TAppDataCore::IniFile());
    EXPECT_TRUE(ini.Read(QStringLiteral("ShowFPS"), false));
    f->chkShowFPS->click();
    EXPECT_FALSE(TIniFileEx(QStringLiteral("Animation"), TAppDataCore::IniFile()).Read(QStringLiteral("ShowFPS"), true));
}

// No window manager: the chooser opens wholly inside the work area of its
// monitor (as the X server has it), wherever the main window stands and
// wherever the chooser was left last time. On a monitor shorter than it, it
// opens at the top with its buttons in view and the effects scrolling.
TEST_F(EffectEditors, ChooserOpensWhollyOnItsMonitor)
{
    // Every effect: the chooser at its real height.
    ClearPluginClasses();
    RegisterEffectClasses();
    const QPoint none(-1, -1);
    struct Case {
        const char* Name;
        QRect Monitor;  // the second monitor; the main window stands on it
        QPoint Main;    // the main window's corner
        QPoint Saved;   // the chooser's place from last time
    };
    const Case cases[] = {
        // Centred on the main window's monitor, as tall as all its effects.
        {"main window low on 1440x900", QRect(1920, 0, 1440, 900), QPoint(2200, 590), none},
        {"left near the bottom right corner", QRect(1920, 0, 1440, 900), QPoint(2200, 590), QPoint(3320, 860)},
        // Below the short monitor the desktop has no monitor at all.
        {"left below the monitor", QRect(1920, 0, 1440, 900), QPoint(2200, 590), QPoint(2600, 1200)},
        {"monitor shorter than the chooser", QRect(1920, 0, 1024, 400), QPoint(2000, 80), QPoint(2300, 300)},
    };
    Build();
    SetApplicationMainForm(Pnl.get());
    for (const Case& c : cases) {
        // A name of its own: the toolkit keeps a monitor's first geometry.
        SetMonitors({{QStringLiteral("VelS%1").arg(&c - cases), c.Monitor}});
        QScreen* screen = nullptr;
        ASSERT_TRUE(WaitUntil(
            [&] {
                for (QScreen* s : QGuiApplication::screens())
                    if (s->geometry() == c.Monitor)
                        screen = s;
                return screen != nullptr;
            },
            kWaitMs))
            << c.Name;
        const QRect area = screen->availableGeometry();
        Pnl->move(c.Main);
        Pnl->show();
        ASSERT_TRUE(WaitUntil([&] { return Pnl->screen() == screen; }, kWaitMs)) << c.Name;
        {
            TIniFileEx ini(QStringLiteral("frmWallType"), TAppDataCore::IniFile());
            ini.EraseSection(ini.Section());
            if (c.Saved != none) {
                ini.Write(QStringLiteral("Left"), c.Saved.x());
                ini.Write(QStringLiteral("Top"), c.Saved.y());
            }
        }
        QPointer<TfrmWallType> f = OpenChooser(0);
        ASSERT_TRUE(f) << c.Name;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(f, kEventLimitMs)) << c.Name;
        const QRect frame = XClient().Geometry(f->winId());
        EXPECT_TRUE(area.contains(frame)) << c.Name << ": " << frame.x() << "," << frame.y() << " " << frame.width()
                                          << "x" << frame.height();
        auto* list = f->findChild<QScrollArea*>(QStringLiteral("sbxEffects"));
        ASSERT_TRUE(list) << c.Name;
        const int full = list->widget()->sizeHint().height();
        if (area.height() > f->sizeHint().height()) {
            // Room enough: every effect in view, nothing to scroll.
            EXPECT_GE(list->viewport()->height(), full) << c.Name;
            EXPECT_EQ(list->verticalScrollBar()->maximum(), 0) << c.Name;
        } else {
            EXPECT_EQ(frame.top(), area.top()) << c.Name;
            EXPECT_GT(list->verticalScrollBar()->maximum(), 0) << c.Name;
        }
        // The buttons lie inside the window, below the effects.
        for (QWidget* b : {static_cast<QWidget*>(f->btnOK), static_cast<QWidget*>(f->btnCancel),
                           static_cast<QWidget*>(f->chkShowFPS)}) {
            const QRect r(b->mapTo(f, QPoint()), b->size());
            EXPECT_TRUE(b->isVisible() && f->rect().contains(r)) << c.Name << ": " << b->objectName().toStdString();
        }
        // The last effect can be reached.
        QRadioButton* last = f->Rows.last().Radio;
        list->ensureWidgetVisible(last);
        EXPECT_TRUE(list->viewport()->rect().contains(QRect(last->mapTo(list->viewport(), QPoint()), last->size())))
            << c.Name;
        KeepScreenshot(f, QStringLiteral("chooser-%1.png").arg(&c - cases));
        f->btnCancel->click();
        EXPECT_TRUE(WaitUntil([&] { return f.isNull(); }, kWaitMs)) << c.Name;
    }
    Pnl->hide();
    SetApplicationMainForm(nullptr);
}

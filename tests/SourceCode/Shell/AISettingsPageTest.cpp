// The AI page of the settings dialog, offscreen, on a real engine with its
// cache in a temporary folder, the real providers and the fake local
// servers.
#include <gtest/gtest.h>

#include "FormSettingsAI.h"
#include "Platform/Bitmap.h"
#include "Platform/Dialogs.h"
#include "QuillVcl/Visual/CheckBox.h"
#include "QuillVcl/Visual/Memo.h"
#include "VmAICache.h"
#include "VmAIEngineImpl.h"
#include "VmAIProviderComfyUI.h"
#include "VmAIProviderSDWebUI.h"
#include "VmAIProviderStabilityAI.h"
#include "library/FrameVCL/RecordingServices.h"
#include "support/FakeComfyUI.h"
#include "support/FakeSDWebUI.h"
#include "support/KeepAIProviders.h"
#include "support/RecordingDialogs.h"
#include "support/ServiceSwap.h"
#include "support/TestAppData.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

int gComfyMade = 0; // ComfyUI providers made

// A batch that reports fixed progress.
struct TShownProgress {
    bool Running = false;
    int Processed = 0, Total = 0, Skipped = 0;
};
TShownProgress gProgress;
class ProgressBatch : public IVmAIBatchProcessor {
public:
    void Start(const QList<TAIMonitorSize>&, const QStringList&) override {}
    void Stop() override {}
    bool Running() const override { return gProgress.Running; }
    int Processed() const override { return gProgress.Processed; }
    int Total() const override { return gProgress.Total; }
    int Skipped() const override { return gProgress.Skipped; }
};

// A port nobody listens on.
QString ClosedServer()
{
    QString url;
    {
        LocalHttpServer gone;
        url = gone.BaseUrl();
    }
    return url;
}

class AISettingsPage : public ::testing::Test {
protected:
    KeepAIProviders KeepProviders;   // the makers found, put back after the test
    void SetUp() override
    {
        TestAppData();
        ASSERT_TRUE(Dir.isValid());
        RecordingDialogs::Instance().Clear();
        gComfyMade = 0;
        gProgress = {};
        RegisterStabilityAIProvider();
        RegisterSDWebUIProvider();
        RegisterAIProvider(ptComfyUI, [](const RAISettings& s) -> std::unique_ptr<TVmAIProvider> {
            ++gComfyMade;
            return std::make_unique<TVmAIProviderComfyUI>(s);
        });
        SetAIBatchProcessorFactory([](TVmAIEngine&) { return std::make_unique<ProgressBatch>(); });
        Engine = std::make_unique<TVmAIEngine>(Dir.filePath(QStringLiteral("cache")));
    }

    void TearDown() override
    {
        delete Tab;
        Engine.reset();
        SetAIBatchProcessorFactory(nullptr);
        QLocale::setDefault(QLocale::c());
    }

    // The page on a tab, filled from Settings.
    TfrmSettingsAI* Open(const RAISettings& Settings)
    {
        delete Tab; // the old page applies itself as it goes
        Engine->SetSettings(Settings);
        Tab = new QWidget;
        new QVBoxLayout(Tab);
        Page = TfrmSettingsAI::CreateParented(Tab, Engine.get());
        Tab->layout()->addWidget(Page->Container);
        Tab->resize(760, 560);
        return Page;
    }

    static RAISettings Local(TAIProviderType Type, const QString& Url)
    {
        RAISettings s;
        s.Enabled = true;
        s.ProviderType = Type;
        s.ServerURL = Url;
        return s;
    }

    static QStringList Items(const QComboBox* Box)
    {
        QStringList out;
        for (int i = 0; i < Box->count(); ++i)
            out.append(Box->itemText(i));
        return out;
    }

    static QColor Colour(const QLabel* L) { return L->palette().color(QPalette::WindowText); }

    // Types Text into Edit one key at a time.
    static void Type(QLineEdit* Edit, const QString& Text)
    {
        for (const QChar ch : Text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(Edit, &press);
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(Edit, &release);
        }
    }

    QTemporaryDir Dir;
    std::unique_ptr<TVmAIEngine> Engine;
    QWidget* Tab = nullptr;
    TfrmSettingsAI* Page = nullptr;
};

} // namespace

// The provider's controls and its connection test.
TEST_F(AISettingsPage, ConnectionTest)
{
    FakeComfyUI comfy;
    FakeSDWebUI sd;
    sd.Server.SetStatus(QStringLiteral("/sdapi/v1/sd-models"), 404);
    struct Case {
        const char* what;
        RAISettings settings;
        bool local;           // address and model controls shown, key hidden
        QString result;
        QColor colour;
        const char* path;     // the server's path the test asks, once
        LocalHttpServer* server;
    };
    RAISettings hosted;
    hosted.Enabled = true;
    const Case cases[] = {
        // the hosted service without a key: nothing is asked
        {"hosted, empty key", hosted, false, QStringLiteral("API key is empty"), QColor(255, 0, 0), nullptr, nullptr},
        // a ComfyUI server that answers
        {"ComfyUI", Local(ptComfyUI, comfy.Server.BaseUrl()), true, QStringLiteral("Connected!"), QColor(0, 128, 0),
         "/queue", &comfy.Server},
        // an SD WebUI started without its API
        {"SD WebUI without --api", Local(ptSDWebUI, sd.Server.BaseUrl()), true,
         QStringLiteral("API not enabled. Launch SD WebUI with --api flag."), QColor(255, 0, 0), "/sdapi/v1/sd-models",
         &sd.Server},
    };
    for (const Case& c : cases) {
        Open(c.settings);
        for (QWidget* w : std::initializer_list<QWidget*>{Page->edtServerURL, Page->lblServerURL, Page->cmbModel,
                                                           Page->btnRefreshModels, Page->chkUpscaling})
            EXPECT_EQ(!w->isHidden(), c.local) << c.what << " " << w->objectName().toStdString();
        for (QWidget* w : std::initializer_list<QWidget*>{Page->edtAPIKey, Page->lblAPIKey, Page->btnShowKey})
            EXPECT_EQ(!w->isHidden(), !c.local) << c.what << " " << w->objectName().toStdString();
        EXPECT_EQ(Page->edtAPIKey->echoMode(), QLineEdit::Password) << c.what;
        // Two quick clicks start one test.
        Page->btnTestConnection->click();
        EXPECT_EQ(Page->lblTestResult->text(), QStringLiteral("Testing...")) << c.what;
        EXPECT_FALSE(Page->btnTestConnection->isEnabled()) << c.what;
        Page->btnTestConnectionClick();
        ASSERT_TRUE(WaitUntil([&] { return !Page->TestRunning(); }, kEventLimitMs)) << c.what;
        EXPECT_EQ(Page->lblTestResult->text(), c.result) << c.what;
        EXPECT_EQ(Colour(Page->lblTestResult), c.colour) << c.what;
        EXPECT_TRUE(Page->btnTestConnection->isEnabled()) << c.what;
        if (c.server) {
            EXPECT_EQ(c.server->Hits(QString::fromLatin1(c.path)), 1) << c.what;
        }
    }
}

// The model lists of a local server.
TEST_F(AISettingsPage, RefreshModels)
{
    FakeComfyUI comfy;
    struct Case {
        const char* what;
        QString url;
        QString stored;            // the settings' checkpoint
        QStringList filled;        // the checkpoint list after filling
        QStringList checkpoints;   // after Refresh
        QStringList upscalers;
        QString status;
    };
    const QString autoDetect = QStringLiteral("(Auto-detect)");
    const Case cases[] = {
        // a server with two of each
        {"ComfyUI", comfy.Server.BaseUrl(), QString(), {autoDetect},
         {autoDetect, "v1-5-pruned.safetensors", "sd-v1-5-Inpainting.ckpt"},
         {autoDetect, "4x-UltraSharp.pth", "RealESRGAN_x4plus.pth"}, QStringLiteral("2 upscale model(s) available")},
        // nobody listens: empty lists
        {"closed port", ClosedServer(), QString(), {autoDetect}, {autoDetect}, {autoDetect},
         QStringLiteral("No upscale models found")},
        // a stored checkpoint the server lacks is offered when the page fills
        {"stored checkpoint", ClosedServer(), QStringLiteral("my-own.ckpt"), {"my-own.ckpt"}, {autoDetect}, {autoDetect},
         QStringLiteral("No upscale models found")},
    };
    for (const Case& c : cases) {
        RAISettings s = Local(ptComfyUI, c.url);
        s.CheckpointName = c.stored;
        Open(s);
        EXPECT_EQ(Items(Page->cmbModel), c.filled) << c.what;
        EXPECT_EQ(Page->cmbModel->currentText(), c.filled.back()) << c.what;
        Page->btnRefreshModels->click();
        EXPECT_FALSE(Page->btnRefreshModels->isEnabled()) << c.what;
        EXPECT_EQ(Page->btnRefreshModels->text(), QStringLiteral("...")) << c.what;
        ASSERT_TRUE(WaitUntil([&] { return !Page->FetchRunning(); }, kEventLimitMs)) << c.what;
        EXPECT_EQ(Items(Page->cmbModel), c.checkpoints) << c.what;
        EXPECT_EQ(Items(Page->cmbUpscaleModel), c.upscalers) << c.what;
        EXPECT_EQ(Page->lblUpscaleModel->text(), c.status) << c.what;
        EXPECT_EQ(Page->btnRefreshModels->text(), QStringLiteral("Refresh")) << c.what;
        EXPECT_EQ(Engine->Settings().CheckpointName, c.stored) << c.what << ": refilling applied";
    }
}

// The batch progress in background mode, and the switch of the mode.
TEST_F(AISettingsPage, BatchStatus)
{
    struct Case {
        const char* what;
        bool background;
        TShownProgress progress;
        QString label;
    };
    const Case cases[] = {
        // a run in progress
        {"running", true, {true, 3, 17, 3}, QStringLiteral("Processing: 3/17 (3 cached)")},
        // a finished run
        {"done", true, {false, 5, 17, 3}, QStringLiteral("Done: 5 processed, 3 cached")},
        // nothing run yet
        {"idle", true, {false, 0, 0, 0}, QString()},
        // on demand: no status, no timer
        {"on demand", false, {true, 3, 17, 3}, QString()},
    };
    for (const Case& c : cases) {
        gProgress = c.progress;
        RAISettings s;
        s.ProcessingMode = c.background ? pmBackground : pmOnDemand;
        Open(s);
        EXPECT_EQ(Page->lblBatchStatus->text(), c.label) << c.what;
        EXPECT_EQ(Page->tmrBatchStatus->isActive(), c.background) << c.what;
    }
    // Switching to background mode applies it and starts the timer, which
    // follows the batch.
    gProgress = {};
    Open(RAISettings());
    Page->radBackground->click();
    EXPECT_EQ(Engine->Settings().ProcessingMode, pmBackground);
    EXPECT_TRUE(Page->tmrBatchStatus->isActive());
    gProgress = {true, 3, 17, 3};
    EXPECT_TRUE(WaitUntil([&] { return Page->lblBatchStatus->text() == QStringLiteral("Processing: 3/17 (3 cached)"); },
                          kEventLimitMs));
    Page->radOnDemand->click();
    EXPECT_EQ(Engine->Settings().ProcessingMode, pmOnDemand);
    EXPECT_FALSE(Page->tmrBatchStatus->isActive());
    EXPECT_EQ(Page->lblBatchStatus->text(), QString());
}

// The cache: its size in the user's locale, its folder, and clearing it.
TEST_F(AISettingsPage, Cache)
{
    struct SizeCase {
        const char* what;
        QLocale locale;
        double mb;
        QString text;
    };
    const SizeCase sizes[] = {
        {"C locale", QLocale::c(), 12.34, QStringLiteral("Cache size: 12.3 MB")},          // one decimal
        {"German", QLocale(QLocale::German, QLocale::Germany), 12.34, QStringLiteral("Cache size: 12,3 MB")}, // comma
        {"rounded up", QLocale::c(), 0.06, QStringLiteral("Cache size: 0.1 MB")},          // small but not empty
    };
    for (const SizeCase& c : sizes) {
        QLocale::setDefault(c.locale);
        EXPECT_EQ(TfrmSettingsAI::CacheSizeText(c.mb), c.text) << c.what;
    }
    QLocale::setDefault(QLocale::c());

    TBitmap bmp;
    bmp.SetSize(640, 360);
    for (int y = 0; y < 360; ++y)
        for (int x = 0; x < 640; ++x)
            bmp.Image().setPixel(x, y, qRgb(x * 7 % 256, y * 13 % 256, (x ^ y) % 256));
    struct ClearCase {
        const char* what;
        int answer;
        bool emptied;
    };
    const ClearCase clears[] = {
        {"No keeps the cache", IDNO, false},
        {"Yes clears it", IDYES, true},
    };
    for (const ClearCase& c : clears) {
        Engine->Cache()->Add(Dir.filePath(QStringLiteral("a.png")), 640, 360, &bmp);
        Open(RAISettings());
        EXPECT_EQ(Page->lblCacheFolder->text(), QDir::toNativeSeparators(Engine->Cache()->CacheDir())) << c.what;
        EXPECT_EQ(Page->lblCacheSize->text(), TfrmSettingsAI::CacheSizeText(Engine->CacheSizeMB())) << c.what;
        EXPECT_GT(Engine->CacheSizeMB(), 0.0) << c.what;
        RecordingDialogs::Instance().Clear();
        RecordingDialogs::Instance().Answers.push_back(c.answer);
        Page->btnClearCache->click();
        ASSERT_EQ(RecordingDialogs::Instance().Boxes.size(), 1) << c.what;
        EXPECT_EQ(RecordingDialogs::Instance().Last().Text, QStringLiteral("Delete all cached AI-generated images?"))
            << c.what;
        EXPECT_EQ(Engine->Cache()->Entries().isEmpty(), c.emptied) << c.what;
        EXPECT_EQ(Page->lblCacheSize->text(),
                  c.emptied ? QStringLiteral("Cache size: 0.0 MB") : TfrmSettingsAI::CacheSizeText(Engine->CacheSizeMB()))
            << c.what;
    }
}

// "? Help" opens the set-up page under the product's web site.
TEST_F(AISettingsPage, Help)
{
    RecordingShell shell;
    ServiceSwap useShell(Shell, SetShellService, &shell);
    Open(RAISettings());
    Page->btnHelp->click();
    QString home = AppData->ProductHome;
    while (home.endsWith(QLatin1Char('/')))
        home.chop(1);
    EXPECT_EQ(shell.Opened, QStringList{home + QStringLiteral("/help/ai-setup.html")});
}

// What applies when: the address and key when typing pauses or focus leaves
// (one provider made for a whole address), the rest at once, and everything
// once more when the page goes.
TEST_F(AISettingsPage, Applying)
{
    Open(Local(ptComfyUI, QString()));
    const int made = gComfyMade;
    const QString url = QStringLiteral("http://127.0.0.1:8190");
    Type(Page->edtServerURL, url);
    EXPECT_EQ(Engine->Settings().ServerURL, QString()) << "applied while typing";
    ASSERT_TRUE(WaitUntil([&] { return Engine->Settings().ServerURL == url; }, kEventLimitMs));
    Pump(TfrmSettingsAI::kApplyDelayMs + 300);
    EXPECT_EQ(gComfyMade - made, 1) << "providers made for one typed address";

    // Focus leaving applies at once.
    Type(Page->edtServerURL, QStringLiteral("1"));
    emit Page->edtServerURL->editingFinished();
    EXPECT_EQ(Engine->Settings().ServerURL, url + QStringLiteral("1"));
    EXPECT_EQ(gComfyMade - made, 2);

    // Other controls at once, with the rest of the page.
    struct Case {
        const char* what;
        std::function<void()> act;
        std::function<bool(const RAISettings&)> applied;
    };
    const Case cases[] = {
        {"switch", [&] { Page->chkEnabled->click(); }, [](const RAISettings& s) { return !s.Enabled; }},
        {"quality", [&] { Page->trkQuality->setValue(40); }, [](const RAISettings& s) { return s.Quality == 40; }},
        {"prompt", [&] { Page->mmoPrompt->setPlainText(QStringLiteral("sky")); },
         [](const RAISettings& s) { return s.Prompt == QStringLiteral("sky"); }},
        {"upscaling", [&] { Page->chkUpscaling->click(); },
         [](const RAISettings& s) { return s.EnableUpscaling && s.UpscaleModelName.isEmpty(); }},
        {"hosted", [&] {
             Page->cmbProvider->setCurrentIndex(0);
             Page->cmbProviderChange();
         },
         [](const RAISettings& s) { return s.ProviderType == ptStabilityAI; }},
    };
    for (const Case& c : cases) {
        c.act();
        EXPECT_TRUE(c.applied(Engine->Settings())) << c.what;
    }
    EXPECT_EQ(Page->lblQualityValue->text(), QStringLiteral("40%"));

    // The page's last word: a key typed just before the dialog closes.
    Type(Page->edtAPIKey, QStringLiteral("sk-1"));
    delete Tab;
    Tab = nullptr;
    EXPECT_EQ(Engine->Settings().APIKey, QStringLiteral("sk-1"));
}

// Closing the page while a connection test or a model list waits on a
// server that holds the request: the transfer is cancelled, the page goes
// at once.
TEST_F(AISettingsPage, ClosingDuringAHeldRequest)
{
    struct Case {
        const char* what;
        const char* path;
        bool fetch;
    };
    const Case cases[] = {
        {"connection test", "/queue", false},                       // Test Connection
        {"model list", "/object_info/CheckpointLoaderSimple", true}, // Refresh
    };
    for (const Case& c : cases) {
        LocalHttpServer server;
        LocalHttpServer::Response hold;
        hold.HoldMs = 60000;
        server.Set(QString::fromLatin1(c.path), hold);
        Open(Local(ptComfyUI, server.BaseUrl()));
        if (c.fetch)
            Page->btnRefreshModels->click();
        else
            Page->btnTestConnection->click();
        ASSERT_TRUE(WaitUntil([&] { return server.Hits(QString::fromLatin1(c.path)) == 1; }, kEventLimitMs)) << c.what;
        QElapsedTimer t;
        t.start();
        delete Tab;
        Tab = nullptr;
        EXPECT_LT(t.elapsed(), 5000) << c.what;
        Pump(50); // a late result finds no page
    }
}

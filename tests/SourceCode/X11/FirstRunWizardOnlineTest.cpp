// The first-run wizard's "Add a bunch of online images" when the Internet
// cannot be reached (the local server refusing, or answering an error):
// step 2 says so and the log has a warning, the latter also when the wizard
// closed before the answer; when the page answers, nothing is said.
#include <gtest/gtest.h>

#include "FormIntro.h"
#include "Platform/Network.h"
#include "support/LocalHttpServer.h"
#include "support/ServiceSwap.h"
#include "support/TestAppData.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <memory>

#ifndef VELORA_TEST_RESULTS
#define VELORA_TEST_RESULTS ""
#endif

namespace {

class Online final : public INetworkStateService {
public:
    bool Connected() override { return true; }
};

const QString kWarning = QStringLiteral("The online images were not added: the computer cannot access the Internet");

}  // namespace

TEST(FirstRunWizardOnline, OfflineSaysSoInTheWizardAndTheLog)
{
    TestAppData();
    Online online;
    ServiceSwap<INetworkStateService> useOnline{NetworkState, SetNetworkStateService, &online};
    enum class Server { Refuses, Answers503, Answers200 };
    struct Case {
        const char* Name;
        Server Page;
        bool CloseAtOnce;  // the wizard closed before the answer
        bool Offline;
    };
    const Case cases[] = {
        {"the server refuses", Server::Refuses, false, true},
        {"the page answers 503", Server::Answers503, false, true},
        {"the page answers", Server::Answers200, false, false},
        {"the server refuses, the wizard closed at once", Server::Refuses, true, true},
    };
    bool shot = false;
    for (const Case& c : cases) {
        auto srv = std::make_unique<LocalHttpServer>();
        const QString url = srv->Url(QStringLiteral("/ping"));
        if (c.Page == Server::Answers200) srv->SetHtml(QStringLiteral("/ping"), "<html>pong</html>");
        if (c.Page == Server::Answers503) srv->SetStatus(QStringLiteral("/ping"), 503);
        if (c.Page == Server::Refuses) srv.reset();
        TfrmIntro::ConnectivityUrl = [url] { return url; };
        const int warned = TestLogText().count(kWarning);
        QPointer<TfrmIntro> w = new TfrmIntro(nullptr);
        // Step 2, as "Next" leaves it.
        w->show();
        w->grpPlaylist->hide();
        w->grpGUI->show();
        w->btnOK->show();
        w->CheckOnline();
        if (c.CloseAtOnce) delete w;
        const bool answered = WaitFor([&] {
            return w ? w->OnlineCheck() != TfrmIntro::TOnlineCheck::Checking : TestLogText().count(kWarning) > warned;
        });
        EXPECT_TRUE(answered) << c.Name;
        EXPECT_EQ(TestLogText().count(kWarning) - warned, c.Offline ? 1 : 0) << c.Name;
        if (w) {
            EXPECT_EQ(w->OnlineCheck(), c.Offline ? TfrmIntro::TOnlineCheck::Offline : TfrmIntro::TOnlineCheck::Online)
                << c.Name;
            EXPECT_EQ(w->lblOffline->isVisible(), c.Offline) << c.Name;
            if (c.Offline && !shot && QStringLiteral(VELORA_TEST_RESULTS) != QString()) {
                QDir().mkpath(QStringLiteral(VELORA_TEST_RESULTS));
                Pump(200);
                w->grab().save(QStringLiteral(VELORA_TEST_RESULTS "/wizard-offline.png"));
                shot = true;
            }
            delete w;
        }
    }
    TfrmIntro::ConnectivityUrl = nullptr;
}

// Secrets that an earlier version kept in the INI file (the AI key, also
// in the settings dialog's state, the AI server address's password, the
// translation key, the e-mail password, the catalogue token) are in the
// secret store and out of the file from the start on, and stay out after
// a whole run, although no window that owns them was opened. The case runs
// the whole program in a child process of its own, with the store's file
// in the child's temporary home (no keyring).
#include "FormEmailServer.h"
#include "MainForm.h"
#include "ProgramRun.h"
#include "VmAIEngine.h"
#include "Wall/AlphaCoders/API.h"
#include "Platform/Secrets.h"
#include "QuillCore/EncodeXOR.h"
#include "QuillVcl/Common/TranslatorAPI.h"
#include "support/ChildProcess.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

constexpr const char* kChildVar = "VELORA_OLD_SECRETS_CHILD";

using namespace ProgramRun;

struct OldSecret {
    const char* What;
    QByteArray IniLines;  // the section and key as an earlier version wrote them
    QString StoreName;    // where the secret belongs now
    QString Value;
    QByteArray Stored;    // its form in the INI file
};

QList<OldSecret> OldSecrets()
{
    const QString ai = QStringLiteral("sk-ai-old-key-7731");
    const QString deepl = QStringLiteral("dl-old-key-5519:fx");
    const QString mail = QStringLiteral("mail-old-password-2284");
    const QString token = QStringLiteral("0a1b2c3d4e5f60718293a4b5c6d7e8f9");
    return {
        {"AI key", "[SpecialSettings]\nAI.Enabled=0\nAI.APIKey=" + EncodeAPIKey(ai).toLatin1() + "\n",
         QString::fromLatin1(kAIKeySecretName), ai, EncodeAPIKey(ai).toLatin1()},
        // In the same section as the row before.
        // Kept with the address it was given for.
        {"AI server address's password", "AI.ServerURL=http://alice:pw-9931@ai.example.com:8188/\n",
         QString::fromLatin1(kAIServerPasswordSecretName),
         QStringLiteral("{\"for\":\"http://alice@ai.example.com:8188\",\"value\":\"pw-9931\"}"), "pw-9931"},
        {"AI key in the settings dialog's own state", "[frmSettings]\nedtAPIKey=" + ai.toLatin1() + "\n",
         QString::fromLatin1(kAIKeySecretName), ai, "edtAPIKey=" + ai.toLatin1()},
        {"translation key", "[DeepL]\nUseFreeAPI=1\nApiKey=" + deepl.toLatin1() + "\n", RDeepLSettings::SecretName(),
         deepl, deepl.toLatin1()},
        {"e-mail password", "[frmSmtpSettings]\nledHost=smtp.example.com\nedtPsw=" + EncodeShiftChars(mail).toLatin1() + "\n",
         TfrmSmtpSettings::PasswordSecretName(), mail, EncodeShiftChars(mail).toLatin1()},
        // Kept for the service's own address.
        {"catalogue token", "[frmAlphaCodersWiz]\nedtToken=" + token.toLatin1() + "\n",
         QString::fromLatin1(kAlphaCodersTokenSecret),
         QStringLiteral("{\"for\":\"https://wall.alphacoders.com:443\",\"value\":\"") + token + QStringLiteral("\"}"),
         token.toLatin1()},
    };
}

QByteArray IniText()
{
    QFile f(AppDataDir() + QStringLiteral("Velora Wallpaper.ini"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const ChildScenarioMap& Scenarios()
{
    static const ChildScenarioMap s = {
        {"OldSecrets", [] {
             QByteArray ini;
             for (const OldSecret& o : OldSecrets()) ini += o.IniLines;
             MakeIni(ini);
             Run({}, [] {
                 const QByteArray text = IniText();
                 for (const OldSecret& o : OldSecrets()) {
                     EXPECT_FALSE(text.contains(o.Stored)) << o.What << " left in the INI file at the start";
                     const TSecretLookup got = Secrets().Lookup(o.StoreName);
                     EXPECT_TRUE(got.State == TSecretState::Found && got.Value == o.Value) << o.What << " not in the store";
                 }
             });
             const QByteArray text = IniText();
             EXPECT_TRUE(text.contains("ledHost=smtp.example.com")) << "the other keys stay";
             EXPECT_TRUE(text.contains("AI.ServerURL=http://alice:@ai.example.com:8188/")) << "the address without its password";
             for (const OldSecret& o : OldSecrets())
                 EXPECT_FALSE(text.contains(o.Stored)) << o.What << " in the INI file after the run";
         }},
    };
    return s;
}

const bool kRegistered = RegisterChildScenarios("OldSecretsChild", kChildVar, Scenarios);

class ProgramOldSecrets : public ProgramRunTest {
protected:
    ProgramOldSecrets() : ProgramRunTest("OldSecretsChild", kChildVar) {}
};

}  // namespace

TEST_F(ProgramOldSecrets, OldKeysMoveToTheSecretStoreAtTheStartAndStayOut)
{
    // No session bus: the store's own file, inside the child's home.
    ExpectPasses("OldSecrets", {{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString()}});
}

/*
 * Builds the first-run agreement dialog, fills it once in the constructor from AgreementText, and
 * registers it as swAgreement. AgreementText prefers Eula.txt from the system folder and falls
 * back to the text built in here when that file is missing, too large or reads as empty. The
 * window frees itself when it closes; OK and the close keys only close it.
 */
#include "FormUniversalEula.h"

#include "Platform/Errors.h"
#include "QuillCore/AppData.h"
#include "QuillCore/TextFile.h"
#include "QuillVcl/Visual/AppData.h"
#include "ShellWindows.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Larger files are not an agreement: only their start is shown.
constexpr qint64 kMaxAgreementBytes = 2 * 1024 * 1024;
}  // namespace

TfrmEULA::TfrmEULA(QWidget* Owner) : TQuillForm(Owner, asNone)
{
    setObjectName(QStringLiteral("frmEULA"));
    setWindowTitle(QStringLiteral("License agreement"));
    // The Assert further down checks this stay-on-top flag after the flags are set, so removing it
    // from this line makes the constructor raise.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    DefaultCloseAction = caFree;
    resize(640, 480);

    auto* layout = new QVBoxLayout(this);
    mmoEULA = new QPlainTextEdit(this);
    mmoEULA->setObjectName(QStringLiteral("mmoEULA"));
    mmoEULA->setReadOnly(true);
    // With no wrapping and both scroll bars always shown, the text keeps its own line breaks, and
    // the built-in text is laid out with them.
    mmoEULA->setLineWrapMode(QPlainTextEdit::NoWrap);
    mmoEULA->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmoEULA->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(mmoEULA, 1);

    auto* row = new QHBoxLayout;
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnOK->setToolTip(QStringLiteral("Press OK, Enter or Esc to agree with EULA."));
    row->addStretch(1);
    row->addWidget(btnOK);
    row->addStretch(1);
    layout->addLayout(row);

    connect(btnOK, &QPushButton::clicked, this, [this] { close(); });
    // Installed on both the form and the text box, because the focused text box receives the keys
    // first.
    installEventFilter(this);
    mmoEULA->installEventFilter(this);

    Assert(windowFlags().testFlag(Qt::WindowStaysOnTopHint), QStringLiteral("EULA form must be fsStayOnTop!"));
    mmoEULA->setPlainText(AgreementText());
}

TfrmEULA::~TfrmEULA() { DoDestroy(); }

TfrmEULA* TfrmEULA::ShowAsModal()
{
    TAppData* app = TAppData::Instance();
    Assert(app != nullptr, QStringLiteral("TfrmEULA: no application object"));
    return app->CreateFormModalCentered<TfrmEULA>();
}

QString TfrmEULA::AgreementText()
{
    const QString file = TAppDataCore::AppSysDir() + QStringLiteral("Eula.txt");
    const QFileInfo fi(file);
    // A missing file is not an error; the built-in text is used without any message.
    if (!fi.isFile()) return BuiltInText();
    // A file over 2 MB is not read at all; the warning goes to the log only when AppData exists.
    if (fi.size() > kMaxAgreementBytes) {
        if (AppData) AppData->LogWarn(QStringLiteral("Eula.txt is too large to show: ") + file);
        return BuiltInText();
    }
    const QString text = StringFromFile(file);
    // An empty read, from an empty file or one that could not be read, also gives the built-in
    // text, so the dialog never opens blank.
    return text.isEmpty() ? BuiltInText() : text;
}

QString TfrmEULA::BuiltInText()
{
    return QStringLiteral(
        "VELORA WALLPAPER - END-USER LICENSE AGREEMENT\n"
        "\n"
        "Please read this agreement before you use the program. By using the program you agree to it.\n"
        "\n"
        "1. Licence\n"
        "   You may install and use the program on any number of computers that you own or control,\n"
        "   for private and for business purposes, free of charge.\n"
        "\n"
        "2. Copies\n"
        "   You may copy and give away the unmodified installation package, provided that no fee is\n"
        "   charged for it and that this agreement stays with it.\n"
        "\n"
        "3. Your pictures\n"
        "   The program only shows, resizes and lists the pictures you give it. You remain responsible\n"
        "   for having the right to use the pictures you add, including the pictures it downloads from\n"
        "   addresses you give it.\n"
        "\n"
        "4. Online services\n"
        "   Some functions talk to services on the internet (update news, the online wallpaper catalogue,\n"
        "   image-generation services you set up). They are used only when you turn them on; their own\n"
        "   terms apply to them.\n"
        "\n"
        "5. No warranty\n"
        "   The program is provided \"as is\", without warranty of any kind. The authors are not liable\n"
        "   for any damage or loss of data arising from its use, to the extent the law allows.\n"
        "\n"
        "6. Third-party components\n"
        "   The program uses open-source libraries under their own licences; their texts are in the\n"
        "   \"Credits and licenses\" folder of the program's System folder.\n");
}

bool TfrmEULA::eventFilter(QObject* Watched, QEvent* Event)
{
    // The keys that IsCloseKeyPress accepts close the dialog and are consumed before the text box
    // sees them.
    if (IsCloseKeyPress(Event)) {
        close();
        return true;
    }
    return TQuillForm::eventFilter(Watched, Event);
}

void RegisterAgreementWindow()
{
    // Keeps any fields already registered for swAgreement and sets only ShowModal.
    RShellWindow e = ShellWindow(swAgreement) ? *ShellWindow(swAgreement) : RShellWindow{};
    e.ShowModal = ShowModalStep<TfrmEULA>();
    RegisterShellWindow(swAgreement, std::move(e));
}

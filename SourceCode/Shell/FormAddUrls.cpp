/*
 * Builds the six-page add-online-images dialog and runs what its buttons do. Links can be typed,
 * extracted from text or HTML, or passed in from a dropped page. They are sanitized in the links
 * memo, then appended to the playlist, whose downloads start at once. The URL checker hands a copy
 * of the checker memo's lines to a worker std::thread, which downloads each link and posts its
 * verdicts back through QueueOnMainThread. Each queued call first tests a weak_ptr to FAlive, so
 * it does nothing once the dialog is gone. RegisterAddUrlsDialog points the playlist dialog slots
 * at ShowEditor and ShowOnPage.
 */
#include "FormAddUrls.h"

#include "FormPlaylist.h"
#include "FormPlaylistActions.h"
#include "ImageLinks.h"
#include "OnlineDownload.h"
#include "SiblingTools.h"
#include "VmPlayList.h"
#include "VmWallpaperBase.h"
#include "Platform/MainThread.h"
#include "Platform/Shell.h"
#include "QuillCore/Internet.h"
#include "QuillCore/ShownUrl.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Common/ShownWidgets.h"
#include "QuillVcl/Visual/AppData.h"
#include "QuillVcl/Visual/LabelEdit.h"
#include "QuillVcl/Visual/Memo.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {

QPushButton* Button(const char* Name, const QString& Caption, QWidget* Parent)
{
    auto* b = new QPushButton(Caption, Parent);
    b->setObjectName(QString::fromLatin1(Name));
    return b;
}

// Memos start unwrapped so each URL stays on one visual line; the plain-text memo switches to
// widget-width wrapping after it is created.
TQuillMemo* Memo(const char* Name, QWidget* Parent)
{
    auto* m = new TQuillMemo(Parent);
    m->setObjectName(QString::fromLatin1(Name));
    m->setLineWrapMode(QPlainTextEdit::NoWrap);
    return m;
}

// The non-empty lines of a memo.
QStringList NonEmptyLines(const TQuillMemo* M)
{
    // Whitespace-only lines are dropped, but kept lines are returned untrimmed, exactly as typed.
    QStringList r;
    for (const QString& l : M->Lines())
        if (!l.trimmed().isEmpty()) r.append(l);
    return r;
}

}  // namespace

TfrmAddUrls::TfrmAddUrls(QWidget* Owner) : TQuillForm(Owner, asPosOnly)
{
    setObjectName(QStringLiteral("frmAddUrls"));
    SetShownTitle(this, QStringLiteral("Add online images"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // With caFree the dialog deletes itself on close, so callers of ShowEditor must not keep its
    // pointer past that.
    DefaultCloseAction = caFree;
    BuildPages();
    resize(640, 440);
}

TfrmAddUrls::~TfrmAddUrls()
{
    // StopChecker can run twice, here and from FormDestroy; the second call only sets the flag
    // again, because the thread is no longer joinable.
    StopChecker();
    DoDestroy();
}

void TfrmAddUrls::FormDestroy()
{
    StopChecker();
}

void TfrmAddUrls::BuildPages()
{
    auto* layout = new QVBoxLayout(this);
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    layout->addWidget(PageControl);

    // Creates one tab page under PageControl, stores it in the given member and returns the page's
    // vertical layout, so every block below fills its own page.
    auto page = [this](QWidget*& Page, const char* Name, const QString& Caption) {
        Page = new QWidget(PageControl);
        Page->setObjectName(QString::fromLatin1(Name));
        PageControl->addTab(Page, Caption);
        return new QVBoxLayout(Page);
    };

    // Extract images from a website.
    {
        auto* l = page(tabWebsite, "tabWebsite", QStringLiteral("Extract images from a website"));
        auto* caption = new QLabel(QStringLiteral("Download all images from:"), tabWebsite);
        l->addWidget(caption);
        edtWebsite = new TBrixLabelEdit(tabWebsite);
        edtWebsite->setObjectName(QStringLiteral("edtWebsite"));
        edtWebsite->SetReadOnly(true);
        edtWebsite->SetText(QStringLiteral("https://www.example.com/gallery/"));
        if (edtWebsite->EditLabel()) edtWebsite->EditLabel()->hide();
        caption->setBuddy(edtWebsite);
        l->addWidget(edtWebsite);
        btnSitesweep = Button("btnSitesweep", QStringLiteral("Start Sitesweep"), tabWebsite);
        l->addWidget(btnSitesweep, 0, Qt::AlignLeft);
        l->addStretch(1);
        connect(btnSitesweep, &QPushButton::clicked, this, [] { StartSiblingTool(stSitesweep); });
    }
    // Extract links from text.
    {
        auto* l = page(tabText, "tabText", QStringLiteral("Extract links from text"));
        mmoPlainTxt = Memo("mmoPlainTxt", tabText);
        mmoPlainTxt->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        l->addWidget(mmoPlainTxt, 1);
        auto* row = new QHBoxLayout;
        btnTextExample = Button("btnTextExample", QStringLiteral("Example"), tabText);
        btnTextExtract = Button("btnTextExtract", QStringLiteral("Extract"), tabText);
        row->addWidget(btnTextExample);
        row->addStretch(1);
        row->addWidget(btnTextExtract);
        l->addLayout(row);
        connect(btnTextExample, &QPushButton::clicked, this, [this] { btnTextExampleClick(); });
        connect(btnTextExtract, &QPushButton::clicked, this, [this] { btnExtractTextClick(); });
    }
    // Extract links from HTML.
    {
        auto* l = page(tabHtml, "tabHtml", QStringLiteral("Extract links from HTML"));
        mmoHTML = Memo("mmoHTML", tabHtml);
        l->addWidget(mmoHTML, 1);
        auto* row = new QHBoxLayout;
        btnHtmlExample = Button("btnHtmlExample", QStringLiteral("Example"), tabHtml);
        btnHtmlExtract = Button("btnHtmlExtract", QStringLiteral("Extract"), tabHtml);
        row->addWidget(btnHtmlExample);
        row->addStretch(1);
        row->addWidget(btnHtmlExtract);
        l->addLayout(row);
        connect(btnHtmlExample, &QPushButton::clicked, this, [this] { btnHtmlExampleClick(); });
        connect(btnHtmlExtract, &QPushButton::clicked, this, [this] { btnExtractHtmlClick(); });
    }
    // URL checker.
    {
        auto* l = page(tabChecker, "tabChecker", QStringLiteral("URL checker"));
        lblExplain = new QLabel(tabChecker);
        lblExplain->setObjectName(QStringLiteral("lblExplain"));
        lblExplain->setWordWrap(true);
        l->addWidget(lblExplain);
        mmoChecker = Memo("mmoChecker", tabChecker);
        l->addWidget(mmoChecker, 1);
        auto* row = new QHBoxLayout;
        btnStartDownload = Button("btnStartDownload", QStringLiteral("Start download"), tabChecker);
        btnAbortDownload = Button("btnAbortDownload", QStringLiteral("Abort download"), tabChecker);
        btnCopy = Button("btnCopy", QStringLiteral("Copy"), tabChecker);
        btnCopy->hide();
        row->addWidget(btnStartDownload);
        row->addWidget(btnAbortDownload);
        row->addStretch(1);
        row->addWidget(btnCopy);
        l->addLayout(row);
        connect(btnStartDownload, &QPushButton::clicked, this, [this] { btnStartDownloadClick(); });
        connect(btnAbortDownload, &QPushButton::clicked, this, [this] { btnAbortDownloadClick(); });
        connect(btnCopy, &QPushButton::clicked, this, [this] { btnCopyClick(); });
    }
    // Links.
    {
        auto* l = page(tabLinks, "tabLinks", QStringLiteral("Links"));
        mmoURLs = Memo("mmoURLs", tabLinks);
        l->addWidget(mmoURLs, 1);
        chkWebcam = new QCheckBox(QStringLiteral("These are dynamic images (webcam)"), tabLinks);
        chkWebcam->setObjectName(QStringLiteral("chkWebcam"));
        l->addWidget(chkWebcam);
        auto* row = new QHBoxLayout;
        btnLinksExample = Button("btnLinksExample", QStringLiteral("Example"), tabLinks);
        btnHelp = Button("btnHelp", QStringLiteral("Help"), tabLinks);
        btnSanitize = Button("btnSanitize", QStringLiteral("Sanitize links"), tabLinks);
        btnExtractShow = Button("btnExtractShow", QStringLiteral("Extract links..."), tabLinks);
        btnExtractShow->setToolTip(QStringLiteral("Extract links from text or HTML"));
        btnAdd = Button("btnAdd", QStringLiteral("Add"), tabLinks);
        btnClose = Button("btnClose", QStringLiteral("Close"), tabLinks);
        for (QPushButton* b : {btnLinksExample, btnHelp, btnSanitize, btnExtractShow})
            row->addWidget(b);
        row->addStretch(1);
        row->addWidget(btnAdd);
        row->addWidget(btnClose);
        l->addLayout(row);
        connect(btnLinksExample, &QPushButton::clicked, this, [this] { btnLinksExampleClick(); });
        connect(btnHelp, &QPushButton::clicked, this,
                [] { Shell().OpenWithDesktop(QString::fromLatin1(AddUrlsHelpPage)); });
        connect(btnSanitize, &QPushButton::clicked, this, [this] { btnSanitizeClick(); });
        connect(btnExtractShow, &QPushButton::clicked, this, [this] { btnExtractShowClick(); });
        connect(btnAdd, &QPushButton::clicked, this, [this] { btnAddClick(); });
        connect(btnClose, &QPushButton::clicked, this, [this] { close(); });
    }
    // Log.
    {
        auto* l = page(tabLog, "tabLog", QStringLiteral("Log"));
        Log = Memo("Log", tabLog);
        Log->setReadOnly(true);
        Log->SetText(QStringLiteral("Log"));
        l->addWidget(Log, 1);
    }

    // The folder the checker really downloads into.
    QString folder = TWallpaperBase::DownloadFolder;
    if (folder.isEmpty()) folder = QStringLiteral("the download");
    lblExplain->setText(QStringLiteral("This tool will download the images from the URLs you will add below. \n"
                                       "It will also report if the download was succesful or not.\n\n"
                                       "The downloaded images will be placed in ")
                        + folder + QStringLiteral(" folder.\n"));

    // The text and HTML pages start hidden; btnExtractShowClick or ShowOnPage reveals them.
    PageControl->setTabVisible(PageControl->indexOf(tabText), false);
    PageControl->setTabVisible(PageControl->indexOf(tabHtml), false);
    ShowPage(tabLinks);
}

void TfrmAddUrls::ShowPage(QWidget* Page)
{
    // Makes the tab visible before selecting it, because a hidden tab cannot become current.
    const int i = PageControl->indexOf(Page);
    PageControl->setTabVisible(i, true);
    PageControl->setCurrentIndex(i);
}

TfrmAddUrls* TfrmAddUrls::ShowEditor(TPlayList* Playlist)
{
    // Raises before any window exists, so nothing is left half-built during start-up.
    TAppData::RaiseIfStillInitializing();
    QWidget* main = ApplicationMainForm();
    auto* form = new TfrmAddUrls(main);
    // The saved position is loaded before the dialog is shown, so it opens where it was last
    // closed.
    form->LoadFormState();
    form->FPlaylist = Playlist;
    if (main) form->setFont(main->font());
    // The dialog is modal without a nested event loop, so this returns at once with the still-open
    // form.
    TAppData::ShowModal(form);
    return form;
}

TfrmAddUrls* TfrmAddUrls::ShowOnPage(TPlayList* Playlist, const QString& Source, const QString& PageText,
                                     const QStringList& Links, bool FromPublicAddress)
{
    TfrmAddUrls* form = ShowEditor(Playlist);
    form->edtWebsite->SetText(Source);
    form->FPageSource = Source;
    form->FPageFromPublic = FromPublicAddress;
    // Only links from a public page are recorded, and they feed both btnAddClick and the checker.
    // Links typed later stay outside the set.
    if (FromPublicAddress)
        form->FNamedByPublic = QSet<QString>(Links.begin(), Links.end());
    // The box lays out what it holds at once: a page is shown only in part.
    constexpr qsizetype kShownChars = 256 * 1024;
    // With 256 × 1024 = 262144 characters kept, a 300000-character page shows its first 262144
    // characters; Extract later reads only that shown text.
    form->mmoHTML->SetText(PageText.size() > kShownChars ? PageText.left(kShownChars) : PageText);
    form->mmoURLs->SetLines(Links);
    for (QWidget* p : {form->tabWebsite, form->tabText, form->tabHtml, form->tabChecker, form->tabLog})
        form->PageControl->setTabVisible(form->PageControl->indexOf(p), true);
    form->ShowPage(form->tabLinks);
    return form;
}

/* ------------------------------------------------------------- links */

void TfrmAddUrls::btnSanitizeClick()
{
    // The previous log is cleared first, so the Log page only ever holds this run's reports.
    Log->clear();
    QStringList reports;
    const QStringList lines = SanitizeUrls(mmoURLs->Text(), reports);
    // Repaints are held off while the whole memo is replaced and allowed again afterwards.
    mmoURLs->setUpdatesEnabled(false);
    mmoURLs->SetLines(lines);
    mmoURLs->setUpdatesEnabled(true);
    // The Log page is brought forward only when SanitizeUrls reported something; otherwise the
    // links page stays in front.
    if (!reports.isEmpty()) {
        Log->SetLines(reports);
        ShowPage(tabLog);
    }
}

void TfrmAddUrls::btnAddClick()
{
    // Sanitizing first means exactly the cleaned lines now shown in the memo are appended.
    btnSanitizeClick();
    QStringList lines = NonEmptyLines(mmoURLs);
    // FPlaylist is a QPointer, so it reads null if the playlist has been destroyed; the click then
    // does nothing.
    if (lines.isEmpty() || !FPlaylist) return;
    if (TPlaylistActions::PlaylistIsLockedMsg(FPlaylist)) return;
    // The webcam box applies to every line of this batch. FNamedByPublic marks which of them came
    // from a public page.
    FPlaylist->AppendFiles(lines, chkWebcam->isChecked(), FNamedByPublic);
    FPlaylist->DownloadAllAsync();
}

void TfrmAddUrls::btnExtractHtmlClick()
{
    ShowPage(tabLinks);
    // A dropped page's links resolve against its address.
    const QStringList links = ExtractImageUrlsFromHtml(mmoHTML->Text(), FPageSource);
    // Extracted links are added to the set, never removed, so repeated extractions accumulate.
    if (FPageFromPublic)
        FNamedByPublic.unite(QSet<QString>(links.begin(), links.end()));
    mmoURLs->SetLines(links);
    // The result count goes into the window title, for example "3 URL(s) extracted."
    SetShownTitle(this, QString::number(links.size()) + QStringLiteral(" URL(s) extracted."));
}

void TfrmAddUrls::btnExtractTextClick()
{
    const QStringList links = ExtractTextImageUrls(mmoPlainTxt->Text());
    mmoURLs->SetLines(links);
    SetShownTitle(this, QString::number(links.size()) + QStringLiteral(" image URL(s) extracted."));
    ShowPage(tabLinks);
}

void TfrmAddUrls::btnExtractShowClick()
{
    // Reveals the HTML page alongside the text page it switches to, so both extraction sources
    // become reachable.
    PageControl->setTabVisible(PageControl->indexOf(tabHtml), true);
    ShowPage(tabText);
}

void TfrmAddUrls::btnLinksExampleClick()
{
    mmoURLs->SetLines({QStringLiteral("https://upload.wikimedia.org/wikipedia/commons/3/3f/Fronalpstock_big.jpg"),
                       QStringLiteral("https://upload.wikimedia.org/wikipedia/commons/a/a8/Tour_Eiffel_Wikimedia_Commons.jpg")});
    chkWebcam->setChecked(false);
    chkWebcam->setEnabled(false);
}

void TfrmAddUrls::btnHtmlExampleClick()
{
    mmoHTML->SetText(QStringLiteral(
        "<p>Holiday pictures</p>\n"
        "<a href=\"https://www.example.com/photos/mountains.jpg\">Mountains</a>\n"
        "<img src=\"https://www.example.com/photos/lake-thumb.png?size=small\" alt=\"Lake\">"));
}

void TfrmAddUrls::btnTextExampleClick()
{
    mmoPlainTxt->SetText(QStringLiteral(
        "Here is a nice picture: https://www.example.com/photos/sunset.jpg\n"
        "The program will automatically detect and extract the above link. Just press 'Extract' to see it done."));
}

/* ----------------------------------------------------------- checker */

void TfrmAddUrls::btnStartDownloadClick()
{
    btnStartDownload->setEnabled(false);
    // Joins any earlier run first. Assigning to a still-joinable std::thread would call
    // std::terminate, and StopChecker sets the old flag, so a fresh one is made next.
    StopChecker();
    FCanceled = std::make_shared<std::atomic<bool>>(false);
    FChecking = true;
    // Arguments are copied into the thread, so the worker tests a snapshot of the memo; the form
    // pointer is used only inside queued calls that check Alive.
    FCheckerThread = std::thread(&TfrmAddUrls::CheckURLsWorker, mmoChecker->Lines(), FNamedByPublic,
                                 TWallpaperBase::DownloadFolder, FCanceled, std::weak_ptr<int>(FAlive), this);
}

void TfrmAddUrls::CheckURLsWorker(QStringList Urls, QSet<QString> NamedByPublic, QString Folder,
                                  std::shared_ptr<std::atomic<bool>> Cancelled, std::weak_ptr<int> Alive,
                                  TfrmAddUrls* Form)
{
    // Every result goes back as a queued main-thread call that runs only while the weak_ptr can
    // still be locked.
    auto post = [Alive, Form](std::function<void(TfrmAddUrls*)> Fn) {
        QueueOnMainThread([Alive, Form, Fn = std::move(Fn)] {
            if (!Alive.expired()) Fn(Form);
        });
    };
    int failCount = 0;
    // Index i equals the memo's line number at the start of the run, and SetCheckerLine uses it to
    // find the line to rewrite.
    const int count = int(Urls.size());
    try {
        for (int i = 0; i < count && !Cancelled->load(); ++i) {
            const QString s = Urls[i];
            const QString link = s.trimmed();
            // Blank lines and lines starting with this marker are skipped with no verdict and are
            // not counted.
            if (link.isEmpty() || link.startsWith(QLatin1String("#*#"))) continue;
            if (!IsUrl(link)) {
                // Invalid URLs are marked but not added to failCount. The verdict is prefixed to
                // the untrimmed line s.
                post([i, s](TfrmAddUrls* f) { f->SetCheckerLine(i, QStringLiteral("[Invalid_URL] ") + s); });
                continue;
            }
            // Made fit for the title here, off the window thread.
            const TShownText caption = QStringLiteral("Downloading: %1/%2 - ").arg(i + 1).arg(count) + ShownUrl(link);
            post([caption](TfrmAddUrls* f) { SetShownTitle(f, caption); });
            const bool ok = DownloadOnlineImage(link, Folder, Cancelled, NamedByPublic.contains(link));
            // An ended download says nothing about the link: the line stays.
            if (!ok && Cancelled->load()) break;
            if (!ok) ++failCount;
            post([i, s, ok](TfrmAddUrls* f) {
                f->SetCheckerLine(i, (ok ? QStringLiteral("[OK] ") : QStringLiteral("[Broken] ")) + s);
            });
        }
    } catch (const std::exception& e) {
        // After an exception the loop ends, but CheckerDone is still posted below, so the start
        // button is enabled again.
        if (AppData) AppData->LogError(QStringLiteral("URL checker: ") + QString::fromUtf8(e.what()));
    }
    post([failCount](TfrmAddUrls* f) { f->CheckerDone(failCount); });
}

void TfrmAddUrls::btnAbortDownloadClick()
{
    // Only sets the flag; the worker itself ends and posts CheckerDone, which re-enables the start
    // button.
    FCanceled->store(true);
}

void TfrmAddUrls::btnCopyClick()
{
    QApplication::clipboard()->setText(mmoChecker->Text());
}

void TfrmAddUrls::SetCheckerLine(int Line, const QString& Text)
{
    // The user may have edited the memo meanwhile: only a line that is still there changes.
    QTextBlock b = mmoChecker->document()->findBlockByNumber(Line);
    if (!b.isValid()) return;
    // The cursor sits at the block's start, and moving to the block end with KeepAnchor selects
    // the whole line, so insertText replaces it.
    QTextCursor c(b);
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    c.insertText(Text);
}

void TfrmAddUrls::CheckerDone(int FailCount)
{
    // This call is the worker's last post, so the join waits only for the thread to return.
    if (FCheckerThread.joinable()) FCheckerThread.join();
    FChecking = false;
    // The copy button appears after the first finished run and stays visible from then on.
    btnCopy->show();
    SetShownTitle(this, QStringLiteral("Done! Failed downloads: ") + QString::number(FailCount));
    btnStartDownload->setEnabled(true);
}

void TfrmAddUrls::StopChecker()
{
    FCanceled->store(true);
    // The worker never waits for this thread, so the join ends with its current download.
    if (FCheckerThread.joinable()) FCheckerThread.join();
    FChecking = false;
}

/* ------------------------------------------------------- registration */

void RegisterAddUrlsDialog()
{
    // Looks up the playlist window's grid each time it is called, so both slots do nothing while
    // that window is absent.
    auto grid = []() -> TPlayList* { return frmPlaylist ? frmPlaylist->PlayList : nullptr; };
    PlaylistDialogs().AddUrls = [grid] {
        if (grid()) TfrmAddUrls::ShowEditor(grid());
    };
    PlaylistDialogs().AddUrlsFromPage = [grid](const QString& Source, const QString& PageText,
                                               const QStringList& Links, bool FromPublicAddress) {
        if (grid()) TfrmAddUrls::ShowOnPage(grid(), Source, PageText, Links, FromPublicAddress);
    };
    // Called after both slots are filled, so every notified listener sees the complete pair.
    PlaylistDialogsChanged();
}

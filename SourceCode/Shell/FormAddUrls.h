#pragma once
// "Add online images": typed or pasted picture links, or links taken out
// of HTML or plain text, cleaned and appended to a playlist as online or
// webcam items whose downloads start at once; a URL checker that
// test-downloads every line of its memo on one worker thread and marks it
// "[OK] ", "[Broken] " or "[Invalid_URL] "; a page that starts Sitesweep.
//
// The playlist window's "Add &online images (URL)..." and the main
// window's drop of a web page open it through the slots that
// RegisterAddUrlsDialog fills. Modal without a nested event loop: ShowEditor
// returns the open dialog, which frees itself when it closes. Main thread;
// the checker's line changes and caption reach the dialog as queued calls
// guarded by its lifetime, and closing it ends the running download at once.

#include "QuillVcl/Visual/AppDataForm.h"

#include <QPointer>
#include <QSet>
#include <QStringList>
#include <atomic>
#include <memory>
#include <thread>

class QCheckBox;
class QLabel;
class QPushButton;
class QTabWidget;
class TBrixLabelEdit;
class TPlayList;
class TQuillMemo;

class TfrmAddUrls : public TQuillForm {
    Q_OBJECT
public:
    explicit TfrmAddUrls(QWidget* Owner = nullptr);
    ~TfrmAddUrls() override;

    // Refuses while the application initializes. Shows the dialog for
    // Playlist (not owned) on its links page and gives it back.
    static TfrmAddUrls* ShowEditor(TPlayList* Playlist);
    // The dialog on a dropped web page: Source in the website page, the
    // page text in the HTML memo, Links in the links memo; every page
    // visible and the links page active. FromPublicAddress: a public
    // address served the page (its links may lead to no local address).
    static TfrmAddUrls* ShowOnPage(TPlayList* Playlist, const QString& Source, const QString& PageText,
                                   const QStringList& Links, bool FromPublicAddress = false);

    // The buttons' work.
    void btnSanitizeClick();
    void btnAddClick();
    void btnExtractHtmlClick();
    void btnExtractTextClick();
    void btnExtractShowClick();
    void btnStartDownloadClick();
    void btnAbortDownloadClick();
    void btnCopyClick();
    void btnLinksExampleClick();
    void btnHtmlExampleClick();
    void btnTextExampleClick();
    // True while a checker thread runs.
    bool Checking() const { return FChecking; }

    QTabWidget* PageControl = nullptr;
    QWidget* tabWebsite = nullptr;
    QWidget* tabText = nullptr;
    QWidget* tabHtml = nullptr;
    QWidget* tabChecker = nullptr;
    QWidget* tabLinks = nullptr;
    QWidget* tabLog = nullptr;
    QPushButton* btnSitesweep = nullptr;
    TBrixLabelEdit* edtWebsite = nullptr;
    TQuillMemo* mmoPlainTxt = nullptr;
    QPushButton* btnTextExample = nullptr;
    QPushButton* btnTextExtract = nullptr;
    TQuillMemo* mmoHTML = nullptr;
    QPushButton* btnHtmlExample = nullptr;
    QPushButton* btnHtmlExtract = nullptr;
    QLabel* lblExplain = nullptr;
    TQuillMemo* mmoChecker = nullptr;
    QPushButton* btnStartDownload = nullptr;
    QPushButton* btnAbortDownload = nullptr;
    QPushButton* btnCopy = nullptr;
    TQuillMemo* mmoURLs = nullptr;
    QPushButton* btnLinksExample = nullptr;
    QPushButton* btnHelp = nullptr;
    QPushButton* btnSanitize = nullptr;
    QPushButton* btnExtractShow = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnClose = nullptr;
    QCheckBox* chkWebcam = nullptr;
    TQuillMemo* Log = nullptr;

protected:
    void FormDestroy() override;

private:
    void BuildPages();
    void ShowPage(QWidget* Page);
    // The body of the checker thread: tests every line of Urls, downloading
    // into Folder, and hands each verdict and the end to Form as queued
    // calls that run only while Alive lives. Cancelled stops it before its
    // next line and ends the running download.
    static void CheckURLsWorker(QStringList Urls, QSet<QString> NamedByPublic, QString Folder,
                                std::shared_ptr<std::atomic<bool>> Cancelled, std::weak_ptr<int> Alive, TfrmAddUrls* Form);
    // Queued from the checker (main thread).
    void SetCheckerLine(int Line, const QString& Text);
    void CheckerDone(int FailCount);
    // Cancels the running check and waits for its thread.
    void StopChecker();

    QPointer<TPlayList> FPlaylist;
    // The address of the dropped page shown, which its relative links resolve against.
    QString FPageSource;
    // A public address served that page: the links taken from it, which may
    // lead to no local address (typed ones may).
    bool FPageFromPublic = false;
    QSet<QString> FNamedByPublic;
    std::thread FCheckerThread;
    // FCanceled: stops the checker before its next line and ends its download.
    std::shared_ptr<std::atomic<bool>> FCanceled = std::make_shared<std::atomic<bool>>(false);
    bool FChecking = false;
    // Queued checker calls run only while this lives.
    std::shared_ptr<int> FAlive = std::make_shared<int>(0);
};

// Fills the add-URLs slots of PlaylistDialogs() with this dialog on the
// playlist window's grid.
void RegisterAddUrlsDialog();

// The online manual's page on web sources.
inline const char* const AddUrlsHelpPage = "https://www.velorawallpaper.com/help/online-images";

#pragma once
// The one door a text that may hold an address goes through on its way to
// a window (a title, a box, a label, a list's row) or a log: the sinks take
// a TShownText, never a QString, and a QString becomes one only masked
// (MaskUrlPasswords), an address alone by its shown form (ShownUrl). What
// a window shows of it (Text) is bounded, so that a page's megabyte-long
// address costs the window no more than a short one: a word (a run without
// blanks, an address) longer than ShownWordMax is cut in its middle with an
// ellipsis, the whole text at ShownTextMax likewise. Full keeps the masked
// text whole for where the user copies it. Pure text, any thread (a worker
// builds it so that the window only shows it); linear in the text's length.
//
//   Log->AddError(QStringLiteral("Cannot reach ") + url);   // masked, bounded
//   row = TShownText::Address(img.URL);                      // row.Text() in the list, row.Full() copied

#include <QString>

class TShownText {
public:
    static constexpr qsizetype ShownWordMax = 300;
    static constexpr qsizetype ShownTextMax = 4000;

    TShownText() = default;
    // A text that may quote addresses (an error, a line naming a page).
    TShownText(const QString& Text);   // NOLINT(google-explicit-constructor): every text passes the mask
    // An address: its shown form, without its user part and secrets, then
    // After masked ("Url,  800x600").
    static TShownText Address(const QString& Url, const QString& After = QString());

    // What a window or a log shows: bounded.
    const QString& Text() const { return FText; }
    // The masked text whole: what the user copies.
    const QString& Full() const { return FFull; }
    bool IsEmpty() const { return FFull.isEmpty(); }

private:
    struct TMasked {};
    TShownText(TMasked, QString Masked);

    QString FFull;
    QString FText;
};

// Text with each word longer than WordMax cut in its middle ("head…tail",
// WordMax characters with the ellipsis), then the whole at TextMax the same
// way; a surrogate pair is never split. Text as it is when it fits.
QString BoundShownText(const QString& Text, qsizetype WordMax = TShownText::ShownWordMax,
                       qsizetype TextMax = TShownText::ShownTextMax);

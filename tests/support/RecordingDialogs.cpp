/*
 * Records each dialog request the program makes and answers it from per-kind queues that a test
 * fills. Instance holds the single object, and Install makes it the dialog service and adds a
 * gtest listener that calls Clear as each test starts, so neither records nor unused answers carry
 * over to the next test.
 */
#include "support/RecordingDialogs.h"
#include <gtest/gtest.h>

int RecordingDialogs::MessageBox(const MessageBoxRequest& req)
{
    Boxes.append(req);
    if (!Answers.empty()) {
        const int a = Answers.front();
        Answers.pop_front();
        return a;
    }
    // Without a scripted answer, the default button decides: yes/no with MB_DEFBUTTON2 gives IDNO,
    // otherwise IDYES; retry/cancel always gives IDCANCEL.
    switch (req.Flags & MB_TYPEMASK) {
    case MB_YESNO:
    case MB_YESNOCANCEL: return (req.Flags & MB_DEFBUTTON2) ? IDNO : IDYES;
    case MB_OKCANCEL: return (req.Flags & MB_DEFBUTTON2) ? IDCANCEL : IDOK;
    case MB_RETRYCANCEL: return IDCANCEL;
    default: return IDOK;
    }
}

QStringList RecordingDialogs::FileDialog(const FileDialogRequest& req)
{
    FileDialogs.append(req);
    if (FileAnswers.empty()) return {};
    QStringList a = FileAnswers.front();
    FileAnswers.pop_front();
    return a;
}

bool RecordingDialogs::FontDialog(QFont& Font) { return FontDialogApply(Font, {}); }

bool RecordingDialogs::FontDialogApply(QFont& Font, const std::function<void(const QFont&)>& OnApply)
{
    ++FontDialogs;
    // The Apply fonts are drained even when OnApply is empty, so none is left for a later picker.
    while (!FontApplies.empty()) {
        const QFont f = FontApplies.front();
        FontApplies.pop_front();
        if (OnApply) OnApply(f);
    }
    if (FontAnswers.empty()) return false;
    Font = FontAnswers.front();
    FontAnswers.pop_front();
    return true;
}

bool RecordingDialogs::ColorDialog(QColor& Color)
{
    // Records the starting colour before the answer may overwrite it.
    ColorDialogs.append(Color);
    if (ColorAnswers.empty()) return false;
    Color = ColorAnswers.front();
    ColorAnswers.pop_front();
    return true;
}

RecordingDialogs& RecordingDialogs::Instance()
{
    static RecordingDialogs instance;
    return instance;
}

namespace {
class ClearDialogsEachTest : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { RecordingDialogs::Instance().Clear(); }
};
}

void RecordingDialogs::Install()
{
    // gtest's listener list takes ownership of the new listener.
    SetDialogService(&Instance());
    ::testing::UnitTest::GetInstance()->listeners().Append(new ClearDialogsEachTest);
}

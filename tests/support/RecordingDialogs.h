#pragma once
// Dialog service for tests: records every message box and file dialog and
// answers from a script (default: the box's default button / cancel).

#include "Platform/Dialogs.h"
#include <QList>
#include <deque>
#include <functional>

class RecordingDialogs final : public IDialogService {
public:
    int MessageBox(const MessageBoxRequest& req) override;
    QStringList FileDialog(const FileDialogRequest& req) override;
    // Font pickers: each one presses Apply with the fonts of FontApplies (in
    // turn, all of them), then ends with OK and the next of FontAnswers, or
    // with Cancel when none is left. FontDialogs counts the pickers shown.
    bool FontDialog(QFont& Font) override;
    bool FontDialogApply(QFont& Font, const std::function<void(const QFont&)>& OnApply) override;
    // Colour pickers: OK with the next of ColorAnswers, or Cancel when none
    // is left. ColorDialogs keeps the colour each picker started with.
    bool ColorDialog(QColor& Color) override;

    QList<MessageBoxRequest> Boxes;
    QList<FileDialogRequest> FileDialogs;
    std::deque<int> Answers;              // next message box results
    std::deque<QStringList> FileAnswers;  // next file dialog results
    std::deque<QFont> FontApplies;
    std::deque<QFont> FontAnswers;
    int FontDialogs = 0;
    std::deque<QColor> ColorAnswers;
    QList<QColor> ColorDialogs;

    void Clear()
    {
        Boxes.clear();
        FileDialogs.clear();
        Answers.clear();
        FileAnswers.clear();
        FontApplies.clear();
        FontAnswers.clear();
        FontDialogs = 0;
        ColorAnswers.clear();
        ColorDialogs.clear();
    }
    const MessageBoxRequest& Last() const { return Boxes.back(); }

    // The instance installed by the test main; cleared before each test.
    static RecordingDialogs& Instance();
    static void Install();
};

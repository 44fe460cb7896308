#pragma once
// Dialog service for tests: records every message box and file dialog and
// answers from a script (default: the box's default button / cancel).

#include "Platform/Dialogs.h"
#include <QList>
#include <deque>

class RecordingDialogs final : public IDialogService {
public:
    int MessageBox(const MessageBoxRequest& req) override;
    QStringList FileDialog(const FileDialogRequest& req) override;

    QList<MessageBoxRequest> Boxes;
    QList<FileDialogRequest> FileDialogs;
    std::deque<int> Answers;              // next message box results
    std::deque<QStringList> FileAnswers;  // next file dialog results

    void Clear() { Boxes.clear(); FileDialogs.clear(); Answers.clear(); FileAnswers.clear(); }
    const MessageBoxRequest& Last() const { return Boxes.back(); }

    // The instance installed by the test main; cleared before each test.
    static RecordingDialogs& Instance();
    static void Install();
};

#pragma once
// Runs Act inside the nested loop of a real Qt message box (the platform's
// Qt dialog service for the while), then closes the box; returns once the
// box's caller returned. Work that waits for the boxes (AfterDialogBoxes)
// runs from the event loop's next turns. False when Act never ran.

#include "Platform/Dialogs.h"
#include "support/QtBoxes.h"
#include "support/ServiceSwap.h"

#include <QMessageBox>
#include <QObject>
#include <functional>

inline bool InsideABox(const std::function<void()>& Act)
{
    ServiceSwap<IDialogService> qt(Dialogs, SetDialogService, nullptr);
    QObject scope;
    bool ran = false;
    AnswerBoxLater(&scope, 0, QMessageBox::Ok, [&] {
        ran = DialogBoxOpen();
        if (ran)
            Act();
    });
    // A box the answer missed ends all the same.
    RejectDialogLater(&scope, 120000);
    ShowMessageBox(QStringLiteral("A box"), QStringLiteral("Velora"), MB_OK);
    return ran;
}

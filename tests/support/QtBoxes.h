#pragma once
// Answering the platform's real Qt boxes from a test: a timer does it while
// the box's nested loop runs. Nothing happens once Scope is gone, so a timer
// never reaches a later test's box.

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>
#include <functional>

// After Ms: runs Act inside the open box, then presses its Button.
inline void AnswerBoxLater(QObject* Scope, int Ms, QMessageBox::StandardButton Button,
                           std::function<void()> Act = {})
{
    QTimer::singleShot(Ms, Scope, [Button, Act] {
        if (Act)
            Act();
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            if (QAbstractButton* b = box->button(Button))
                b->click();
    });
}

// After Ms: rejects whatever dialog is still open, so that a failing test ends.
inline void RejectDialogLater(QObject* Scope, int Ms)
{
    QTimer::singleShot(Ms, Scope, [] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            d->reject();
    });
}

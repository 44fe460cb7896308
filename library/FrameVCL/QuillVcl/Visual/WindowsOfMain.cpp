#include "QuillVcl/Visual/WindowsOfMain.h"

#include <QApplication>
#include <QList>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <utility>

#include "QuillVcl/Visual/AppDataForm.h"

namespace {

bool gAway = false;
QList<QPointer<QWidget>> gHidden;

}  // namespace

void HideWindowsOfMain(QWidget* Main)
{
    gAway = true;
    // Only the program's own windows: the desktop's and the pop-ups stay.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<TQuillForm*>(w); form && w != Main && w->isVisible() && !gHidden.contains(w)) {
            gHidden.append(w);
            w->hide();
            // A window its program closes meanwhile stays closed.
            if (!form->property("velora.hiddenWithMain").toBool()) {
                form->setProperty("velora.hiddenWithMain", true);
                QObject::connect(form, &TQuillForm::Closed, form, [form] { gHidden.removeAll(form); });
            }
        }
}

void ShowWindowsOfMain()
{
    gAway = false;
    const QList<QPointer<QWidget>> hidden = std::exchange(gHidden, {});
    for (const QPointer<QWidget>& w : hidden)
        if (w) w->show();
}

bool KeepForMain(QWidget* Window, QWidget* Main)
{
    if (!gAway || !Window || Window == Main) return false;
    // The main window came back by a way that did not bring the others.
    if (!Main || (Main->isVisible() && !Main->isMinimized())) {
        ShowWindowsOfMain();
        return false;
    }
    if (!gHidden.contains(Window)) gHidden.append(Window);
    return true;
}

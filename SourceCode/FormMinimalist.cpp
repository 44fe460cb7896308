/*
 * Window-stacking helpers: KeepOnTop and MinimizeAllExcept pass their work to the window-stack
 * layer. TStayOnTop applies keep-on-top to every visible screen form, and while it is set it also
 * applies it to each form that gains focus.
 */
#include "FormMinimalist.h"

#include "Platform/Errors.h"
#include "Platform/WindowStack.h"
#include "Vcl/Forms.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

void KeepOnTop(QWidget* Form, bool TopMost)
{
    if (!Form) throw Exception(QStringLiteral("KeepOnTop: Form parameter cannot be nil"));
    SetWindowKeepAbove(Form, TopMost);
}

int MinimizeAllExcept(QWidget* Form)
{
    return IconifyClientsExcept(NativeWindowOf(Form));
}

TStayOnTop::~TStayOnTop()
{
    QObject::disconnect(FHook);
}

void TStayOnTop::SetActive(bool Value)
{
    // The old hook is dropped first, so repeated SetActive(true) calls never stack two focus
    // handlers. FHook is left empty when Value is false, which is what Active() reports.
    QObject::disconnect(FHook);
    FHook = {};
    for (QWidget* f : ScreenForms())
        if (f->isVisible()) KeepOnTop(f, Value);
    if (Value)
        FHook = connect(qGuiApp, &QGuiApplication::focusWindowChanged, this,
                        [this](QWindow* w) { ActiveFormChanged(w); });
}

void TStayOnTop::ActiveFormChanged(QWindow* Window)
{
    if (!Window) return;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowHandle() == Window && IsForm(w)) {
            KeepOnTop(w, true);
            return;
        }
}

/*
 * Converts between a TShortCut and the virtual key and modifier mask used by system-wide hot keys,
 * and registers or releases those hot keys through the TGlobalHotKeys singleton. ShowConflictsIn
 * walks a form's descendants depth first and hands each QAction to LogComponent. LogComponent logs
 * plain actions, compares linked menu items with their actions, and lists other menu items that
 * carry a shortcut.
 */
#include "QuillVcl/Common/KeybShortcuts.h"

#include "QuillCore/AppData.h"
#include "Platform/Errors.h"
#include "Vcl/Forms.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

namespace {

TShortCut ShortCutOf(const QAction* a)
{
    return ShortCutFromKeySequence(a->shortcut());
}

// The action a menu item is linked to (its property "Action"), or nullptr.
QAction* LinkedAction(const QObject* item)
{
    const QVariant v = item->property("Action");
    // The property may be missing or hold something other than a QAction; both give nullptr.
    return v.isValid() && v.canConvert<QObject*>() ? qobject_cast<QAction*>(v.value<QObject*>()) : nullptr;
}

bool IsMenuItem(const QAction* a)
{
    return qobject_cast<const QMenu*>(a->parent()) || qobject_cast<const QMenuBar*>(a->parent())
           || LinkedAction(a) != nullptr;
}

void LogComponent(QObject* c, const QString& formName)
{
    auto* a = qobject_cast<QAction*>(c);
    if (!a) return;
    if (!IsMenuItem(a)) {
        // Plain actions log name, numeric shortcut, its text, form and caption separated by tabs,
        // even when no shortcut is set.
        const TShortCut s = ShortCutOf(a);
        AppData->LogInfo(QLatin1Char(' ') + a->objectName() + QLatin1Char('\t') + QString::number(s) + QLatin1Char('\t')
                         + ShortCutToText(s) + QLatin1Char('\t') + formName + QLatin1Char('\t') + a->text());
    } else if (QAction* linked = LinkedAction(a)) {
        // A linked menu item is logged only when its shortcut differs from its action's.
        if (ShortCutOf(a) != ShortCutOf(linked))
            AppData->LogWarn(QStringLiteral(" Shortcut for menu ") + a->objectName()
                             + QStringLiteral(" is different than shortcut for its associated action! ")
                             + QString::number(ShortCutOf(linked)));
    } else if (const TShortCut s = ShortCutOf(a); s != 0) {
        // An unlinked menu item appears only when it has a shortcut.
        AppData->LogInfo(QLatin1Char(' ') + a->objectName() + QLatin1Char('\t') + QString::number(s));
    }
}

// The form's components, depth first; other windows are left out.
void Walk(QObject* parent, const QString& formName)
{
    for (QObject* c : parent->children()) {
        // Forms found among the children are skipped along with their descendants, so
        // ShowConflictsInAllForms logs each one once, under its own name.
        if (IsForm(c)) continue;
        LogComponent(c, formName);
        Walk(c, formName);
    }
}

}  // namespace

unsigned ShiftStateToModifiers(TShiftState Shift)
{
    unsigned m = 0;
    // For example, ssShift|ssCtrl gives MOD_SHIFT|MOD_CONTROL.
    if (Shift & ssShift) m |= MOD_SHIFT;
    if (Shift & ssAlt) m |= MOD_ALT;
    if (Shift & ssCtrl) m |= MOD_CONTROL;
    return m;
}

int ShortCutToVKey(TShortCut ShortCut)
{
    int key = 0;
    TShiftState shift = 0;
    ShortCutToKey(ShortCut, key, shift);
    // The shift state is discarded here; ShortCutToModifiers returns it.
    return key;
}

unsigned ShortCutToModifiers(TShortCut ShortCut)
{
    int key = 0;
    TShiftState shift = 0;
    ShortCutToKey(ShortCut, key, shift);
    return ShiftStateToModifiers(shift);
}

bool SetHotKey(QObject* Window, int Id, TShortCut ShortCut)
{
    TGlobalHotKeys& keys = TGlobalHotKeys::Instance();
    // Unregistering first lets the same Id move to a new shortcut; the result of Unregister is
    // ignored.
    keys.Unregister(Window, Id);
    return keys.Register(Window, Id, ShortCutToModifiers(ShortCut), ShortCutToVKey(ShortCut));
}

bool UnregisterHotKey(QObject* Window, int Id)
{
    return TGlobalHotKeys::Instance().Unregister(Window, Id);
}

void ShowConflictsIn(QWidget* Form)
{
    if (!Form) throw Exception(QStringLiteral("ShowConflictsIn: Form parameter cannot be nil"));
    // Without AppData there is no log, so nothing is done, though a null Form has already raised.
    if (!AppData) return;
    AppData->LogMsg(QStringLiteral("Form: ") + Form->objectName());
    Walk(Form, Form->objectName());
    // Two empty rows separate one form's inventory from the next.
    AppData->LogEmptyRow();
    AppData->LogEmptyRow();
}

void ShowConflictsInAllForms()
{
    for (QWidget* f : ScreenForms())
        ShowConflictsIn(f);
}

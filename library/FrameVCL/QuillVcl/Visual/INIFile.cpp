/*
 * Maps control classes to writer and reader functions in an ordered table, searched by
 * inheritance. TIniFileVCL tries TIniFileApp first and then a row, and an unmatched control raises
 * an exception.
 */
#include "QuillVcl/Visual/INIFile.h"

#include "QuillCore/AppData.h"
#include "QuillVcl/Visual/FloatSpinEdit.h"
#include "QuillVcl/Visual/ListBox.h"
#include "QuillVcl/Visual/PathEdit.h"
#include "QuillVcl/Visual/SpinEdit.h"
#include "QuillVcl/Visual/SpinEditDelayed.h"

#include <QList>

namespace {

struct TRow {
    const QMetaObject* Class;
    TIniCompWriter Write;
    TIniCompReader Read;
};

// The built-in rows come first, so a class registered later that derives from one of these types
// is still handled by the built-in row.
QList<TRow> BuiltInRows()
{
    QList<TRow> rows;
    rows.append({&TquillPathEdit::staticMetaObject,
                 [](TIniFileApp& ini, QObject* c, const QString& s, const QString& k) {
                     ini.WriteString(s, k, static_cast<TquillPathEdit*>(c)->Path());
                 },
                 [](TIniFileApp& ini, QObject* c, const QString& s, const QString& k) {
                     auto* e = static_cast<TquillPathEdit*>(c);
                     e->BeginLoading();
                     // A missing key never reaches this reader, so the default applies only when
                     // ReadString itself falls back. BeginLoading and EndLoading bracket the set.
                     e->SetPath(ini.ReadString(s, k, TAppDataCore::AppFolder()));
                     e->EndLoading();
                 }});
    rows.append({&TBrixSpinEditSplit::staticMetaObject,
                 [](TIniFileApp& ini, QObject* c, const QString& s, const QString& k) {
                     ini.WriteInteger(s, k, static_cast<TBrixSpinEditSplit*>(c)->Value());
                 },
                 [](TIniFileApp& ini, QObject* c, const QString& s, const QString& k) {
                     static_cast<TBrixSpinEditSplit*>(c)->SetValue(ini.ReadInteger(s, k, 0));
                 }});
    rows.append({&TQuillFloatSpinEdit::staticMetaObject,
                 [](TIniFileApp& ini, QObject* c, const QString& s, const QString& k) {
                     ini.WriteFloat(s, k, static_cast<TQuillFloatSpinEdit*>(c)->Value());
                 },
                 [](TIniFileApp& ini, QObject* c, const QString& s, const QString& k) {
                     static_cast<TQuillFloatSpinEdit*>(c)->SetValue(ini.ReadFloat(s, k, 0));
                 }});
    rows.append({&TBrixListBox::staticMetaObject,
                 [](TIniFileApp& ini, QObject* c, const QString& s, const QString& k) {
                     ini.WriteInteger(s, k, static_cast<TBrixListBox*>(c)->SelectedItemI());
                 },
                 [](TIniFileApp& ini, QObject* c, const QString& s, const QString& k) {
                     static_cast<TBrixListBox*>(c)->SelectItemSafe(ini.ReadInteger(s, k, 0));
                 }});
    return rows;
}

QList<TRow>& Rows()
{
    // Built on first use, so a registration made before any lookup still finds the built-in rows
    // in front of it.
    static QList<TRow> rows = BuiltInRows();
    return rows;
}

const TRow* RowOf(const QObject* Comp)
{
    if (!Comp) return nullptr;
    const QMetaObject* mo = Comp->metaObject();
    for (const TRow& r : Rows())
        if (mo->inherits(r.Class)) return &r;
    return nullptr;
}

[[noreturn]] void Unsupported(QObject* Comp)
{
    throw Exception(QStringLiteral("Unsupported control: ") + QString::fromLatin1(Comp->metaObject()->className())
                    + QStringLiteral(", ") + Comp->objectName());
}

}  // namespace

void RegisterIniControl(const QMetaObject* Class, TIniCompWriter Write, TIniCompReader Read)
{
    for (const TRow& r : Rows())
        if (r.Class == Class) return;
    Rows().append({Class, std::move(Write), std::move(Read)});
}

bool IsRegisteredIniControl(const QObject* Comp) { return RowOf(Comp) != nullptr; }

bool TIniFileVCL::IsSupported(QObject* WinCtrl)
{
    return TIniFileApp::IsSupported(WinCtrl) || IsRegisteredIniControl(WinCtrl);
}

bool TIniFileVCL::WalkInto(QObject* Comp)
{
    // Registered controls are saved as a whole, so their children (such as a spin edit's inner
    // edit) are not visited.
    return !IsRegisteredIniControl(Comp) && TIniFileApp::WalkInto(Comp);
}

bool TIniFileVCL::WriteComp(QObject* Comp)
{
    if (TIniFileApp::WriteComp(Comp)) return true;
    const TRow* row = RowOf(Comp);
    if (!row) Unsupported(Comp);
    // The section is the owner's name and the key is the control's objectName.
    row->Write(*this, Comp, OwnerName(Comp), Comp->objectName());
    return true;
}

bool TIniFileVCL::ReadComp(QObject* Comp)
{
    Assert(Comp != nullptr && !Comp->objectName().isEmpty(),
           QStringLiteral("TIniFileVCL-The control has no name! Class: ")
               + (Comp ? QString::fromLatin1(Comp->metaObject()->className()) : QString()));
    if (TIniFileApp::ReadComp(Comp)) {
        // loading a value must not fire the delayed change event
        if (auto* d = qobject_cast<TBrixSpinEditD*>(Comp)) d->StopTimer();
        return true;
    }
    const QString s = OwnerName(Comp), k = Comp->objectName();
    // An absent key leaves the control unchanged and still counts as handled.
    if (!ValueExists(s, k)) return true;
    const TRow* row = RowOf(Comp);
    if (!row) Unsupported(Comp);
    row->Read(*this, Comp, s, k);
    return true;
}

/*
 * Saves and restores a program's windows and controls in a section-bound INI file. SaveForm and
 * LoadForm first handle the form itself (bounds, window state and, for the main form, its font and
 * last folder), then with asFull walk its descendants and hand each named, supported one to
 * WriteComp or ReadComp. Those pick a section, usually the owner's name, and dispatch on KindOf to
 * WriteStandard or ReadStandard. Writes are batched through TUpdateScope, so a save replaces the
 * file once. A stored value that fails a range or parse check falls back to a default and is
 * logged through LogBadValue.
 */
#include "QuillVcl/Common/IniFile.h"
#include "QuillVcl/Common/IniSkip.h"

#include "Platform/Errors.h"
#include "QuillCore/TextFile.h"
#include "QuillVcl/Common/Dialogs.h"
#include "Vcl/Dialogs.h"
#include "Vcl/ExtCtrls.h"
#include "Vcl/FileCtrl.h"
#include "Vcl/Forms.h"
#include "Vcl/Graphics.h"
#include "Vcl/Menus.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFontInfo>
#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardPaths>
#include <QTabWidget>
#include <QGuiApplication>
#include <exception>

namespace {

// Internal tags for the kinds KindOf recognises. kNone means unsupported, and WriteStandard and
// ReadStandard switch on the others.
enum TKind {
    kNone, kAction, kCheckBox, kRadioButton, kFilterCombo, kComboBox, kNumberBox, kEdit, kSpinEdit,
    kPageControl, kHotKey, kRadioGroup, kTrackBar, kScrollBar, kToggleSwitch, kShape, kColorDialog,
    kFontDialog, kFileDialog, kDirectoryList, kFileList, kSplitter
};

// Runs inside the constructor's initializer list, so an empty section name throws before the base
// class is built with it.
const QString& CheckedSection(const QString& s)
{
    if (s.isEmpty()) throw Exception(QStringLiteral("TIniFileApp.Create: Empty SectionName"));
    return s;
}

QString Ident(const char* s) { return QString::fromLatin1(s); }

// VCL check-box states: 0 unchecked, 1 checked, 2 grayed.
int CheckState(const QCheckBox* b)
{
    switch (b->checkState()) {
    case Qt::Checked: return 1;
    case Qt::PartiallyChecked: return 2;
    default: return 0;
    }
}

// A null Form is never the main form, even when ApplicationMainForm also returns null.
bool IsMainForm(const QObject* Form)
{
    return Form && ApplicationMainForm() == Form;
}

// Keeps the path up to and including its last '/': "/home/u/a.txt" gives "/home/u/", and a path
// with no '/' gives an empty string.
QString FolderOf(const QString& path)
{
    const int slash = int(path.lastIndexOf(QLatin1Char('/')));
    return slash < 0 ? QString() : path.left(slash + 1);
}

// Holds the file's writes in memory for its lifetime and replaces the file
// once at its end; when an exception is already on its way, a failing save
// does not replace it.
class TUpdateScope {
public:
    // Records how many exceptions were in flight when the scope opened, so the destructor can tell
    // a normal exit from unwinding.
    explicit TUpdateScope(TIniFile& ini) : FIni(ini), FUncaught(std::uncaught_exceptions()) { ini.BeginUpdate(); }
    ~TUpdateScope() noexcept(false)
    {
        // On a normal exit a failure of EndUpdate reaches the caller, which noexcept(false)
        // allows.
        if (std::uncaught_exceptions() == FUncaught) {
            FIni.EndUpdate();
            return;
        }
        // During unwinding, a second exception leaving a destructor would call std::terminate, so
        // the save's error is dropped and the first exception goes on.
        try {
            FIni.EndUpdate();
        } catch (...) {
        }
    }

private:
    TIniFile& FIni;
    int FUncaught;
};

}  // namespace

// An empty ForcedName selects TAppDataCore::IniFile(). The section check runs before either file
// name is used.
TIniFileApp::TIniFileApp(const QString& SectionName, const QString& ForcedName)
    : TIniFileEx(CheckedSection(SectionName), ForcedName.isEmpty() ? TAppDataCore::IniFile() : ForcedName)
{
    ShowPositionWarn = true;
}

TIniFileApp::~TIniFileApp() = default;

// Only Comp's parent is passed to OwnerOf, not Comp itself. A null Comp, or no owner found, gives
// an empty section name.
QString TIniFileApp::OwnerName(const QObject* Comp)
{
    const QObject* owner = Comp ? OwnerOf(Comp->parent()) : nullptr;
    return owner ? owner->objectName() : QString();
}

// Without AppData the warning is dropped and nothing is thrown.
void TIniFileApp::LogBadValue(const QString& Section, const QString& Key, const QString& Why)
{
    if (AppData)
        AppData->LogWarn(QStringLiteral("INI file: [%1] %2: %3; the default is used").arg(Section, Key, Why));
}

/* ----------------------------------------------------------------- kinds */

int TIniFileApp::KindOf(QObject* Comp)
{
    // Order matters where classes derive from one another. TFilterComboBox is tested before
    // QComboBox so the filter variant, whose read also syncs its file list's mask, is not taken
    // for a plain combo box. A non-checkable QAction has no value to keep and counts as
    // unsupported.
    if (auto* a = qobject_cast<QAction*>(Comp)) return a->isCheckable() ? kAction : kNone;
    if (qobject_cast<QCheckBox*>(Comp)) return kCheckBox;
    if (qobject_cast<QRadioButton*>(Comp)) return kRadioButton;
    if (qobject_cast<TFilterComboBox*>(Comp)) return kFilterCombo;
    if (qobject_cast<QComboBox*>(Comp)) return kComboBox;
    if (qobject_cast<QDoubleSpinBox*>(Comp)) return kNumberBox;
    if (qobject_cast<QLineEdit*>(Comp)) return kEdit;
    if (qobject_cast<QSpinBox*>(Comp)) return kSpinEdit;
    if (qobject_cast<QTabWidget*>(Comp)) return kPageControl;
    if (qobject_cast<QKeySequenceEdit*>(Comp)) return kHotKey;
    if (qobject_cast<TRadioGroup*>(Comp)) return kRadioGroup;
    if (qobject_cast<QSlider*>(Comp)) return kTrackBar;
    if (qobject_cast<QScrollBar*>(Comp)) return kScrollBar;
    if (qobject_cast<TToggleSwitch*>(Comp)) return kToggleSwitch;
    if (qobject_cast<TShape*>(Comp)) return kShape;
    if (qobject_cast<TColorDialog*>(Comp)) return kColorDialog;
    if (qobject_cast<TFontDialog*>(Comp)) return kFontDialog;
    if (qobject_cast<TOpenDialog*>(Comp)) return kFileDialog;
    if (qobject_cast<TDirectoryListBox*>(Comp)) return kDirectoryList;
    if (qobject_cast<TFileListBox*>(Comp)) return kFileList;
    if (qobject_cast<QSplitter*>(Comp)) return kSplitter;
    return kNone;
}

bool TIniFileApp::IsSupported(QObject* WinCtrl)
{
    // A null pointer counts as unsupported.
    return WinCtrl && KindOf(WinCtrl) != kNone;
}

bool TIniFileApp::WalkInto(QObject* Comp)
{
    // Supported controls are leaves, except the containers among them.
    if (qobject_cast<QTabWidget*>(Comp) || qobject_cast<QSplitter*>(Comp)) return true;
    // Unsupported objects, such as plain group widgets and non-checkable actions, are entered so
    // that controls nested in them are reached.
    return !IsSupported(Comp);
}

/* ----------------------------------------------------------------- forms */

void TIniFileApp::Walk(QObject* Parent, bool Saving)
{
    // Children are visited in children() order. The recursion into a child follows WalkInto even
    // when the child itself was skipped for its name or the skip property.
    for (QObject* c : Parent->children()) {
        if (IsForm(c)) continue;  // a window of its own
        const QString name = c->objectName();
        // Names starting with "qt_" belong to Qt's internal widgets, unnamed objects have no key,
        // and the kIniSkipProperty flag keeps a control out on both save and load.
        if (!name.startsWith(QLatin1String("qt_")) && !name.isEmpty() && !c->property(kIniSkipProperty).toBool() &&
            IsSupported(c)) {
            if (Saving)
                WriteComp(c);
            else
                ReadComp(c);
        }
        if (WalkInto(c)) Walk(c, Saving);
    }
}

void TIniFileApp::SaveForm(QWidget* Form, TAutoState AutoState)
{
    if (!Form) throw Exception(QStringLiteral("TIniFileApp.SaveForm: Form is nil"));
    if (AutoState == asNone) throw Exception(QStringLiteral("TIniFileApp - SaveForm called when AutoState = asNone"));
    TUpdateScope batch(*this);  // what was written before a failure lands too
    // Any AutoState other than asNone and asFull writes only the form's own keys.
    WriteComp(Form);
    if (AutoState == asFull) Walk(Form, true);
}

void TIniFileApp::LoadForm(QWidget* Form, TAutoState AutoState)
{
    if (!Form) throw Exception(QStringLiteral("TIniFileApp.LoadForm: Form parameter cannot be nil"));
    if (AutoState == asNone) throw Exception(QStringLiteral("TIniFileApp - LoadForm called when AutoState = asNone"));
    // Reading needs no batch. As in SaveForm, only asFull goes past the form's own keys.
    ReadComp(Form);
    if (AutoState == asFull) Walk(Form, false);
}

void TIniFileApp::WriteGroup(QWidget* WinCtrl)
{
    if (!WinCtrl) throw Exception(QStringLiteral("TIniFileApp.WriteGroup: WinCtrl parameter cannot be nil"));
    TUpdateScope batch(*this);
    // Only direct child widgets are handled, with no recursion and without the "qt_" and
    // skip-property filters of the form walk.
    for (QWidget* w : WinCtrl->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (IsSupported(w) && !w->objectName().isEmpty()) WriteComp(w);
}

void TIniFileApp::ReadGroup(QWidget* WinCtrl)
{
    if (!WinCtrl) throw Exception(QStringLiteral("TIniFileApp.ReadGroup: WinCtrl parameter cannot be nil"));
    // Same selection as WriteGroup, so a group reads back what was written.
    for (QWidget* w : WinCtrl->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (IsSupported(w) && !w->objectName().isEmpty()) ReadComp(w);
}

void TIniFileApp::WriteCtrlPos(QWidget* Form)
{
    // Top and Left come from the frame position (pos()), while Width and Height come from the
    // client geometry, matching what ReadCtrlPos passes to move() and resize().
    const QString s = Form->objectName();
    const TWindowState state = FormWindowState(Form);
    // A maximized or minimized form stores its normal bounds.
    QRect client = Form->geometry();
    QPoint frame = Form->pos();
    // normalGeometry is invalid for a window never shown in normal state; then the current bounds
    // are stored.
    if (state != wsNormal && Form->normalGeometry().isValid()) {
        // border is the offset from the frame to the client origin. For example, geometry at
        // (108,131) and pos (100,100) give (8,31), so normal client bounds at (58,81) store the
        // frame position (50,50).
        const QPoint border = Form->geometry().topLeft() - Form->pos();
        client = Form->normalGeometry();
        frame = client.topLeft() - border;
    }
    WriteInteger(s, Ident("WindowState"), int(state));
    WriteInteger(s, Ident("Top"), frame.y());
    WriteInteger(s, Ident("Left"), frame.x());
    WriteInteger(s, Ident("Width"), client.width());
    WriteInteger(s, Ident("Height"), client.height());
}

void TIniFileApp::ReadCtrlPos(QWidget* Form)
{
    const QString s = Form->objectName();
    const TFormBorderStyle border = FormBorderStyle(Form);
    // Forms with these border styles keep their designed size; only their position and state are
    // restored.
    const bool fixed = border == bsNone || border == bsDialog || border == bsToolWindow;

    if (!fixed) {
        int w = Form->width();
        // Width is read only when present. A stored value of 0 or less keeps the current width and
        // is logged.
        if (TIniFile::ValueExists(s, Ident("Width"))) {
            const int v = ReadInteger(s, Ident("Width"), w);
            if (v > 0) w = v;
            else LogBadValue(s, Ident("Width"), QStringLiteral("width %1").arg(v));
        }
        // Height is read with the current height as default, so a missing key leaves it unchanged.
        int h = ReadInteger(s, Ident("Height"), Form->height());
        if (h <= 0) {
            LogBadValue(s, Ident("Height"), QStringLiteral("height %1").arg(h));
            h = Form->height();
        }
        Form->resize(w, h);
    }
    // Both Top and Left must exist; a position stored only in part is ignored and the form is
    // centred.
    if (TIniFile::ValueExists(s, Ident("Top")) && TIniFile::ValueExists(s, Ident("Left"))) {
        Form->move(ReadInteger(s, Ident("Left"), 0), ReadInteger(s, Ident("Top"), 0));
    } else {
        QWidget* main = ApplicationMainForm();
        const QSize size = Form->frameGeometry().size();
        // Centres on the available area of the main form's screen. For example, 1920x1040 at (0,0)
        // and an 800x600 frame give (560,220). The main form itself, or any form when no main form
        // exists, is centred on the primary screen.
        if (main && main != Form && main->screen()) {
            const QRect area = main->screen()->availableGeometry();
            Form->move((area.width() - size.width()) / 2 + area.left(), (area.height() - size.height()) / 2 + area.top());
        } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->geometry();
            Form->move((area.width() - size.width()) / 2, (area.height() - size.height()) / 2);
        }
    }
    if (TIniFile::ValueExists(s, Ident("WindowState"))) {
        int state = ReadInteger(s, Ident("WindowState"), 0);
        // Only 0..2 is accepted; anything else becomes 0 with a log line.
        if (state < 0 || state > 2) {
            LogBadValue(s, Ident("WindowState"), QStringLiteral("state %1").arg(state));
            state = 0;
        }
        SetFormWindowState(Form, TWindowState(state));
    }
}

/* --------------------------------------------------------- fonts, colours */

bool TIniFileApp::Read(const QString& Ident, QFont* Font, TColor* Color)
{
    if (Ident.isEmpty()) throw Exception(QStringLiteral("TIniFileApp.Read(Font): Ident parameter cannot be empty"));
    if (!Font) throw Exception(QStringLiteral("TIniFileApp.Read(Font): Font parameter cannot be nil"));
    // Ident + "Name" is the presence test. Without it, the font and Color are untouched and False
    // is returned.
    if (!ValueExists(Ident + QStringLiteral("Name"))) return false;
    // Works on a copy, so *Font is assigned once, after every key was read.
    QFont f = *Font;
    f.setFamily(TIniFileEx::Read(Ident + QStringLiteral("Name"), QStringLiteral("Arial")));
    const int size = TIniFileEx::Read(Ident + QStringLiteral("Size"), 8);
    // A size outside 1..1000 keeps the font's current point size and is logged.
    if (size > 0 && size <= 1000)
        f.setPointSize(size);
    else
        LogBadValue(FSection, Ident + QStringLiteral("Size"), QStringLiteral("size %1").arg(size));
    // Style bits are 1 bold, 2 italic, 4 underline and 8 strike-out; for example, 5 gives bold and
    // underlined.
    const int style = TIniFileEx::Read(Ident + QStringLiteral("Style"), 0);
    f.setBold(style & 1);
    f.setItalic(style & 2);
    f.setUnderline(style & 4);
    f.setStrikeOut(style & 8);
    *Font = f;
    // A missing Color key gives 0.
    if (Color) *Color = TColor(TIniFileEx::Read(Ident + QStringLiteral("Color"), 0));
    return true;
}

void TIniFileApp::Write(const QString& Ident, const QFont* Font, TColor Color)
{
    if (Ident.isEmpty()) throw Exception(QStringLiteral("TIniFileApp.Write(Font): Ident parameter cannot be empty"));
    if (!Font) throw Exception(QStringLiteral("TIniFileApp.Write(Font): Font parameter cannot be nil"));
    int size = Font->pointSize();
    // pointSize() is -1 for a font sized in pixels, so the resolved point size from QFontInfo is
    // rounded instead.
    if (size <= 0) size = qRound(QFontInfo(*Font).pointSizeF());
    const int style = (Font->bold() ? 1 : 0) | (Font->italic() ? 2 : 0) | (Font->underline() ? 4 : 0)
                      | (Font->strikeOut() ? 8 : 0);
    // The six keys land in the file together.
    TUpdateScope batch(*this);
    // The bare Ident key is written empty so that a ValueExists test on Ident, as ReadComp makes
    // for a font dialog, finds this font.
    TIniFileEx::Write(Ident, QString());
    TIniFileEx::Write(Ident + QStringLiteral("Name"), Font->family());
    TIniFileEx::Write(Ident + QStringLiteral("CharSet"), 1);  // DEFAULT_CHARSET: fonts here carry no character set
    TIniFileEx::Write(Ident + QStringLiteral("Color"), int(Color));
    TIniFileEx::Write(Ident + QStringLiteral("Size"), size);
    TIniFileEx::Write(Ident + QStringLiteral("Style"), style);
}

TColor TIniFileApp::ReadColor(const QString& Ident, TColor Default)
{
    if (Ident.isEmpty()) throw Exception(QStringLiteral("TIniFileApp.ReadColor: Ident parameter cannot be empty"));
    // The default is passed as text, so a missing key parses back to Default; only stored text
    // that TryStringToColor rejects is logged.
    const QString text = TIniFileEx::Read(Ident, ColorToString(Default));
    TColor c = Default;
    if (!TryStringToColor(text, c)) {
        LogBadValue(FSection, Ident, QStringLiteral("\"%1\" is not a colour").arg(text));
        return Default;
    }
    return c;
}

void TIniFileApp::WriteColor(const QString& Ident, TColor Value)
{
    if (Ident.isEmpty()) throw Exception(QStringLiteral("TIniFileApp.WriteColor: Ident parameter cannot be empty"));
    TIniFileEx::Write(Ident, ColorToString(Value));
}

QString TIniFileApp::AsString()
{
    // Reads the program's INI file, not any ForcedName this object was opened on. A missing file
    // throws.
    const QString path = TAppDataCore::IniFile();
    if (!QFileInfo::exists(path))
        throw Exception(QStringLiteral("TIniFileApp.AsString: INI file does not exist: ") + path);
    return StringFromFile(path);
}

/* -------------------------------------------------------------- controls */

bool TIniFileApp::WriteComp(QObject* Comp)
{
    Assert(AppData != nullptr, QStringLiteral("TIniFileApp.WriteComp: AppDataCore is not initialized"));
    if (!Comp) throw Exception(QStringLiteral("TIniFileApp.WriteComp: Comp parameter cannot be nil"));
    if (Comp->objectName().isEmpty()) {
        QString msg = QStringLiteral("TIniFileApp.WriteComp: The control has no name! Class: ")
                      + QString::fromLatin1(Comp->metaObject()->className());
        if (auto* w = qobject_cast<QWidget*>(Comp); w && w->parentWidget())
            msg += QStringLiteral(". Parent: ") + w->parentWidget()->objectName();
        throw Exception(msg);
    }
    // A form stores its bounds and state in its own section (its objectName) through WriteCtrlPos,
    // not in its owner's section.
    if (IsForm(Comp)) {
        auto* form = static_cast<QWidget*>(Comp);
        WriteCtrlPos(form);
        if (IsMainForm(form)) {
            const QFont f = form->font();
            TUpdateScope batch(*this);
            // the main form's extra keys go to its own section
            const TColor color = FromQColor(form->palette().color(QPalette::WindowText));
            // FSection is switched because Write and the section-less TIniFileEx::Write use the
            // bound section. It is restored on both normal and exceptional exit.
            const QString keep = FSection;
            FSection = form->objectName();
            try {
                Write(QStringLiteral("MainFormFont"), &f, color);
                TIniFileEx::Write(QStringLiteral("LastUsedFolder"), AppData->LastUsedFolder());
            } catch (...) {
                FSection = keep;
                throw;
            }
            FSection = keep;
        }
        return true;
    }
    // Non-form components go to their owner's section. WriteStandard returns false for an
    // unsupported kind.
    return WriteStandard(Comp, OwnerName(Comp), Comp->objectName());
}

bool TIniFileApp::WriteStandard(QObject* Comp, const QString& S, const QString& K)
{
    switch (KindOf(Comp)) {
    case kAction: WriteBool(S, K, static_cast<QAction*>(Comp)->isChecked()); return true;
    case kCheckBox: WriteInteger(S, K, CheckState(static_cast<QCheckBox*>(Comp))); return true;
    case kRadioButton: WriteBool(S, K, static_cast<QRadioButton*>(Comp)->isChecked()); return true;
    case kFilterCombo:
    case kComboBox: WriteInteger(S, K, static_cast<QComboBox*>(Comp)->currentIndex()); return true;
    case kNumberBox: WriteFloat(S, K, static_cast<QDoubleSpinBox*>(Comp)->value()); return true;
    case kEdit: WriteString(S, K, static_cast<QLineEdit*>(Comp)->text()); return true;
    case kSpinEdit: WriteInteger(S, K, static_cast<QSpinBox*>(Comp)->value()); return true;
    case kPageControl: WriteInteger(S, K, static_cast<QTabWidget*>(Comp)->currentIndex()); return true;
    case kHotKey:
        WriteInteger(S, K, ShortCutFromKeySequence(static_cast<QKeySequenceEdit*>(Comp)->keySequence()));
        return true;
    case kRadioGroup: WriteInteger(S, K, static_cast<TRadioGroup*>(Comp)->ItemIndex()); return true;
    case kTrackBar: WriteInteger(S, K, static_cast<QSlider*>(Comp)->value()); return true;
    case kScrollBar: WriteInteger(S, K, static_cast<QScrollBar*>(Comp)->value()); return true;
    case kToggleSwitch: WriteBool(S, K, static_cast<TToggleSwitch*>(Comp)->State() == tssOn); return true;
    // Shapes, colour dialogs and font dialogs ignore S and write into the bound section, which is
    // why ReadComp looks for them in FSection.
    case kShape: WriteColor(K, static_cast<TShape*>(Comp)->BrushColor()); return true;
    case kColorDialog: WriteColor(K, static_cast<TColorDialog*>(Comp)->Color()); return true;
    case kFontDialog: {
        const auto* d = static_cast<TFontDialog*>(Comp);
        const QFont f = d->Font();
        Write(K, &f, d->FontColor());
        return true;
    }
    case kFileDialog: {
        // The file is UTF-8: every character of the name is kept.
        const QString name = static_cast<TOpenDialog*>(Comp)->FileName();
        // An empty file name is not written, so an earlier entry is kept.
        if (!name.isEmpty()) WriteString(S, K, name);
        return true;
    }
    case kDirectoryList: WriteString(S, K, static_cast<TDirectoryListBox*>(Comp)->Directory()); return true;
    case kFileList: WriteString(S, K, static_cast<TFileListBox*>(Comp)->FileName()); return true;
    case kSplitter: {
        const auto* sp = static_cast<QSplitter*>(Comp);
        // Only the first pane's size is stored; ReadStandard derives the second from the total of
        // the first two.
        if (sp->count() >= 2) WriteInteger(S, K, sp->sizes().value(0));
        return true;
    }
    default: return false;
    }
}

bool TIniFileApp::ReadComp(QObject* Comp)
{
    if (!Comp) throw Exception(QStringLiteral("TIniFileApp.ReadComp: Comp parameter cannot be nil"));
    if (Comp->objectName().isEmpty())
        throw Exception(QStringLiteral("TIniFileApp.ReadComp: The control has no name! Class: ")
                        + QString::fromLatin1(Comp->metaObject()->className()));
    if (IsForm(Comp)) {
        auto* form = static_cast<QWidget*>(Comp);
        // This is only a warning; loading continues.
        if (FormHasMainMenu(form) && FormBorderStyle(form) == bsDialog)
            ShowMessageBox(form->objectName() + QStringLiteral("\r\nThe main menu will not appear because the form is set to bsDialog!"),
                           ApplicationTitle(), MB_OK);
        ReadCtrlPos(form);
        // Mirrors WriteComp: the main form's font and last folder are read from the form's own
        // section.
        if (IsMainForm(form)) {
            const QString keep = FSection;
            FSection = form->objectName();
            QFont f = form->font();
            // The font is applied only when MainFormFont keys exist, so a first run keeps the
            // designed font.
            if (Read(QStringLiteral("MainFormFont"), &f)) form->setFont(f);
            if (AppData) AppData->SetLastUsedFolder(TIniFileEx::Read(QStringLiteral("LastUsedFolder"), QString()));
            FSection = keep;
        }
        return true;
    }
    const int kind = KindOf(Comp);
    // Fonts and colours live in the bound section; so does the test for them.
    const bool bound = kind == kShape || kind == kColorDialog || kind == kFontDialog;
    const QString S = bound ? FSection : OwnerName(Comp);
    const QString K = Comp->objectName();
    // A missing key leaves the control as it is and still counts as handled. The kNone check comes
    // after it, so an unsupported object with nothing stored also returns true.
    if (!TIniFile::ValueExists(S, K)) return true;
    if (kind == kNone) return false;
    ReadStandard(Comp, S, K);
    return true;
}

void TIniFileApp::ReadStandard(QObject* Comp, const QString& S, const QString& K)
{
    // An index outside the control's range gives the default and a log line.
    auto index = [&](int count, int def) {
        // For count 5: a stored 3 gives 3, a stored -1 gives -1 (no selection), and a stored 7
        // gives def with a log line. With count 0 the result is -1, whatever is stored.
        const int v = ReadInteger(S, K, def);
        if (count == 0) return -1;  // nothing to choose from yet
        if (v < -1 || v >= count) {
            LogBadValue(S, K, QStringLiteral("index %1 out of range").arg(v));
            return def;
        }
        return v;
    };
    switch (KindOf(Comp)) {
    case kAction: static_cast<QAction*>(Comp)->setChecked(ReadBool(S, K, false)); break;
    case kCheckBox: {
        auto* b = static_cast<QCheckBox*>(Comp);
        int v = ReadInteger(S, K, 0);
        if (v < 0 || v > 2) {
            LogBadValue(S, K, QStringLiteral("state %1").arg(v));
            v = 0;
        }
        // Tristate is switched on only for a stored grayed state, so that setCheckState can show
        // it.
        if (v == 2) b->setTristate(true);
        b->setCheckState(v == 1 ? Qt::Checked : v == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
        break;
    }
    case kRadioButton: static_cast<QRadioButton*>(Comp)->setChecked(ReadBool(S, K, false)); break;
    case kFilterCombo: {
        auto* c = static_cast<TFilterComboBox*>(Comp);
        c->setCurrentIndex(index(c->count(), 0));
        // After the index changes, the linked file list's mask is brought into line with the
        // combo's mask when the two differ.
        if (c->FileList() && c->FileList()->Mask() != c->Mask()) c->FileList()->SetMask(c->Mask());
        break;
    }
    case kComboBox: {
        auto* c = static_cast<QComboBox*>(Comp);
        c->setCurrentIndex(index(c->count(), 0));
        break;
    }
    case kNumberBox: static_cast<QDoubleSpinBox*>(Comp)->setValue(ReadFloat(S, K, 0)); break;
    case kEdit: static_cast<QLineEdit*>(Comp)->setText(ReadString(S, K, QString())); break;
    case kSpinEdit: static_cast<QSpinBox*>(Comp)->setValue(ReadInteger(S, K, 0)); break;
    case kPageControl: {
        auto* t = static_cast<QTabWidget*>(Comp);
        const int v = index(t->count(), 0);
        // A tab widget with no pages gets -1 from index and is left alone.
        if (v >= 0) t->setCurrentIndex(v);
        break;
    }
    case kHotKey: {
        int v = ReadInteger(S, K, 0);
        // 0..65535 is the range of the 16-bit shortcut that WriteStandard stores. Other values
        // become 0, which clears the key sequence, and are logged.
        if (v < 0 || v > 65535) {
            LogBadValue(S, K, QStringLiteral("hot key %1 above 65535").arg(v));
            v = 0;
        }
        static_cast<QKeySequenceEdit*>(Comp)->setKeySequence(KeySequenceFromShortCut(TShortCut(v)));
        break;
    }
    case kRadioGroup: {
        auto* g = static_cast<TRadioGroup*>(Comp);
        g->SetItemIndex(index(g->Count(), 0));
        break;
    }
    case kTrackBar: static_cast<QSlider*>(Comp)->setValue(ReadInteger(S, K, 0)); break;
    case kScrollBar: static_cast<QScrollBar*>(Comp)->setValue(ReadInteger(S, K, 0)); break;
    case kToggleSwitch: static_cast<TToggleSwitch*>(Comp)->SetState(ReadBool(S, K, false) ? tssOn : tssOff); break;
    // These defaults apply only to unreadable stored text, since ReadComp already checked that the
    // key exists.
    case kShape: static_cast<TShape*>(Comp)->SetBrushColor(ReadColor(K, clBlack)); break;
    case kColorDialog: static_cast<TColorDialog*>(Comp)->SetColor(ReadColor(K, 0)); break;
    case kFontDialog: {
        auto* d = static_cast<TFontDialog*>(Comp);
        QFont f = d->Font();
        TColor c = d->FontColor();
        if (Read(K, &f, &c)) {
            d->SetFont(f);
            d->SetFontColor(c);
        }
        break;
    }
    case kFileDialog: {
        const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // The default is the user's documents folder with a trailing '/', so FolderOf keeps it
        // whole. Only the folder part of a stored file name is used.
        const QString folder = FolderOf(ReadString(S, K, docs + QLatin1Char('/')));
        const QString trimmed = folder.endsWith(QLatin1Char('/')) && folder.size() > 1 ? folder.chopped(1) : folder;
        // The folder must exist and, without its trailing '/', must not end in a space. For
        // example, "/data/x /" trims to "/data/x " and is rejected, while "/" is kept as is.
        if (!folder.isEmpty() && QFileInfo(folder).isDir() && !trimmed.endsWith(QLatin1Char(' ')))
            static_cast<TOpenDialog*>(Comp)->SetInitialDir(folder);
        break;
    }
    case kDirectoryList: {
        const QString dir = ReadString(S, K, QString());
        // Same existence and trailing-space tests as for file dialogs, but no '/' is trimmed
        // first.
        if (!dir.isEmpty() && QFileInfo(dir).isDir() && !dir.endsWith(QLatin1Char(' ')))
            static_cast<TDirectoryListBox*>(Comp)->SetDirectory(dir);
        break;
    }
    case kFileList: {
        const QString file = ReadString(S, K, QString());
        // The file must still exist. The list is pointed at its folder, and the matching entry, if
        // listed, is selected.
        if (!file.isEmpty() && QFileInfo(file).isFile()) {
            auto* list = static_cast<TFileListBox*>(Comp);
            const QFileInfo fi(file);
            list->SetDirectory(fi.absolutePath());
            // Compares against the bare file name; with no match, nothing is selected.
            for (int i = 0; i < list->Count(); ++i)
                if (list->Item(i) == fi.fileName()) {
                    list->SetItemIndex(i);
                    list->SetSelected(i, true);
                    break;
                }
        }
        break;
    }
    case kSplitter: {
        auto* sp = static_cast<QSplitter*>(Comp);
        if (sp->count() < 2) break;
        QList<int> sizes = sp->sizes();
        int total = sizes[0] + sizes[1];
        if (total <= 0) {  // not laid out yet: the splitter's own extent
            total = (sp->orientation() == Qt::Horizontal ? sp->width() : sp->height()) - sp->handleWidth();
            for (int i = 2; i < sizes.size(); ++i) total -= sizes[i];
        }
        // The stored first-pane size is clamped to 0..total, and the second pane takes the rest;
        // panes after the second keep their sizes. For example, sizes [200,300,100] and a stored
        // 450 give [450,50,100], and a stored 600 gives [500,0,100].
        const int first = qBound(0, ReadInteger(S, K, sizes[0]), qMax(total, 0));
        sizes[1] = total - first;
        sizes[0] = first;
        sp->setSizes(sizes);
        break;
    }
    default: break;
    }
}

/*
 * Stores a window's geometry and state in the INI section named after its objectName, and restores
 * them from there. Save writes the unmaximized rectangle and a state code: 2 for maximized, 1 for
 * minimized, 0 for normal. Load applies position, then size, then state, in that order.
 */
#include "QuillVcl/Visual/FormIni.h"

#include <QWidget>

#include "QuillCore/INIFile.h"
#include "QuillVcl/Common/Dialogs.h"

namespace {
bool FixedSize(QWidget* Form)
{
    // Windows with equal minimum and maximum sizes, and tool windows, keep their designed size on
    // load.
    return Form->minimumSize() == Form->maximumSize() || Form->windowFlags().testFlag(Qt::Tool);
}
}  // namespace

void SaveFormIni(QWidget* Form, TAutoState AutoState)
{
    if (!Form) throw Exception(QStringLiteral("TIniFileApp.SaveForm: Form is nil"));
    if (AutoState == asNone) throw Exception(QStringLiteral("TIniFileApp - SaveForm called when AutoState = asNone"));
    TIniFileEx ini(Form->objectName(), TAppDataCore::IniFile());
    const bool maximized = Form->isMaximized();
    // For a maximized window the normal rectangle is saved, so restoring and then unmaximizing
    // returns it to its earlier size.
    const QRect r = maximized ? Form->normalGeometry() : Form->geometry();
    ini.Write(QStringLiteral("WindowState"), maximized ? 2 : (Form->isMinimized() ? 1 : 0));
    ini.Write(QStringLiteral("Top"), r.top());
    ini.Write(QStringLiteral("Left"), r.left());
    ini.Write(QStringLiteral("Width"), r.width());
    ini.Write(QStringLiteral("Height"), r.height());
}

void LoadFormIni(QWidget* Form, TAutoState AutoState)
{
    if (!Form) throw Exception(QStringLiteral("TIniFileApp.LoadForm: Form parameter cannot be nil"));
    if (AutoState == asNone) throw Exception(QStringLiteral("TIniFileApp - LoadForm called when AutoState = asNone"));
    TIniFileEx ini(Form->objectName(), TAppDataCore::IniFile());
    // The position is used only when both coordinates exist; otherwise the window is centered.
    if (ini.ValueExists(QStringLiteral("Top")) && ini.ValueExists(QStringLiteral("Left")))
        Form->move(ini.Read(QStringLiteral("Left"), 0), ini.Read(QStringLiteral("Top"), 0));
    else
        CenterFormOnMainFormMonitor(Form);
    if (!FixedSize(Form)) {
        const int w = ini.Read(QStringLiteral("Width"), Form->width());
        const int h = ini.Read(QStringLiteral("Height"), Form->height());
        Form->resize(w, h);
    }
    // The state is set after the geometry. Example: state 2 with width 800 resizes to 800 and then
    // maximizes, and unmaximizing gives back 800.
    if (ini.ValueExists(QStringLiteral("WindowState"))) {
        const int state = ini.Read(QStringLiteral("WindowState"), 0);
        Form->setWindowState(state == 2 ? Qt::WindowMaximized : state == 1 ? Qt::WindowMinimized : Qt::WindowNoState);
    }
}

/*
 * Placeholder animation that draws a single still frame. Start runs the base start, turns the
 * frame timer off, paints one frame and refreshes the monitor's preview viewport.
 */
#include "pluginNull.h"

#include "QuillCore/AppData.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Graph/Bitmap.h"
#include "VmDrawingForm.h"

QString ProgramHomePage()
{
    return QStringLiteral("velora-wallpaper.app");
}

TPlgNull::TPlgNull(TVmMonitor* aMonitor)
    : TPluginBaseAnim(aMonitor, kEffectType)
{
}

void TPlgNull::ShowEditorModal()
{
    MessageInfo(QStringLiteral("Nothing to show..."));
}

bool TPlgNull::Start()
{
    const bool result = TPluginBaseAnim::Start();
    SetFrameTimerEnabled(false);
    // The frame is drawn directly, because no timer will ask for it.
    DrawNextFrame(this);
    if (MonitorState())
        MonitorState()->UpdatePreviewViewport();
    return result;
}

void TPlgNull::DrawNextFrame(QObject*)
{
    TDrawingForm* form = DrawingForm();
    TBitmap* bmp = ViewportBMP();
    // Nothing is drawn before the drawing form has a native handle and a viewport bitmap exists.
    if (!form || !form->HandleAllocated() || !bmp)
        return;
    UpdateFps();
    FillBitmap(bmp, clBlack);
    TCanvas& c = bmp->Canvas();
    c.Brush.Style = bsClear;
    c.Font.Name = QStringLiteral("Verdana");
    c.Font.Style = TFontStyles();

    // When no application name is set, an empty string is drawn, which leaves only the home page
    // visible.
    const QString name = HasAppName() ? GetAppName() : QString();
    c.Font.Size = 12;
    c.Font.Color = 0x906060;
    // The name is centred horizontally at a quarter of the height, and the home page sits 22
    // pixels below it.
    const int y = bmp->Height() / 4;
    c.TextOut((bmp->Width() - c.TextWidth(name)) / 2, y, name);

    const QString home = ProgramHomePage();
    c.Font.Size = 8;
    c.Font.Color = 0x906070;
    c.TextOut((bmp->Width() - c.TextWidth(home)) / 2, y + 22, home);

    DrawFps(c);
    PresentFrame();
}

#pragma once
// "Fire (DOOM)": the cellular fire (VmAnimFireDoom.h) as a monitor's
// animated wallpaper. Each frame the animator advances its reduced grid;
// the frame is enlarged to the viewport (EnlargeLinearInto's bilinear)
// straight into the desktop window's picture at the viewport's corner, and
// only the rows below the cold sky are enlarged and shown again (all of
// them after anything else drew over the viewport, or with the frame-rate
// label, which goes through FrameBMP as before). The
// settings live in the monitor's section and reach the INI file only
// through the dialog's Ok (FormFireDoomEditor.h). Main thread only.

#include "PluginBase.h"
#include "VmAnimFireDoom.h"

#include <QPointer>
#include <memory>

class TfrmFireDoomEditor;

class TPlgFireDoom : public TPluginBaseAnim {
    Q_OBJECT
public:
    static constexpr TEffectType kEffectType = efFireDoom;
    static QString ClassName() { return QStringLiteral("Fire (DOOM)"); }
    static bool ClassNeedsPlaylist() { return false; }

    explicit TPlgFireDoom(TVmMonitor* aMonitor);
    ~TPlgFireDoom() override;

    QString Name() const override { return ClassName(); }
    bool NeedsPlaylist() const override { return ClassNeedsPlaylist(); }
    void ShowEditorModal() override;
    bool Start() override;
    void DrawNextFrame(QObject* Sender) override;
    // Parameters into the animator; frame timer 1000 div TargetFPS.
    void ApplyLiveSettings();
    // Parameters into the monitor's section (creating it).
    void SaveParameters();

    TVmAnimFireDoom* Animator() const { return FAnimator.get(); }
    const TBitmap& FrameBMP() const { return *FFrameBMP; }
    TfrmFireDoomEditor* Editor() const;
    RFireDoomParams Parameters;

private:
    std::unique_ptr<TVmAnimFireDoom> FAnimator;
    std::unique_ptr<TBitmap> FFrameBMP;
    QPointer<TfrmFireDoomEditor> FEditor;
    // The next frame is drawn whole; the window's mark after the last frame.
    bool FWholeFrame = true;
    uint64_t FDrawMark = 0;
};

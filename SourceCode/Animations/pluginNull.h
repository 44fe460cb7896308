#pragma once
// The null plug-in: the placeholder effect of hidden monitors and of
// monitors that want no other effect. Start paints one still frame (the
// program's name and home page on black) into the viewport bitmap, shows it
// on the desktop window and refreshes the tile's preview; no timer runs
// afterwards. Main thread only.

#include "PluginBase.h"

class TPlgNull : public TPluginBaseAnim {
    Q_OBJECT
public:
    static constexpr TEffectType kEffectType = efNone;
    static QString ClassName() { return QStringLiteral("Null plugin"); }
    static bool ClassNeedsPlaylist() { return false; }

    explicit TPlgNull(TVmMonitor* aMonitor);

    QString Name() const override { return ClassName(); }
    bool NeedsPlaylist() const override { return ClassNeedsPlaylist(); }
    // The information box "Nothing to show...".
    void ShowEditorModal() override;
    bool Start() override;
    void DrawNextFrame(QObject* Sender) override;
};

// The program's home page, shown under its name.
QString ProgramHomePage();

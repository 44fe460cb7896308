#pragma once
// "Parallax Settings": the parallax plug-in's settings dialog, built in code.
// It shows the plug-in's Parameters (scene folder, Max Shift, smoothing,
// frame rate), picks a folder, opens the layer editor on the folder (or on
// the demo scene in "ParallaxSamples") and on OK stores the values in the
// plug-in and the monitor's INI section. The running animation keeps its
// values until the plug-in's next start.
//
// Application-modal without a nested event loop: ShowEditorModal returns the
// open dialog, which deletes itself when closed (Closed tells the result).
// Main thread only; the plug-in closes an open dialog before it goes.

#include <QDialog>
#include <QPointer>

class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class TPlgParallax;
class TfrmParallaxLayerEditor;

class TfrmParallaxEditor : public QDialog {
    Q_OBJECT
public:
    // Raises while the program starts up; asserts the plug-in
    // ("TfrmParallaxEditor: aPlugin cannot be nil").
    static TfrmParallaxEditor* ShowEditorModal(TPlgParallax* aPlugin);

    QLineEdit* FolderEdit() const { return FEdtFolder; }
    QLabel* StatusLabel() const { return FLblStatus; }
    QSlider* MaxShiftTrack() const { return FTrkMaxShift; }
    QSlider* SmoothTrack() const { return FTrkSmooth; }
    QSlider* FpsTrack() const { return FTrkFps; }
    QLabel* MaxShiftLabel() const { return FLblMaxShift; }
    QLabel* SmoothLabel() const { return FLblSmooth; }
    QLabel* FpsLabel() const { return FLblFps; }
    // The layer editor opened by "Layer Editor...", nil when none.
    TfrmParallaxLayerEditor* LayerEditor() const;

    void BrowseClick();
    void LayerEditorClick();
    void OkClick();
    void ResetClick();

signals:
    void Closed(int Result);

private:
    explicit TfrmParallaxEditor(TPlgParallax* aPlugin);
    void BuildControls();
    void ShowSettings();
    void UpdateLabels();

    QPointer<TPlgParallax> FPlugin;
    QLineEdit* FEdtFolder = nullptr;
    QLabel* FLblStatus = nullptr;
    QSlider* FTrkMaxShift = nullptr;
    QSlider* FTrkSmooth = nullptr;
    QSlider* FTrkFps = nullptr;
    QLabel* FLblMaxShift = nullptr;
    QLabel* FLblSmooth = nullptr;
    QLabel* FLblFps = nullptr;
    QPointer<TfrmParallaxLayerEditor> FLayerEditor;
};

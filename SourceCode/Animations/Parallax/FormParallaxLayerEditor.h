#pragma once
// "Parallax Layer Editor": builds a parallax scene folder (ParallaxScene.h):
// the layers from back to front, each a PNG picture or a clock text with its
// mouse factors, drift and swing, and the scene's Max Shift. "Save && Close"
// writes "parallax.cfg"; the scene can be exported as one ".plx2lr" file and
// imported from one. It works on a copy of the layers in TLayerConfig
// records; the engine is used only to export and import. Pictures copied in
// by "+ Image", written by an import and a generated demo scene stay in the
// folder even when the dialog is cancelled.
//
// Application-modal without a nested event loop: EditFolder returns the open
// dialog, which deletes itself when closed and calls OnClosed with whether
// the user saved. Boxes and pickers go through the dialog service. Main
// thread only.

#include "ParallaxScene.h"

#include <QDialog>
#include <functional>
#include <vector>

class QButtonGroup;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSlider;

class TfrmParallaxLayerEditor : public QDialog {
    Q_OBJECT
public:
    using TOnClosed = std::function<void(bool Saved)>;

    // Writes the demo scene into the folder when it has no "parallax.cfg",
    // then opens the editor on the folder.
    static TfrmParallaxLayerEditor* EditFolder(const QString& FolderPath, TOnClosed OnClosed = {});
    // The demo scene for a viewport (GenerateDemoScene).
    static void GenerateDemoLayers(const QString& FolderPath, int ViewportW, int ViewportH);

    const std::vector<TLayerConfig>& Layers() const { return FLayers; }
    int CurrentLayer() const { return FCurrentLayer; }
    bool Saved() const { return FSaved; }
    const QString& FolderPath() const { return FFolderPath; }

    void SelectLayer(int Index);
    void AddImageClick();
    void AddClockClick();
    void RemoveClick();
    void MoveClick(int Delta);
    void FileClick();
    void FontClick();
    void ColorClick();
    void SaveClick();
    void ExportClick();
    void ImportClick();

private:
    explicit TfrmParallaxLayerEditor(const QString& FolderPath);
    void BuildControls();
    void LoadConfig();
    void RefreshList();
    void ShowLayer();
    void StoreLayer();
    void UpdateVisibility();
    void SetSwatch(TColor Color);
    void UpdateTrackLabels();
    // Copies a chosen picture into the folder when it lies elsewhere; the
    // name inside the folder, or empty when the user declined.
    QString BringIntoFolder(const QString& Picked, const QString& Question);
    // A PNG picked and brought into the folder; empty when none.
    QString PickPngIntoFolder(const QString& Question);
    // Adds Layer after the others (the shown one stored first) and shows it.
    void AppendLayer(const TLayerConfig& Layer);

    QString FFolderPath;
    std::vector<TLayerConfig> FLayers;
    bool FSaved = false;
    bool FUpdating = false;
    int FCurrentLayer = -1;
    TColor FSwatchColor = clWhite;
    TOnClosed FOnClosed;

    QListWidget* FList = nullptr;
    QPushButton* FBtnRemove = nullptr;
    QPushButton* FBtnUp = nullptr;
    QPushButton* FBtnDown = nullptr;
    QLabel* FLblNone = nullptr;
    QRadioButton* FRbImage = nullptr;
    QRadioButton* FRbClock = nullptr;
    QSlider* FTrkMotionX = nullptr;
    QSlider* FTrkMotionY = nullptr;
    QSlider* FTrkDriftX = nullptr;
    QSlider* FTrkDriftY = nullptr;
    QSlider* FTrkOsc = nullptr;
    QLabel* FLblMotionX = nullptr;
    QLabel* FLblMotionY = nullptr;
    QLabel* FLblDriftX = nullptr;
    QLabel* FLblDriftY = nullptr;
    QLabel* FLblOsc = nullptr;
    QGroupBox* FGrpImage = nullptr;
    QGroupBox* FGrpClock = nullptr;
    QLineEdit* FEdtFile = nullptr;
    QLineEdit* FEdtFormat = nullptr;
    QLineEdit* FEdtFont = nullptr;
    QLineEdit* FEdtSize = nullptr;
    QFrame* FSwatch = nullptr;
    QLineEdit* FEdtX = nullptr;
    QLineEdit* FEdtY = nullptr;
    QLineEdit* FEdtW = nullptr;
    QLineEdit* FEdtH = nullptr;
    QSlider* FTrkMaxShift = nullptr;
    QLabel* FLblMaxShift = nullptr;
};

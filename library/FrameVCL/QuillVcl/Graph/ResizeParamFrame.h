#pragma once
// TResizeParameters: the frame that edits a resize record (RResizeParams):
// the zoom mode (auto, custom factor, fit, fill, none, stretch, forced width
// or height) and the auto zoom's enlargement limit. It keeps no copy of the
// settings: the owner shows a record with GUIFromObject and writes the
// controls back with ObjectFromGUI, which leaves the record's target box,
// result, panorama and fit-tolerance fields alone. Embedded by the
// wallpaper-properties editor. Main thread.

#include "Vcl/Forms.h"

class QCheckBox;
class QRadioButton;
class QSpinBox;
class TQuillFloatSpinEdit;
struct RResizeParams;

class TResizeParameters : public TFrame {
    Q_OBJECT
public:
    explicit TResizeParameters(QWidget* Parent = nullptr);

    // Shows the record; nil is a programming error.
    void GUIFromObject(const RResizeParams* ResizeParams);
    // Writes the controls into the record; nil is a programming error.
    void ObjectFromGUI(RResizeParams* ResizeParams) const;
    // The limit of the auto zoom is enabled exactly with "Auto zoom".
    void GUIChanged();

    QRadioButton* radZoomAuto = nullptr;
    QRadioButton* radZoomCustom = nullptr;
    TQuillFloatSpinEdit* spnZoomCustom = nullptr;
    QRadioButton* radZoomFit = nullptr;
    QRadioButton* radZoomFill = nullptr;
    QRadioButton* radZoomNone = nullptr;
    QRadioButton* radStretch = nullptr;
    QRadioButton* radForceWidth = nullptr;
    QSpinBox* numForceWidth = nullptr;
    QRadioButton* radForceHeight = nullptr;
    QSpinBox* numForceHeight = nullptr;
    QCheckBox* chkZoomMax = nullptr;
    QSpinBox* spnZoomMax = nullptr;
};

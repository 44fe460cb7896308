#pragma once
// Helpers shared by the fitting-parameter editors: number controls that show
// a stored value even outside their usual range (the range widens to hold
// it), so that reading the controls back changes nothing the user left
// alone. Main thread.

#include "QuillVcl/Visual/FloatSpinEdit.h"

#include <QSpinBox>
#include <algorithm>

// Sets Spin's range to Min..Max, widened to hold Value, and shows Value.
inline void ShowInSpin(QSpinBox* Spin, int Min, int Max, int Value)
{
    Spin->setRange(std::min(Min, Value), std::max(Max, Value));
    Spin->setValue(Value);
}

// The same for the float spin edit; Value is kept exactly.
inline void ShowInSpin(TQuillFloatSpinEdit* Spin, double Min, double Max, double Value)
{
    Spin->SetMinValue(std::min(Min, Value));
    Spin->SetMaxValue(std::max(Max, Value));
    Spin->SetLoading(true);
    Spin->SetValue(Value);
    Spin->SetLoading(false);
}

#pragma once

// Internal to Lumenkit: how the effect base drives the slider controls it
// keeps pointers to (opacity control, map position sliders).

class CSliderSpinbox;

namespace lumensdk_effect {

// Sets the control's value; with blockSignals the control's change signal
// stays quiet and its previous blocking state is restored afterwards.
void setSliderValue(CSliderSpinbox* slider, double value, bool blockSignals);

} // namespace lumensdk_effect

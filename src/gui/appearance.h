// The window's colours: one designed palette, shifted by hue, saturation and brightness. The
// start-up shift (hue 180, saturation -14, brightness 10) is the kit's neutral position: it gives
// the palette as designed; the colour sliders move away from it.
#pragma once

#include <QColor>
#include <QPalette>

namespace tessaloom {

inline constexpr int kStartHue = 180;
inline constexpr int kStartSaturation = -14;
inline constexpr int kStartBrightness = 10;

QColor ShiftColour(const QColor& colour, int hue, int saturation, int brightness);
QPalette ShiftedPalette(int hue, int saturation, int brightness);
// Applies the shifted palette to the whole program.
void ApplyColourShift(int hue, int saturation, int brightness);

}  // namespace tessaloom

/*
 * Shifts colours in HSL by how far the hue, saturation and brightness settings lie from their
 * start values. It builds an application palette from fixed base colours passed through that shift
 * and installs it app-wide.
 */
#include "appearance.h"

#include <QApplication>
#include <algorithm>
#include <cmath>

namespace tessaloom {

QColor ShiftColour(const QColor& colour, int hue, int saturation, int brightness) {
    const int dh = hue - kStartHue;
    const int ds = saturation - kStartSaturation;
    const int db = brightness - kStartBrightness;
    float h = 0, s = 0, l = 0, a = 0;
    colour.getHslF(&h, &s, &l, &a);
    // Qt reports hue -1 for a colour without hue; it is treated as 0 before shifting.
    if (h < 0) h = 0;  // achromatic
    // The hue slider reaches a full turn below the start: wrap into [0, 1) from either side.
    h = std::fmod(h + static_cast<float>(dh) / 360.0F, 1.0F);
    // Example: h 0.1 with dh -360 gives fmod(-0.9, 1) = -0.9, and adding 1 returns 0.1.
    if (h < 0) h += 1.0F;
    // Keeps the hue inside [0, 1) if rounding lands on 1.0.
    if (h >= 1.0F) h = 0;
    s = std::clamp(s + static_cast<float>(ds) / 100.0F, 0.0F, 1.0F);
    // Brightness moves lightness half as fast as saturation moves per step: 20 steps add 0.1.
    l = std::clamp(l + static_cast<float>(db) / 200.0F, 0.0F, 1.0F);
    return QColor::fromHslF(h, s, l, a);
}

QPalette ShiftedPalette(int hue, int saturation, int brightness) {
    const auto c = [&](const char* name) {
        return ShiftColour(QColor(QString::fromLatin1(name)), hue, saturation, brightness);
    };
    // At the start values every delta is zero, so these are the base colours unchanged.
    QPalette palette;
    palette.setColor(QPalette::Window, c("#eef2f5"));
    palette.setColor(QPalette::WindowText, c("#1f2a33"));
    palette.setColor(QPalette::Base, c("#ffffff"));
    palette.setColor(QPalette::AlternateBase, c("#f3f7f9"));
    palette.setColor(QPalette::ToolTipBase, c("#fffbe8"));
    palette.setColor(QPalette::ToolTipText, c("#1f2a33"));
    palette.setColor(QPalette::Text, c("#1f2a33"));
    palette.setColor(QPalette::Button, c("#e3eaef"));
    palette.setColor(QPalette::ButtonText, c("#1f2a33"));
    palette.setColor(QPalette::Highlight, c("#1b7f8c"));
    palette.setColor(QPalette::HighlightedText, c("#ffffff"));
    palette.setColor(QPalette::Link, c("#1b6f9c"));
    palette.setColor(QPalette::PlaceholderText, c("#8a97a3"));
    palette.setColor(QPalette::Disabled, QPalette::Text, c("#9aa6b0"));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, c("#9aa6b0"));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, c("#9aa6b0"));
    return palette;
}

void ApplyColourShift(int hue, int saturation, int brightness) {
    QApplication::setPalette(ShiftedPalette(hue, saturation, brightness));
}

}  // namespace tessaloom

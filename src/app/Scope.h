// SPDX-License-Identifier: GPL-3.0-or-later
// State of the oscilloscope view: which part of the shown slot is at the left
// edge, and whether new frames are shown from their start or their end; the
// user's vertical gain and horizontal zoom (1 and 1: the plain view, 5 pixels
// a sample).
#pragma once

#include <cstdint>

namespace sondalis {

struct TScope {
    std::int32_t position = 0;  // in-frame sample index at x = 0; may go negative
    std::uint8_t ancre = 0;     // 0: placed at the start of the frame (Deb), 1: at its end (Fin)
    std::int32_t largeur = 1000;  // paint box width W in pixels
    std::int32_t hauteur = 300;   // paint box height H in pixels
    // Signal curves (samples, M12 decision level, soft values) are this many
    // times taller; the correlation stays in percent. A power of two.
    double gain = 1;
    // Pixels per sample are 5 times this. A power of two.
    double zoom = 1;

    static constexpr double kGainMin = 0.25, kGainMax = 32;
    static constexpr double kZoomMin = 0.125, kZoomMax = 8;

    // Samples that `pixels` of the view span (W div 5 for W at the plain zoom).
    std::int32_t Ech(std::int32_t pixels) const {
        if (zoom == 1) return pixels / 5;
        return static_cast<std::int32_t>(pixels / (5 * zoom));
    }

    void DebClick() {
        position = 0;
        ancre = 0;
    }
    // The end of the frame in the middle of the view.
    void FinClick(std::int32_t echFin) {
        position = echFin - Ech(largeur / 2);
        ancre = 1;
    }
    void SuivClick(std::int32_t echFin) {
        if (echFin - Ech(largeur / 2) > position) position += Ech(largeur);
    }
    void PrecClick() {
        if (position >= 1) position -= Ech(largeur);
    }
};

}  // namespace sondalis

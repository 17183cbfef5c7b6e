// State of the oscilloscope view: which part of the shown slot is at the left
// edge, and whether new frames are shown from their start or their end.
#pragma once

#include <cstdint>

namespace sondalis {

struct TScope {
    std::int32_t position = 0;  // in-frame sample index at x = 0; may go negative
    std::uint8_t ancre = 0;     // 0: placed at the start of the frame (Deb), 1: at its end (Fin)
    std::int32_t largeur = 1000;  // paint box width W in pixels
    std::int32_t hauteur = 300;   // paint box height H in pixels

    void DebClick() {
        position = 0;
        ancre = 0;
    }
    // The end of the frame in the middle of the view.
    void FinClick(std::int32_t echFin) {
        position = echFin - largeur / 10;
        ancre = 1;
    }
    void SuivClick(std::int32_t echFin) {
        if (echFin - largeur / 10 > position) position += largeur / 5;
    }
    void PrecClick() {
        if (position >= 1) position -= largeur / 5;
    }
};

}  // namespace sondalis

// SPDX-License-Identifier: GPL-3.0-or-later
// Where the window goes on the screen: the stored geometry, pulled back so
// that the whole window is on the screen whatever the configuration says (a
// file written on a larger screen, or edited by hand, must not leave the
// window out of reach).
#pragma once

#include <algorithm>
#include <cstdint>

namespace sondalis {

struct Rectangle {
    std::int32_t gauche = 0, haut = 0, largeur = 0, hauteur = 0;
    friend bool operator==(const Rectangle&, const Rectangle&) = default;
};

// The smallest window kept: narrower or lower it could not show its menus.
inline constexpr std::int32_t kLargeurMin = 200;
inline constexpr std::int32_t kHauteurMin = 120;

// voulu: the stored Left, Top, Width, Height; ecran: the usable area of the
// screen it goes to. The size is clamped first, then the position.
inline Rectangle PlacerDansEcran(const Rectangle& voulu, const Rectangle& ecran) {
    Rectangle r;
    r.largeur = std::clamp(voulu.largeur, std::min(kLargeurMin, ecran.largeur), ecran.largeur);
    r.hauteur = std::clamp(voulu.hauteur, std::min(kHauteurMin, ecran.hauteur), ecran.hauteur);
    r.gauche = std::clamp(voulu.gauche, ecran.gauche, ecran.gauche + ecran.largeur - r.largeur);
    r.haut = std::clamp(voulu.haut, ecran.haut, ecran.haut + ecran.hauteur - r.hauteur);
    return r;
}

}  // namespace sondalis

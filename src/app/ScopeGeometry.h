// SPDX-License-Identifier: GPL-3.0-or-later
// What the oscilloscope paint box shows, as plain lines, polylines and texts.
//
// The view draws one slot of the frame store at 5 pixels per sample:
//
//   y = 0..21     dark band: white tick every millisecond (y = 0..5), its
//                 time "%f" below at y = 10, the unit "ms" at the right end;
//                 no curve is drawn over the band
//   mid - 100     white line: +100 % of the sync correlation
//   mid           green samples (sample / 300 pixels, positive up), red
//                 correlation trace (1 pixel per percent), red bit markers with
//                 their character, yellow soft values (soft / 3000 pixels)
//   mid + 20      bytes in hexadecimal, hidden mode only
//   mid + 100     white line: -100 %
//
// The scope's gain and zoom (1 and 1 give the view above) stretch the signal
// curves and the time axis; ticks then come every 0.1 to 50 ms, far enough
// apart for their labels, and the band says "ms  zoom x2  gain x4".
//
// The widget paints in order: background, band, lines, curves (clipped below
// the band), texts (those marked surFond on a patch of the band's colour);
// nothing here knows about a window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/Scope.h"
#include "demod/FrameStore.h"

namespace sondalis {

enum class Couleur : std::uint8_t { Noir, Blanc, Vert, Rouge, Jaune, Bande };

inline constexpr std::int32_t kBandeHaut = 22;  // height of the dark band of the time scale

struct PointScope {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const PointScope&) const = default;
};

struct TraitScope {
    PointScope a, b;
    Couleur couleur = Couleur::Blanc;
};

// A pen path: each point joined to the next one.
struct PolyligneScope {
    Couleur couleur = Couleur::Vert;
    std::vector<PointScope> points;
};

// Text whose top-left corner (top-right when aDroite) is at (x, y).
struct TexteScope {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::string texte;
    Couleur couleur = Couleur::Blanc;
    bool surFond = false;  // on a patch of the band's colour, so the curves under it do not blur it
    bool aDroite = false;
};

struct DessinScope {
    Couleur fond = Couleur::Noir;  // the whole paint box is filled first
    std::int32_t bandeHaut = 0;    // rows 0..bandeHaut-1: the band, filled next; curves stay below it
    std::vector<TraitScope> traits;
    std::vector<PolyligneScope> courbes;
    std::vector<TexteScope> textes;
};

// Milliseconds at pixel x of a view whose left edge is at in-frame sample position.
long double TempsPixel(std::int32_t position, std::int32_t x, std::int32_t rate, double zoom = 1);

// The slot as the paint box of scope.largeur x scope.hauteur shows it. Pulls
// scope.position back so that the view never reads past the last sample of a
// slot. With a negative position the sample and trace curves stay empty.
// The trace is a correlation in percent (one pixel a percent) unless
// traceEnEchantillons: the M12 decision level, drawn on the samples' scale.
DessinScope DessinerScope(TScope& scope, const TTrame& slot, std::int32_t rate, bool hiddenMode,
                          bool traceEnEchantillons = false);

// The mouse read-out at pixel x: sample number and time, "%d T=%4.6fms".
std::string LectureSouris(const TScope& scope, std::int32_t x, std::int32_t rate);

// A drag from xEnfonce to xRelache: dragging to the left moves forward in the
// frame; the position never goes below 0 this way.
void GlisserScope(TScope& scope, std::int32_t xEnfonce, std::int32_t xRelache);

// Zoom in (crans > 0) or out by a factor 2 a notch, within the zoom's bounds;
// the sample under pixel x stays under it (the position never goes below 0
// this way). False when the zoom was already at its bound.
bool ZoomerScope(TScope& scope, std::int32_t x, int crans);
// Gain up (crans > 0) or down by a factor 2 a notch, within its bounds.
bool GainScope(TScope& scope, int crans);
// Back to the plain view: gain 1, zoom 1, the sample at the left edge kept.
void VueNormaleScope(TScope& scope);

// The raw display of a live buffer ("Scope/traitement" checked): the first
// samples of the buffer, one per pixel (spread out when the buffer is shorter
// than the box is wide), full negative scale at the top and full positive
// scale at the bottom. Nothing is demodulated in this mode.
DessinScope DessinerTamponBrut(const std::int16_t* samples, std::int32_t count, std::int32_t largeur,
                               std::int32_t hauteur);

}  // namespace sondalis

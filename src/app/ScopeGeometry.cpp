// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ScopeGeometry.h"

#include <algorithm>
#include <cmath>

#include "util/Format.h"
#include "util/Rounding.h"
#include "util/UtilitairesGen.h"

namespace sondalis {

namespace {

constexpr std::int32_t kPixelsParEch = 5;
constexpr std::int32_t kMaxGraduations = 4096;  // more ticks than any screen has pixels
constexpr long double kEcartGraduations = 60;   // pixels between two labelled ticks, at least, once zoomed

// Keeps a computed ordinate within what a painter handles comfortably; the
// values that come out of a real slot are far inside these bounds.
std::int32_t BornerPixel(std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, -1000000, 1000000)); }
std::int32_t BornerPixel(long double v) { return BornerPixel(RoundHalfEven(std::clamp(v, -1.0e9L, 1.0e9L))); }

long double MsParEch(std::int32_t rate) { return rate > 0 ? 1000.0L / rate : 0.0L; }
long double PixelsParEch(double zoom) { return kPixelsParEch * static_cast<long double>(zoom); }

// Pixel of time t (ms) for a view starting at sample position.
std::int32_t PixelTemps(std::int32_t position, long double t, std::int32_t rate, double zoom) {
    if (rate <= 0) return 0;
    return BornerPixel((t - position * MsParEch(rate)) * rate * PixelsParEch(zoom) / 1000.0L);
}

// Milliseconds between ticks: one a millisecond in the plain view; once
// zoomed, the shortest step of 1, 2 or 5 times a power of ten that leaves
// room for the labels.
long double PasGraduations(std::int32_t rate, double zoom) {
    if (zoom == 1 || rate <= 0) return 1.0L;
    const long double pixelsParMs = rate * PixelsParEch(zoom) / 1000.0L;
    for (const long double pas : {0.1L, 0.2L, 0.5L, 1.0L, 2.0L, 5.0L, 10.0L, 20.0L, 50.0L, 100.0L})
        if (pas * pixelsParMs >= kEcartGraduations) return pas;
    return 100.0L;
}

// A signal value in sample units as a pixel offset (positive samples up):
// 300 sample units a pixel, division toward zero, times the gain.
std::int64_t DecalageSignal(std::int64_t v, double gain) {
    if (gain == 1) return -v / 300;
    return static_cast<std::int64_t>(std::trunc(std::clamp(-v * static_cast<long double>(gain) / 300.0L, -1.0e9L, 1.0e9L)));
}

// A power-of-two factor: "x2", "x1/4".
std::string Facteur(double f) {
    if (f >= 1) return "x" + std::to_string(static_cast<std::int64_t>(f));
    return "x1/" + std::to_string(static_cast<std::int64_t>(1 / f));
}

}  // namespace

long double TempsPixel(std::int32_t position, std::int32_t x, std::int32_t rate, double zoom) {
    const long double ms = MsParEch(rate);
    return position * ms + x * ms / PixelsParEch(zoom);
}

DessinScope DessinerScope(TScope& scope, const TTrame& slot, std::int32_t rate, bool hiddenMode,
                          bool traceEnEchantillons) {
    DessinScope d;
    const std::int32_t W = scope.largeur;
    const std::int32_t H = scope.hauteur;
    if (W <= 0 || H <= 0) return d;
    const double zoom = std::clamp(scope.zoom, TScope::kZoomMin, TScope::kZoomMax);
    const double gain = std::clamp(scope.gain, TScope::kGainMin, TScope::kGainMax);
    const long double pps = PixelsParEch(zoom);
    const std::int32_t mid = H / 2;
    const std::int32_t m = Round32(W / pps);
    d.bandeHaut = std::min(kBandeHaut, H);

    // The view never reads past the last sample of a slot.
    if (scope.position + m >= kEchMax) scope.position = Round32(kEchMax - W / pps);
    const std::int32_t position = scope.position;

    // Levels of +100 % and -100 % correlation.
    d.traits.push_back({{0, mid - 100}, {W, mid - 100}, Couleur::Blanc});
    d.traits.push_back({{0, mid + 100}, {W, mid + 100}, Couleur::Blanc});

    // One tick a step (a millisecond in the plain view); the first one is always drawn.
    const long double pas = PasGraduations(rate, zoom);
    const long double t0 = RoundHalfEven(TempsPixel(position, 0, rate, zoom) / pas) * pas;
    const long double tFin = TempsPixel(position, W, rate, zoom);
    for (std::int32_t n = 0; n < kMaxGraduations; ++n) {
        const long double t = t0 + n * pas;
        const std::int32_t x = PixelTemps(position, t, rate, zoom);
        d.traits.push_back({{x, 0}, {x, 5}, Couleur::Blanc});
        d.textes.push_back({x, 10, Format("%f", {t}), Couleur::Blanc});
        if (t + pas > tFin) break;
    }
    std::string unite = "ms";
    if (zoom != 1) unite += "  zoom " + Facteur(zoom);
    if (gain != 1) unite += "  gain " + Facteur(gain);
    d.textes.push_back({.x = W - 2, .y = 0, .texte = unite, .couleur = Couleur::Blanc, .aDroite = true});

    // Samples and correlation trace as steps of one sample.
    PolyligneScope echantillons{Couleur::Vert, {{0, mid}}};
    PolyligneScope trace{Couleur::Rouge, {{0, mid}}};
    if (position >= 0) {
        std::int32_t yE = mid, yT = mid;
        for (std::int32_t i = 0; i <= m; ++i) {
            const std::int32_t idx = position + i;
            if (idx > kEchMax) break;
            const std::int32_t x = BornerPixel(pps * i);
            echantillons.points.push_back({x, yE});
            yE = BornerPixel(mid + DecalageSignal(slot.Echantillons[static_cast<std::size_t>(idx)], gain));
            echantillons.points.push_back({x, yE});
            trace.points.push_back({x, yT});
            const std::int32_t v = slot.Trace[static_cast<std::size_t>(idx)];
            yT = BornerPixel(traceEnEchantillons ? mid + DecalageSignal(v, gain) : static_cast<std::int64_t>(mid) - v);
            trace.points.push_back({x, yT});
        }
    }
    d.courbes.push_back(std::move(echantillons));
    d.courbes.push_back(std::move(trace));

    // Bit markers with their character, and the soft values as a stepped curve.
    PolyligneScope soft{Couleur::Jaune, {{0, mid}}};
    std::int32_t yS = mid;
    const std::int32_t nbBits = std::clamp(slot.NbBits, 0, kMarquesMax);
    for (std::int32_t k = 0; k < nbBits; ++k) {
        const TMarque& mq = slot.Marques[static_cast<std::size_t>(k)];
        const std::int32_t x = BornerPixel((static_cast<long double>(mq.position) - position) * pps);
        d.traits.push_back({{x, mid}, {x, mid + 5}, Couleur::Rouge});
        if (mq.caractere != 0)
            d.textes.push_back({.x = x, .y = mid + 5, .texte = std::string(1, mq.caractere), .couleur = Couleur::Blanc, .surFond = true});
        soft.points.push_back({x, yS});
        const long double s = std::isfinite(mq.soft) ? mq.soft * static_cast<long double>(gain) / 3000.0L : 0.0L;
        yS = BornerPixel(mid - RoundHalfEven(std::clamp(s, -1.0e6L, 1.0e6L)));
        soft.points.push_back({x, yS});
    }
    d.courbes.push_back(std::move(soft));

    if (hiddenMode) {
        const std::int32_t nbOctets = std::clamp(slot.NbOctets, 0, kOctetsMax);
        for (std::int32_t j = 0; j < nbOctets; ++j) {
            const std::uint8_t octet = slot.Octets[static_cast<std::size_t>(j)];
            const std::int32_t x =
                BornerPixel((static_cast<long double>(slot.PosOctets[static_cast<std::size_t>(j)]) - position) * pps);
            d.textes.push_back({.x = x, .y = mid + 20, .texte = HexDump({&octet, 1}), .couleur = Couleur::Blanc, .surFond = true});
        }
    }
    return d;
}

std::string LectureSouris(const TScope& scope, std::int32_t x, std::int32_t rate) {
    return Format("%d T=%4.6fms", {RoundHalfEven(scope.position + x / PixelsParEch(scope.zoom)),
                                   TempsPixel(scope.position, x, rate, scope.zoom) - 1.0L});
}

void GlisserScope(TScope& scope, std::int32_t xEnfonce, std::int32_t xRelache) {
    scope.position += Round32((static_cast<long double>(xEnfonce) - xRelache) / PixelsParEch(scope.zoom));
    if (scope.position < 0) scope.position = 0;
}

bool ZoomerScope(TScope& scope, std::int32_t x, int crans) {
    const double avant = std::clamp(scope.zoom, TScope::kZoomMin, TScope::kZoomMax);
    const double apres = std::clamp(std::ldexp(avant, std::clamp(crans, -16, 16)), TScope::kZoomMin, TScope::kZoomMax);
    if (apres == scope.zoom) return false;
    const long double ech = scope.position + x / PixelsParEch(avant);
    scope.zoom = apres;
    scope.position = std::max(0, Round32(ech - x / PixelsParEch(apres)));
    return true;
}

bool GainScope(TScope& scope, int crans) {
    const double avant = std::clamp(scope.gain, TScope::kGainMin, TScope::kGainMax);
    const double apres = std::clamp(std::ldexp(avant, std::clamp(crans, -16, 16)), TScope::kGainMin, TScope::kGainMax);
    if (apres == scope.gain) return false;
    scope.gain = apres;
    return true;
}

void VueNormaleScope(TScope& scope) {
    scope.gain = 1;
    scope.zoom = 1;
}

DessinScope DessinerTamponBrut(const std::int16_t* samples, std::int32_t count, std::int32_t largeur,
                               std::int32_t hauteur) {
    DessinScope d;
    const std::int32_t m = std::min(count, largeur);
    if (m <= 0 || hauteur <= 0 || samples == nullptr) return d;
    auto y = [&](std::int32_t i) { return Round32((samples[i] + 32767.0L) * hauteur / 65535.0L); };
    PolyligneScope courbe{Couleur::Vert, {{0, y(0)}}};
    courbe.points.reserve(static_cast<std::size_t>(m) + 1);
    for (std::int32_t i = 0; i < m; ++i)
        courbe.points.push_back({Round32(static_cast<long double>(largeur) * i / m), y(i)});
    d.courbes.push_back(std::move(courbe));
    return d;
}

}  // namespace sondalis

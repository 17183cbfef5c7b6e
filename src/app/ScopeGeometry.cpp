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

// Keeps a computed ordinate within what a painter handles comfortably; the
// values that come out of a real slot are far inside these bounds.
std::int32_t BornerPixel(std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, -1000000, 1000000)); }

long double MsParEch(std::int32_t rate) { return rate > 0 ? 1000.0L / rate : 0.0L; }

// Pixel of time t (ms) for a view starting at sample position.
std::int32_t PixelTemps(std::int32_t position, long double t, std::int32_t rate) {
    if (rate <= 0) return 0;
    const long double x = (t - position * MsParEch(rate)) * rate * kPixelsParEch / 1000.0L;
    return BornerPixel(RoundHalfEven(std::clamp(x, -1.0e9L, 1.0e9L)));
}

}  // namespace

long double TempsPixel(std::int32_t position, std::int32_t x, std::int32_t rate) {
    const long double ms = MsParEch(rate);
    return position * ms + x * ms / kPixelsParEch;
}

DessinScope DessinerScope(TScope& scope, const TTrame& slot, std::int32_t rate, bool hiddenMode,
                          bool traceEnEchantillons) {
    DessinScope d;
    const std::int32_t W = scope.largeur;
    const std::int32_t H = scope.hauteur;
    if (W <= 0 || H <= 0) return d;
    const std::int32_t mid = H / 2;
    const std::int32_t m = Round32(W / static_cast<long double>(kPixelsParEch));

    // The view never reads past the last sample of a slot.
    if (scope.position + m >= kEchMax) scope.position = Round32(kEchMax - W / static_cast<long double>(kPixelsParEch));
    const std::int32_t position = scope.position;

    // Levels of +100 % and -100 % correlation.
    d.traits.push_back({{0, mid - 100}, {W, mid - 100}, Couleur::Blanc});
    d.traits.push_back({{0, mid + 100}, {W, mid + 100}, Couleur::Blanc});

    // One tick a millisecond; the first one is always drawn.
    long double t = static_cast<long double>(RoundHalfEven(TempsPixel(position, 0, rate)));
    const long double tFin = TempsPixel(position, W, rate);
    for (std::int32_t n = 0; n < kMaxGraduations; ++n) {
        const std::int32_t x = PixelTemps(position, t, rate);
        d.traits.push_back({{x, 0}, {x, 5}, Couleur::Blanc});
        d.textes.push_back({x, 10, Format("%f", {t}), Couleur::Blanc});
        t += 1.0L;
        if (t > tFin) break;
    }

    // Samples and correlation trace as 5-pixel steps.
    PolyligneScope echantillons{Couleur::Vert, {{0, mid}}};
    PolyligneScope trace{Couleur::Rouge, {{0, mid}}};
    if (position >= 0) {
        std::int32_t yE = mid, yT = mid;
        for (std::int32_t i = 0; i <= m; ++i) {
            const std::int32_t idx = position + i;
            if (idx > kEchMax) break;
            const std::int32_t x = kPixelsParEch * i;
            echantillons.points.push_back({x, yE});
            yE = mid + (-static_cast<std::int32_t>(slot.Echantillons[static_cast<std::size_t>(idx)])) / 300;
            echantillons.points.push_back({x, yE});
            trace.points.push_back({x, yT});
            const std::int32_t v = slot.Trace[static_cast<std::size_t>(idx)];
            yT = BornerPixel(traceEnEchantillons ? mid + (-static_cast<std::int64_t>(v)) / 300 : static_cast<std::int64_t>(mid) - v);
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
        const std::int32_t x = BornerPixel((static_cast<std::int64_t>(mq.position) - position) * kPixelsParEch);
        d.traits.push_back({{x, mid}, {x, mid + 5}, Couleur::Rouge});
        if (mq.caractere != 0) d.textes.push_back({x, mid + 5, std::string(1, mq.caractere), Couleur::Blanc});
        soft.points.push_back({x, yS});
        const long double s = std::isfinite(mq.soft) ? mq.soft / 3000.0L : 0.0L;
        yS = BornerPixel(mid - RoundHalfEven(std::clamp(s, -1.0e6L, 1.0e6L)));
        soft.points.push_back({x, yS});
    }
    d.courbes.push_back(std::move(soft));

    if (hiddenMode) {
        const std::int32_t nbOctets = std::clamp(slot.NbOctets, 0, kOctetsMax);
        for (std::int32_t j = 0; j < nbOctets; ++j) {
            const std::uint8_t octet = slot.Octets[static_cast<std::size_t>(j)];
            const std::int32_t x =
                BornerPixel((static_cast<std::int64_t>(slot.PosOctets[static_cast<std::size_t>(j)]) - position) * kPixelsParEch);
            d.textes.push_back({x, mid + 20, HexDump({&octet, 1}), Couleur::Blanc});
        }
    }
    return d;
}

std::string LectureSouris(const TScope& scope, std::int32_t x, std::int32_t rate) {
    return Format("%d T=%4.6fms", {RoundHalfEven(scope.position + x / static_cast<long double>(kPixelsParEch)),
                                   TempsPixel(scope.position, x, rate) - 1.0L});
}

void GlisserScope(TScope& scope, std::int32_t xEnfonce, std::int32_t xRelache) {
    scope.position += Round32((static_cast<long double>(xEnfonce) - xRelache) / kPixelsParEch);
    if (scope.position < 0) scope.position = 0;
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

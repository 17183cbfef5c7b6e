// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/CanalSim.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "util/Rounding.h"

namespace sondalis {

namespace {
constexpr long double kPi = 3.141592653589793238462643383279502884L;
constexpr long double kRayonTerre = 6371000.0L;  // m, spherical earth
}  // namespace

// Returns the first out-of-range message, or an empty string when every field passes. The checks
// are written as negations, so a NaN field fails them too.
std::string Canal::Verifier() const {
    if (rate < 8000 || rate > 192000) return "sample rate out of range (8000..192000 Hz)";
    if (!(amplitude > 0 && amplitude <= 32767)) return "amplitude out of range (1..32767)";
    if (snrDb && !(*snrDb >= -30 && *snrDb <= 100)) return "SNR out of range (-30..100 dB)";
    if (!(std::fabs(decalage) <= 32767)) return "DC offset out of range (-32767..32767)";
    if (!(passeHaut >= 0 && passeHaut <= 1000)) return "high-pass cutoff out of range (0 = off, else up to 1000 Hz)";
    // The upper bound keeps the cutoff below half the sample rate, where the tangent in the
    // constructor grows without limit. At 48000 Hz the bound is 21600 Hz.
    if (!(passeBas == 0 || (passeBas >= 100 && passeBas < 0.45 * rate)))
        return "low-pass cutoff out of range (0 = off, else 100 Hz .. 0.45 x sample rate)";
    return {};
}

// Throws invalid_argument with Verifier's message. The noise deviation is amplitude / 10^(SNR/20):
// an amplitude of 10000 at 20 dB gives sigma 1000.
CanalSim::CanalSim(const Canal& canal) : canal_(canal), alea_(canal.graine) {
    if (const std::string e = canal.Verifier(); !e.empty()) throw std::invalid_argument(e);
    if (canal.snrDb) sigma_ = canal.amplitude / std::pow(10.0, *canal.snrDb / 20);
    // The high-pass coefficient is 1/(1 + 2π·fc/rate): for fc = 10 Hz at 48000 Hz it is about
    // 0.99869.
    if (canal.passeHaut > 0) kHaut_ = 1 / (1 + 2 * 3.14159265358979323846 * canal.passeHaut / canal.rate);
    if (canal.passeBas > 0) {
        // Bilinear transform with the cutoff prewarped: the response is exactly
        // -3 dB at the cutoff and 1 at DC whatever the shape.
        const double K = std::tan(3.14159265358979323846 * canal.passeBas / canal.rate);
        // A 2nd-order section of the analog prototype 1 / (s² + d·s + 1).
        auto section = [K](double d) {
            Biquad q;
            const double norm = 1 / (1 + d * K + K * K);
            // Setting b1 = 2·b0 and b2 = b0 makes the numerator b0(1 + z⁻¹)², a double zero at
            // half the sample rate.
            q.b0 = K * K * norm;
            q.b1 = 2 * q.b0;
            q.b2 = q.b0;
            q.a1 = 2 * (K * K - 1) * norm;
            q.a2 = (1 - d * K + K * K) * norm;
            return q;
        };
        switch (canal.forme) {
            case FormePasseBas::Butter2:
                // A damping of √2 (about 1.414) gives the maximally flat second-order shape.
                sections_[0] = section(std::sqrt(2.0));
                nbSections_ = 1;
                break;
            case FormePasseBas::Butter4:
                // Poles of the 4th-order Butterworth: damping 2·cos(pi/8) and 2·cos(3pi/8).
                sections_[0] = section(2 * std::cos(3.14159265358979323846 / 8));
                sections_[1] = section(2 * std::cos(3 * 3.14159265358979323846 / 8));
                nbSections_ = 2;
                break;
            case FormePasseBas::RC: {
                // 1 / (s + 1): one real pole.
                Biquad q;
                // With K = 0.3249, b0 ≈ 0.245 and a1 ≈ -0.510. The equal b0 and b1 put a single
                // zero at half the sample rate.
                q.b0 = K / (1 + K);
                q.b1 = q.b0;
                q.a1 = (K - 1) / (K + 1);
                sections_[0] = q;
                nbSections_ = 1;
                break;
            }
        }
    }
}

double CanalSim::Filtrer(double x) {
    // The sections run in sequence, and each one's output is the next one's input.
    for (int i = 0; i < nbSections_; ++i) x = sections_[static_cast<std::size_t>(i)].Pas(x);
    return x;
}

// Converts Eb/N0 to the SNR over the band up to half the sample rate. At 9600 bauds and 48000 Hz
// the ratio is 0.4 (about -3.98 dB), so with power 1, 10 dB gives 6.02 dB. EbN0DepuisSnr undoes it
// exactly.
double SnrDepuisEbN0(double ebN0Db, double bauds, double rate, double puissance) {
    return ebN0Db + 10 * std::log10(bauds / (rate / 2)) - 10 * std::log10(puissance);
}

double EbN0DepuisSnr(double snrDb, double bauds, double rate, double puissance) {
    return snrDb - 10 * std::log10(bauds / (rate / 2)) + 10 * std::log10(puissance);
}

// Accepts "none", a bare number (Butter2, where 0 means off) or "shape:number". The outputs are
// written only on success.
bool LirePasseBas(std::string_view texte, FormePasseBas& forme, double& coupure) {
    if (texte == "none") {
        forme = FormePasseBas::Butter2;
        coupure = 0;
        return true;
    }
    FormePasseBas f = FormePasseBas::Butter2;
    std::string_view nombre = texte;
    if (const std::size_t p = texte.find(':'); p != std::string_view::npos) {
        const std::string_view nom = texte.substr(0, p);
        if (nom == "butter2") f = FormePasseBas::Butter2;
        else if (nom == "butter4") f = FormePasseBas::Butter4;
        else if (nom == "rc") f = FormePasseBas::RC;
        else return false;
        nombre = texte.substr(p + 1);
    }
    double v = 0;
    const auto r = std::from_chars(nombre.data(), nombre.data() + nombre.size(), v);
    // The number must fill the whole remaining text. The finiteness test is needed because
    // from_chars accepts "inf" and "nan".
    if (r.ec != std::errc() || r.ptr != nombre.data() + nombre.size() || !std::isfinite(v) || v < 0) return false;
    // A shape needs a cutoff: "rc:0" is not a way of saying none.
    if (nombre.size() != texte.size() && !(v > 0)) return false;
    forme = f;
    coupure = v;
    return true;
}

// Produces the inverse of LirePasseBas. to_chars writes the shortest text that reads back as the
// same double, so Butter4 at 3000 gives "butter4:3000". A cutoff of zero, below zero or NaN gives
// "none".
std::string TextePasseBas(FormePasseBas forme, double coupure) {
    if (!(coupure > 0)) return "none";
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, coupure);
    const char* nom = forme == FormePasseBas::Butter4 ? "butter4:" : forme == FormePasseBas::RC ? "rc:" : "butter2:";
    return nom + std::string(buf, r.ptr);
}

// Each pair of uniforms yields two independent normals. The second is kept and returned on the
// next call, so alea_ is drawn only on every other call.
double CanalSim::Bruit() {
    if (bruitEnAttente_) {
        const double v = *bruitEnAttente_;
        bruitEnAttente_.reset();
        return v;
    }
    // Box-Muller on 53-bit uniforms of the standard 64-bit Mersenne twister: one sequence per seed.
    const double u1 = static_cast<double>(alea_() >> 11) * 0x1.0p-53;
    const double u2 = static_cast<double>(alea_() >> 11) * 0x1.0p-53;
    const double r = std::sqrt(-2 * std::log(1 - u1));
    const double a = 2 * 3.14159265358979323846 * u2;
    bruitEnAttente_ = r * std::sin(a);
    return r * std::cos(a);
}

std::int16_t CanalSim::Sortie(double niveau) {
    // The processing order is: scale, add noise, low-pass, invert, add offset, high-pass. Since
    // the offset is added before the high-pass, the high-pass removes it over time.
    double x = canal_.amplitude * niveau;
    if (sigma_ > 0) x += sigma_ * Bruit();
    x = Filtrer(x);
    if (canal_.inverse) x = -x;
    // A receiver tuned off the carrier adds a constant to its output.
    x += canal_.decalage;
    if (canal_.passeHaut > 0) {
        // One pole: y[n] = k (y[n-1] + x[n] - x[n-1]).
        sortieHaut_ = kHaut_ * (sortieHaut_ + x - entreeHaut_);
        // The filter state is kept between calls, so each output depends on every earlier sample.
        entreeHaut_ = x;
        x = sortieHaut_;
    }
    // Values out of range are clamped: 40000 becomes 32767.
    return static_cast<std::int16_t>(std::clamp(std::nearbyint(x), -32768.0, 32767.0));
}

// Returns the first failing check's message, or an empty string. quoi names the count in the
// message. At 48000 Hz, fin may reach about 20833 s.
std::string VerifierCalendrier(int nbTrames, double delai, const std::optional<double>& duree, double fin,
                               std::int32_t rate, const char* quoi) {
    if (nbTrames < 0 || nbTrames > 100000) return std::string("number of ") + quoi + " out of range (0..100000)";
    if (!(delai >= 0 && delai <= 3600)) return "start delay out of range (0..3600 s)";
    if (duree && !(*duree > 0)) return "duration out of range";
    if (fin * rate > 1e9) return "signal too long for one WAV file (at most 1e9 samples)";
    return {};
}

// Wraps the value into [0, semaine) even when it is negative: -1 with 604800 gives 604799.
std::int64_t DansLaSemaineSim(std::int64_t v, std::int64_t semaine) { return (v % semaine + semaine) % semaine; }

// Folds the longitude into (-180, 180]: 190 gives -170, and -180 gives 180.
long double LonSimSignee(long double lon) {
    long double l = std::fmod(lon, 360.0L);
    if (l <= -180) l += 360;
    if (l > 180) l -= 360;
    return l;
}

// Moves the position vNord·s metres north and vEst·s metres east on a sphere, at about 8.99e-6
// degrees per metre. Near a pole the longitude is left unchanged rather than divided by a cosine
// near zero. For example, 1000 m east at 45° moves the longitude about 0.0127°.
void DeriveSim(long double& lat, long double& lon, long double vNord, long double vEst, long double s) {
    const long double degParM = 180.0L / (kPi * kRayonTerre);
    const long double lat0 = lat;
    lat = std::clamp(lat0 + vNord * s * degParM, -90.0L, 90.0L);
    const long double cosLat = std::cos((lat0 + lat) / 2 * kPi / 180);
    if (cosLat > 1e-9L) lon = LonSimSignee(lon + vEst * s * degParM / cosLat);
}

void AjouterFixeSim(std::string& s, long double v, int decimales) {
    char buf[64];
    // A value that would round to zero is set to zero, so -0.0004 with 3 decimals prints "0.000"
    // rather than a negative zero.
    if (std::fabs(v) < 0.5L * std::pow(10.0L, -decimales)) v = 0;
    const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v), std::chars_format::fixed, decimales);
    s.append(buf, r.ptr);
}

long double CapSim(long double vNord, long double vEst) {
    // Gives the heading clockwise from north in [0, 360): due west is -90 from atan2, becoming
    // 270. Zero speed gives 0.
    long double cap = std::atan2(vEst, vNord) * 180 / kPi;
    if (cap < 0) cap += 360;
    return cap;
}

void AjouterHeureJsonSim(std::string& j, std::int64_t secondesSemaine) {
    const std::int64_t s = secondesSemaine;
    // Splits the seconds of the week: 100000 gives day 1, hour 3, minute 46, second 40. The
    // leading comma continues an open JSON object.
    j += ",\"day\":" + std::to_string(s / 86400) + ",\"hour\":" + std::to_string(s % 86400 / 3600) +
         ",\"minute\":" + std::to_string(s % 3600 / 60) + ",\"second\":" + std::to_string(s % 60);
}

void RefuserSim(const std::string& what) { throw std::invalid_argument(what); }

// Writes the low bytes of v, most significant first: 0x1234 on 2 bytes gives 12 34, and -1 gives
// FF FF.
void EcrireBESim(std::span<std::uint8_t> b, int pos, int octets, std::int64_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < octets; ++i)
        b[static_cast<std::size_t>(pos + i)] = static_cast<std::uint8_t>(u >> (8 * (octets - 1 - i)));
}

// Writes the low bytes of v, least significant first: 0x1234 on 2 bytes gives 34 12.
void EcrireLESim(std::span<std::uint8_t> b, int pos, int octets, std::int64_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < octets; ++i) b[static_cast<std::size_t>(pos + i)] = static_cast<std::uint8_t>(u >> (8 * i));
}

std::int64_t CompteSim(long double compte, std::int64_t lo, std::int64_t hi, const char* champ) {
    // Values up to half a unit past either bound are accepted because they round into range. With
    // hi = 255, 255.5 rounds to even 256 and is then clamped to 255, while 255.6 is refused.
    if (!std::isfinite(compte) || compte < lo - 0.5L || compte > hi + 0.5L) RefuserSim(std::string(champ) + " out of range");
    return std::clamp<std::int64_t>(RoundHalfEven(compte), lo, hi);
}

}  // namespace sondalis

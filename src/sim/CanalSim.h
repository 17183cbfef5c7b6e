// SPDX-License-Identifier: GPL-3.0-or-later
// What the family simulators share: the receiver's channel (noise, low-pass,
// polarity, 16-bit output), the flight model (constant velocities over a
// spherical earth), the checked conversion of a value into a field's count,
// and the JSON rendering of the time and the flight.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sondalis {

// Shape of the receiver's low-pass after the discriminator.
enum class FormePasseBas : std::uint8_t {
    Butter2,  // 2nd-order Butterworth
    Butter4,  // 4th-order Butterworth (two 2nd-order sections)
    RC,       // one pole, as the RC at a discriminator's output
};

// The receiver between the transmitter and the WAV file.
struct Canal {
    std::int32_t rate = 44100;        // samples per second
    double amplitude = 8000;          // full signal level, sample units
    bool inverse = false;             // discriminator of opposite sign
    std::optional<double> snrDb;      // none: no noise
    double passeBas = 7500;           // low-pass cutoff, Hz; 0: none (the ideal square signal)
    std::uint64_t graine = 1;         // noise seed
    double decalage = 0;              // DC offset of the discriminator output, sample units
    FormePasseBas forme = FormePasseBas::Butter2;
    double passeHaut = 0;             // AC coupling of the sound input (one-pole high-pass), Hz; 0: none

    // Empty when usable, else what is wrong.
    std::string Verifier() const;
};

// Noise given per bit: the whole-band SNR (signal power over the white noise
// power in 0..rate/2) that puts Eb/N0 at ebN0Db for a signal of bauds bit/s.
//
// With S the signal power and sigma² the noise power of one sample, the noise
// is white over 0..fs/2, so its one-sided density is N0 = sigma² / (fs/2); one
// bit carries Eb = S / Rb. Hence Eb/N0 = (S / sigma²) · (fs/2) / Rb, or in dB
//
//     SNR = Eb/N0 + 10·log10(Rb / (fs/2)).
//
// The channel's SNR counts the signal power as amplitude²: right for the
// square signals (M10, M20, M12). A sine (the iMet tones) carries amplitude²/2,
// so its Eb is half: puissance is the signal power in units of amplitude²,
// and the SNR rises by -10·log10(puissance) for the same Eb/N0.
double SnrDepuisEbN0(double ebN0Db, double bauds, double rate, double puissance = 1);
double EbN0DepuisSnr(double snrDb, double bauds, double rate, double puissance = 1);

// Reads a low-pass description: "none" (also "0"), "butter2:HZ", "butter4:HZ",
// "rc:HZ", or a bare cutoff in Hz (2nd-order Butterworth, 0 = none). False
// when the text is none of these; the range is the channel's to check.
bool LirePasseBas(std::string_view texte, FormePasseBas& forme, double& coupure);
// The description back: "none", "butter2:7500", ...
std::string TextePasseBas(FormePasseBas forme, double coupure);

// Turns transmitter levels (-1..1) into samples: White Gaussian noise of power
// amplitude² / 10^(snr/10) over the whole band 0..rate/2 is added to
// amplitude × level, both go through the receiver's low-pass (by default a
// 2nd-order Butterworth), the sign is flipped when inverted, the DC offset is
// added, the sound input's AC coupling (when set) takes the slow part off, and
// the result is rounded and clipped to 16 bits. Same seed, same samples.
class CanalSim {
public:
    explicit CanalSim(const Canal& canal);
    std::int16_t Sortie(double niveau);

    // The low-pass alone, sample by sample (for the tests of its response).
    double Filtrer(double x);

private:
    double Bruit();

    // One 2nd-order section, transposed direct form II.
    struct Biquad {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;
        double Pas(double x) {
            const double y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }
    };

    Canal canal_;
    double sigma_ = 0;
    std::mt19937_64 alea_;
    std::optional<double> bruitEnAttente_;
    int nbSections_ = 0;
    std::array<Biquad, 2> sections_{};
    double kHaut_ = 1, entreeHaut_ = 0, sortieHaut_ = 0;  // the AC coupling's pole and state
};

// The checks every simulator makes of its schedule: how many frames (or
// packets, as quoi says), the start delay, and the file length fin in seconds.
// Empty when usable, else what is wrong.
std::string VerifierCalendrier(int nbTrames, double delai, const std::optional<double>& duree, double fin,
                               std::int32_t rate, const char* quoi);

inline constexpr std::int64_t kSecondesSemaineSim = 7LL * 86400;  // a GPS week

// Every family's telemetry carries the flight in the same fields: lat, lon
// (degrees, north and east positive), alt (m), vEst, vNord, vMontee (m/s, up
// positive), all long double.

// The telemetry moved by s seconds of its own velocities: position over a
// spherical earth, altitude by the vertical speed.
template <typename Telemetrie>
void AvancerVolSim(Telemetrie& t, long double s);

// v brought into [0, semaine): a time of the GPS week after a wrap either way.
std::int64_t DansLaSemaineSim(std::int64_t v, std::int64_t semaine);

// Longitude into (-180, 180].
long double LonSimSignee(long double lon);

// Latitude and longitude after s seconds of northward and eastward drift (m/s).
void DeriveSim(long double& lat, long double& lon, long double vNord, long double vEst, long double s);

// Appends a fixed-point number with the given decimals ("-0.000" shows as "0.000").
void AjouterFixeSim(std::string& s, long double v, int decimales);

// Heading in degrees clockwise from north of a velocity, in [0, 360).
long double CapSim(long double vNord, long double vEst);

// Appends ,"day":d,"hour":h,"minute":m,"second":s for a time in seconds of the GPS week.
void AjouterHeureJsonSim(std::string& j, std::int64_t secondesSemaine);
// Appends ,"lat":..,"lon":..,"alt":..,"speed":..,"heading":..,"climb":.. (longitude
// in (-180, 180], speed and heading of the horizontal velocity).
template <typename Telemetrie>
void AjouterVolJsonSim(std::string& j, const Telemetrie& t);

// A value that a frame field cannot carry: throws std::invalid_argument(what).
[[noreturn]] void RefuserSim(const std::string& what);

// The nearest whole count (halves to even) of a value already in field units,
// refused ("<champ> out of range") when it leaves [lo, hi] by half a count or more.
std::int64_t CompteSim(long double compte, std::int64_t lo, std::int64_t hi, const char* champ);

// The low `octets` bytes of v at b[pos..], most significant first (BE) or
// least significant first (LE).
void EcrireBESim(std::span<std::uint8_t> b, int pos, int octets, std::int64_t v);
void EcrireLESim(std::span<std::uint8_t> b, int pos, int octets, std::int64_t v);

// Bursts of symbols sent one every `periode` seconds from `delai`, at `debit`
// symbols a second, `nbSymboles` to a burst, for `nbSalves` bursts; the line
// rests at `repos` outside the bursts.
struct SalvesSim {
    double rate = 44100;      // samples per second
    double delai = 0;         // s before the first burst
    double periode = 1;       // s between burst starts
    double debit = 0;         // symbols per second
    double nbSalves = 0;
    double nbSymboles = 0;
    double repos = 0;         // level outside the bursts
};

// The mean level over sample n's interval (1/rate around n/rate): each symbol
// weighs by the part of the interval it covers. niveau(k, j) is the level of
// symbol j of burst k, for a j that may lie just before or after the burst.
template <typename Niveau>
double NiveauMoyenSim(const SalvesSim& s, std::int64_t n, Niveau&& niveau) {
    const double t1 = (static_cast<double>(n) + 0.5) / s.rate;
    const double k = std::floor((t1 - s.delai) / s.periode);
    if (k < 0 || k >= s.nbSalves) return s.repos;
    const double tk = s.delai + k * s.periode;
    const double c0 = ((static_cast<double>(n) - 0.5) / s.rate - tk) * s.debit;
    const double c1 = (t1 - tk) * s.debit;
    if (c1 <= 0 || c0 >= s.nbSymboles) return s.repos;
    double somme = 0;
    for (double j = std::floor(c0); j < c1; ++j)
        somme += niveau(static_cast<int>(k), static_cast<std::int64_t>(j)) * (std::min(c1, j + 1) - std::max(c0, j));
    return somme / (c1 - c0);
}

// Checks the signal, then builds its frames for a flight, one a second
// (construire(k) gives frame k): the signal's own refusal comes before any frame's.
template <typename Signal, typename Construire>
auto TramesVerifieesSim(const Signal& signal, Construire&& construire) {
    if (const std::string e = signal.Verifier(); !e.empty()) RefuserSim(e);
    std::vector<decltype(construire(0))> trames;
    for (int k = 0; k < signal.nbTrames; ++k) trames.push_back(construire(k));
    return trames;
}

// ---------------------------------------------------------------- templates

template <typename Telemetrie>
void AvancerVolSim(Telemetrie& t, long double s) {
    DeriveSim(t.lat, t.lon, t.vNord, t.vEst, s);
    t.alt += t.vMontee * s;
}

template <typename Telemetrie>
void AjouterVolJsonSim(std::string& j, const Telemetrie& t) {
    j += ",\"lat\":";
    AjouterFixeSim(j, t.lat, 7);
    j += ",\"lon\":";
    AjouterFixeSim(j, LonSimSignee(t.lon), 7);
    j += ",\"alt\":";
    AjouterFixeSim(j, t.alt, 3);
    j += ",\"speed\":";
    AjouterFixeSim(j, std::sqrt(t.vEst * t.vEst + t.vNord * t.vNord), 3);
    j += ",\"heading\":";
    AjouterFixeSim(j, CapSim(t.vNord, t.vEst), 2);
    j += ",\"climb\":";
    AjouterFixeSim(j, t.vMontee, 3);
}

}  // namespace sondalis

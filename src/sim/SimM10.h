// SPDX-License-Identifier: GPL-3.0-or-later
// Transmitter model of the M10 family: the frames an M10, M2k2 or M10G sonde
// sends for a given flight, and the receiver's discriminator output for them as
// 16-bit samples, so that the station can be proven on signals of known content.
//
// Frame (length byte, then LgTrame = 100 bytes), M10 and M2k2:
//  0    1    2     4-5 6-7 8-9  10-13  14-17 18-21 22-25 26     30   50-55  62-64  69-70 72-73 89-91 93-97  98  99-100
//  len  type 0x20  vE  vN  vUp  GPS ms lat   lon   alt   vscale sats humid  temp   batt  Tup   TpHu  serial num checksum
// M10G keeps bytes 50..100 and carries the GPS block two bytes earlier than an M12:
//  3    5-8  9-12  13-16  17-18 19-20 21-22 23-26
//  sats lat  lon   alt cm vE    vN    vUp   GPS ms      (velocities in cm/s, angles in 1e-6 degree)
//
// Signal: each frame is a burst of chips, two per bit, at ±amplitude:
//   preamble  "1100" repeated (a falling crossing every two bits), ~100 bits
//   sync      0xCCCCA64C, 32 chips, most significant first, then one chip '1'
//   data      101 bytes, most significant bit first, differential Manchester:
//             a 1 repeats the previous two-chip symbol, a 0 inverts it; the
//             symbol before the first bit is "01"
// one burst a second, unmodulated carrier (0) between bursts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <span>
#include <vector>

#include "sim/CanalSim.h"

namespace sondalis {

inline constexpr int kLgTrameSim = 100;                   // bytes after the length byte
inline constexpr int kOctetsTrameSim = kLgTrameSim + 1;   // 101
using TrameM10 = std::array<std::uint8_t, kOctetsTrameSim>;

// Frame type byte.
enum class TypeM10 : std::uint8_t { M10 = 0x9F, M2k2 = 0x8F, M10G = 0xAF };
const char* NomTypeM10(TypeM10 type);  // "M10", "M2k2", "M10G"

// What one frame carries.
struct TelemetrieM10 {
    long double lat = 48.8;          // degrees, north positive
    long double lon = 2.3;           // degrees, east positive
    long double alt = 1000;          // m above the ellipsoid, as the GPS gives it
    long double vEst = 3;            // m/s
    long double vNord = -2;          // m/s
    long double vMontee = 5;         // m/s, up positive
    std::int64_t gpsMs = 129600000;  // ms of the GPS week (day 1, 12:00:00)
    int sats = 8;
    std::array<std::uint8_t, 5> numSer{0x01, 0x23, 0x45, 0x67, 0x89};  // bytes 93..97
    long double pile = 5.5;          // battery, V
    // Sensor channels as the sonde sends them (raw counts).
    std::uint32_t humid = 625244;    // 24-bit humidity count (625244: 50 %)
    std::uint8_t echelle = 0;        // temperature range code, 0..2
    std::uint16_t temp = 1500;       // 12-bit temperature value (range 0: 17.35 degC)
    std::uint16_t tup = 2837;        // Tup count (about 15 degC)
    std::uint32_t tphu = 893;        // 24-bit TpHu count (893: 0)
    std::uint8_t compteur = 0;       // frame counter, byte 98 (low 7 bits shown)
};

// A flight: the first frame's telemetry, then constant velocities; one frame a second.
struct PisteM10 {
    TelemetrieM10 depart;
    // Telemetry of frame k: position moved by k seconds of the velocities over a
    // spherical earth, GPS time + k s (wrapping at the end of the week), counter k.
    TelemetrieM10 Trame(int k) const;
};

// The 101 bytes of one frame: length byte 100, type, 0x20, the fields, the
// checksum over bytes 0..98 at 99..100 (most significant first). Throws
// std::invalid_argument for a value its field cannot carry.
TrameM10 ConstruireTrameM10(TypeM10 type, const TelemetrieM10& t);

// The serial number bytes as 10 upper-case hexadecimal digits, "0123456789".
std::string SerieHexM10(const std::array<std::uint8_t, 5>& numSer);

// One JSON object (no line end) with the values a decoder should find in frame k:
// {"frame":k,"type":"M10","serial":"0123456789","day":1,...,"lat":48.8000000,...}
std::string LigneJsonTrameM10(int k, TypeM10 type, const TelemetrieM10& t);

// Chips of one burst, +1 / -1: preamble, sync, the extra chip, data.
std::vector<std::int8_t> ChipsTrameM10(const TrameM10& trame, int bitsPreambule);
// The same into c, which keeps its capacity.
// Any number of bytes (the M20 sends 70 or 68 the same way).
void EcrireChipsTrameM10(std::span<const std::uint8_t> trame, int bitsPreambule, std::vector<std::int8_t>& c);

struct SignalM10 {
    std::int32_t rate = 44100;            // samples per second
    long double bauds = 4807.5L;          // nominal bit rate
    long double decalagePpm = 0;          // bit rate offset of the transmitter, ppm
    double amplitude = 8000;              // chip level, sample units
    bool inverse = false;                 // discriminator of opposite sign
    std::optional<double> snrDb;          // none: no noise
    double passeBas = 7500;               // receiver low-pass cutoff, Hz; 0: none
    std::uint64_t graine = 1;             // noise seed
    double decalage = 0;                  // DC offset of the receiver's output, sample units
    FormePasseBas formePasseBas = FormePasseBas::Butter2;  // receiver low-pass shape
    double passeHaut = 0;                 // AC coupling of the sound input, Hz; 0: none
    int nbTrames = 10;
    double delai = 0.2;                   // s of carrier before the first burst
    std::optional<double> duree;          // s of file; none: delai + nbTrames seconds
    int bitsPreambule = 100;
    TypeM10 type = TypeM10::M10;

    // Empty when usable, else what is wrong.
    std::string Verifier() const;
};

// The receiver's channel of a signal that was checked first, so that the
// signal's own refusal is the one reported (std::invalid_argument).
Canal CanalDe(const SignalM10& s);

// The receiver's discriminator output for a flight, produced block by block.
//
// Sample n stands for the interval of 1/rate around n/rate and takes the mean
// chip level over it (so a sample at a chip edge lies in between). White
// Gaussian noise of power amplitude² / 10^(snr/10) over the whole band
// 0..rate/2 is added to that, then both go through the receiver's low-pass
// (2nd-order Butterworth unless told otherwise), then the sign is flipped when inverted, and the
// result is rounded and clipped to 16 bits. Same seed, same samples.
class ModulateurM10 {
public:
    // Throws std::invalid_argument when the signal description is not usable.
    ModulateurM10(const SignalM10& signal, const PisteM10& piste);

    std::int64_t NbEchantillons() const { return total_; }
    // Bursts that fit in the file (at most signal.nbTrames).
    int NbTrames() const { return nbTrames_; }
    const TrameM10& Trame(int k) const { return trames_[static_cast<std::size_t>(k)]; }
    // Sample at which burst k starts (its first preamble chip).
    double DebutTrame(int k) const;
    // Length of one burst in seconds.
    double DureeTrame() const { return nbChips_ / debitChips_; }

    // Writes up to count next samples; returns how many (0 at the end).
    std::int32_t Generer(std::int16_t* out, std::int32_t count);

    static constexpr double kPeriodeTrame = 1.0;  // s between burst starts

private:
    double Niveau(std::int64_t n);

    SignalM10 signal_;
    std::vector<TrameM10> trames_;
    std::vector<std::int8_t> chips_;  // chips of burst trameChips_
    int trameChips_ = -1;
    std::int32_t nbChips_ = 0;        // chips per burst
    int nbTrames_ = 0;
    double debitChips_ = 0;           // chips per second
    std::int64_t total_ = 0;
    std::int64_t suivant_ = 0;
    SalvesSim salves_;                // the bursts of chips, carrier (0) between
    CanalSim canal_;  // noise, receiver low-pass, polarity, 16-bit samples
};

}  // namespace sondalis

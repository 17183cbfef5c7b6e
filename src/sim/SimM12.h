// SPDX-License-Identifier: GPL-3.0-or-later
// Transmitter model of the M12 family: the frames an M12 sonde sends for a
// given flight, and the receiver's output for them as 16-bit samples.
//
// Frame (47 bytes from the 0x01 byte; multi-byte values big-endian):
//   0    1     3-6           7-10          11-14   15-16 17-18 19-20  21-24   25-44  45-46
//   01   sats  lat 1e-6 deg  lon 1e-6 deg  alt cm  vE    vN    vUp    GPS ms  zero   CRC-16/MODBUS
// velocities in cm/s. The CRC covers three 0xAA bytes, the 0x01 and the 44
// payload bytes, and is sent high byte first.
//
// Signal: asynchronous serial straight on the audio, +level for 1, -level
// for 0. Each byte is a start bit (0), 8 data bits least significant first
// and a stop bit (1), bytes back to back; a frame is nbSync 0xAA bytes and
// the 47 frame bytes, one frame a second, the line idle (1) in between.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/CanalSim.h"

namespace sondalis {

inline constexpr int kOctetsTrameM12 = 47;
using TrameM12 = std::array<std::uint8_t, kOctetsTrameM12>;

// What one frame carries.
struct TelemetrieM12 {
    long double lat = 48.8;          // degrees, north positive
    long double lon = 2.3;           // degrees, east positive
    long double alt = 1000;          // m
    long double vEst = 3;            // m/s
    long double vNord = -2;          // m/s
    long double vMontee = 5;         // m/s, up positive
    std::int64_t gpsMs = 129600000;  // ms of the GPS week (day 1, 12:00:00)
    int sats = 8;
};

// A flight: the first frame's telemetry, then constant velocities; one frame a second.
struct PisteM12 {
    TelemetrieM12 depart;
    // Frame k: position moved by k seconds of the velocities, GPS time + k s
    // (wrapping at the end of the week).
    TelemetrieM12 Trame(int k) const;
};

// The 47 bytes of one frame, CRC included. Throws std::invalid_argument for a
// value its field cannot carry.
TrameM12 ConstruireTrameM12(const TelemetrieM12& t);
// Writes the CRC of bytes 0..44 into bytes 45..46 (after a test changed the frame).
void SignerTrameM12(TrameM12& trame);
// The GPS block of the M12 layout with its first byte at b[pos]: sats at +0,
// lat +2, lon +6, alt +10, vE +14, vN +16, vUp +18, GPS ms +20 (an M10G frame
// carries the same block). Throws std::invalid_argument as ConstruireTrameM12.
void EcrireBlocGpsM12(std::span<std::uint8_t> b, int pos, const TelemetrieM12& t);

// One JSON object (no line end) with the values frame k carries:
// {"frame":k,"type":"M12","day":1,"hour":12,...,"lat":48.8000000,...,"sats":8}
std::string LigneJsonTrameM12(int k, const TelemetrieM12& t);

struct SignalM12 {
    Canal canal;
    long double bauds = 4800;         // nominal bit rate
    long double decalagePpm = 0;      // bit rate offset of the transmitter, ppm
    int nbSync = 3;                   // 0xAA bytes before each frame
    int nbTrames = 10;
    double delai = 0.2;               // s of idle line before the first frame
    std::optional<double> duree;      // s of file; none: delai + nbTrames seconds

    std::string Verifier() const;
};

// The receiver's output for a series of frames, produced block by block.
// Sample n takes the mean line level over the interval of 1/rate around n/rate.
class ModulateurM12 {
public:
    // Throws std::invalid_argument when the signal or a frame is not usable.
    ModulateurM12(const SignalM12& signal, const PisteM12& piste);
    ModulateurM12(const SignalM12& signal, std::vector<TrameM12> trames);

    std::int64_t NbEchantillons() const { return total_; }
    // Frames that fit in the file.
    int NbTrames() const { return static_cast<int>(trames_.size()); }
    const TrameM12& Trame(int k) const { return trames_[static_cast<std::size_t>(k)]; }
    // Sample at which frame k starts (the start bit of its first sync byte).
    double DebutTrame(int k) const;
    // Length of one frame with its sync bytes, in seconds.
    double DureeTrame() const { return nbBits_ / debitBits_; }
    // Writes up to count next samples; returns how many (0 at the end).
    std::int32_t Generer(std::int16_t* out, std::int32_t count);

    static constexpr double kPeriodeTrame = 1.0;  // s between frame starts

private:
    void Preparer(std::vector<TrameM12> trames);
    double Niveau(std::int64_t n);
    int Bit(int k, std::int64_t j);

    SignalM12 signal_;
    CanalSim canal_;
    std::vector<TrameM12> trames_;
    std::int32_t nbBits_ = 0;        // bits per frame, sync bytes included
    double debitBits_ = 0;           // bits per second
    std::int64_t total_ = 0;
    std::int64_t suivant_ = 0;
    SalvesSim salves_;               // the frames as bursts of bits, idle line between
};

}  // namespace sondalis

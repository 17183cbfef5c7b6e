// SPDX-License-Identifier: GPL-3.0-or-later
// Transmitter model of the iMet family: the packets an iMet sonde sends for a
// given flight, and the receiver's output for them as 16-bit samples.
//
// Packet (195 bytes before the 0x10 doubling; multi-byte values little-endian):
//   0-4    5-7       8-9    18-22   132 134 136   138-141  142-145  146-149  150-153  192-193  194
//   69 x5  10 B9 01  frame  serial  vx  vy  vz    GPS s    lat      lon      alt mm   10 03    check
// vx (east), vy (north), vz (up): signed, 5 mm/s per count; lat, lon: signed,
// 11930464 counts a degree; GPS s: seconds of the week; the other bytes are 0.
// The check byte is the XOR of bytes 5..193 leaving out the bytes 0x10. On the
// air every 0x10 of the data part (bytes 8..191) is sent twice.
//
// Signal: a continuous tone of full sine cycles, starting at the upward zero
// crossing. A 1 bit is two cycles of 2 x bit rate (4800 Hz), a 0 bit one cycle
// of the bit rate (2400 Hz), bits least significant first, and one cycle of
// half the bit rate (1200 Hz) after every byte. Cycles of 1200 Hz fill the time
// between packets (at least three); packet k starts on the first cycle
// boundary at or after delai + k seconds. The packet after the last one is
// announced by a single byte 0x69 (its first bit hands the last packet over).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/CanalSim.h"

namespace sondalis {

inline constexpr int kOctetsPaquetImet = 195;
using PaquetImet = std::array<std::uint8_t, kOctetsPaquetImet>;

// What one packet carries.
struct TelemetrieImet {
    long double lat = 48.8;            // degrees, north positive
    long double lon = 2.3;             // degrees, east positive
    long double alt = 1000;            // m
    long double vEst = 3;              // m/s
    long double vNord = -2;            // m/s
    long double vMontee = 5;           // m/s, up positive
    std::int64_t gpsS = 129600;        // seconds of the GPS week (day 1, 12:00:00)
    std::uint16_t numero = 1;          // frame number
    std::string serie = "I4567";       // 5 characters
};

// A flight: the first packet's telemetry, then constant velocities; one packet a second.
struct PisteImet {
    TelemetrieImet depart;
    // Packet k: position moved by k seconds of the velocities, GPS time + k s
    // (wrapping at the end of the week), frame number + k.
    TelemetrieImet Trame(int k) const;
};

// The 195 bytes of one packet, check byte included. Throws std::invalid_argument
// for a value its field cannot carry.
PaquetImet ConstruirePaquetImet(const TelemetrieImet& t);
// Writes the check byte of bytes 5..193 into byte 194 (after a test changed the packet).
void SignerPaquetImet(PaquetImet& paquet);
// The bytes as sent: every 0x10 of bytes 8..191 twice.
std::vector<std::uint8_t> OctetsEmisImet(const PaquetImet& paquet);

// One JSON object (no line end) with the values packet k carries:
// {"frame":k,"type":"IMET","number":1,"serial":"I4567","day":1,...,"climb":5.000}
std::string LigneJsonPaquetImet(int k, const TelemetrieImet& t);

struct SignalImet {
    Canal canal;
    long double bauds = 2400;         // nominal bit rate
    long double decalagePpm = 0;      // tone offset of the transmitter, ppm
    int nbTrames = 10;
    double delai = 0.2;               // s of 1200 Hz tone before the first packet
    std::optional<double> duree;      // s of file; none: delai + nbTrames seconds + the closing byte

    std::string Verifier() const;
};

// The receiver's output for a series of packets, produced block by block.
// Sample n is the tone at time (n + 0.5) / rate.
class ModulateurImet {
public:
    // Throws std::invalid_argument when the signal or a packet is not usable.
    ModulateurImet(const SignalImet& signal, const PisteImet& piste);
    ModulateurImet(const SignalImet& signal, std::vector<PaquetImet> paquets);

    std::int64_t NbEchantillons() const { return total_; }
    // Packets that are handed over within the file.
    int NbTrames() const { return static_cast<int>(paquets_.size()); }
    const PaquetImet& Trame(int k) const { return paquets_[static_cast<std::size_t>(k)]; }
    // Writes up to count next samples; returns how many (0 at the end).
    std::int32_t Generer(std::int16_t* out, std::int32_t count);

    static constexpr double kPeriodeTrame = 1.0;  // s between packet starts
    static constexpr double kDureeFermeture = 0.02;  // s after the last packet's second

private:
    void Preparer(std::vector<PaquetImet> paquets);
    std::int32_t CycleSuivant();
    void DebutPaquet();

    SignalImet signal_;
    CanalSim canal_;
    std::vector<PaquetImet> paquets_;
    std::int64_t total_ = 0;
    std::int64_t suivant_ = 0;
    double demiBit_ = 0;               // seconds per half-bit unit

    // The cycle stream, in half-bit units (1: 4800 Hz, 2: 2400 Hz, 4: 1200 Hz).
    std::vector<std::uint8_t> cycles_;  // cycles of the packet being sent
    std::size_t indexCycle_ = 0;
    int paquet_ = 0;                    // packet sent next (nbTrames: the closing byte)
    bool enPaquet_ = false;
    std::int64_t longsRestants_ = 0;    // 1200 Hz cycles before the next packet
    std::int64_t debutCycle_ = 0;       // start of the current cycle, half-bit units
    std::int32_t longueurCycle_ = 0;
};

}  // namespace sondalis

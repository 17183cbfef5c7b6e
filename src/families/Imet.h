// SPDX-License-Identifier: GPL-3.0-or-later
// iMet path: the sonde's tone read cycle by cycle from the raw samples.
//
// Signal: a continuous tone whose full cycles carry the data. A cycle is
// measured from a return to zero-or-above to the next one, in half-bits:
//   n = 1  4800 Hz (short): two of them make a 1 bit
//   n = 2  2400 Hz (one-bit): one makes a 0 bit
//   n = 4  1200 Hz (long): one after every byte; three or more in a row are
//          the gap between packets
// Bits come least significant first; a long cycle closes a byte early. The
// transmitter doubles every 0x10 of its data, the receiver keeps one 0x10 of
// a run. A packet is handed over when the first bit after a gap arrives.
//
// Packet (offset 0 = first byte after a gap; multi-byte values little-endian):
//   0-4    5-7       8-9    18-22   132 134 136    138-141  142-145  146-149  150-153  192-193  194
//   69 x5  10 B9 01  frame  serial  vx  vy  vz     GPS s    lat      lon      alt mm   10 03    check
// vx, vy, vz: signed, 5 mm/s per count; lat, lon: signed, 2^32 counts a turn
// (11930464 a degree); GPS s: seconds of the week. The check byte is the XOR
// of bytes 5..193 leaving out the 0x10 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "config/Options.h"
#include "decode/DonneesSonde.h"
#include "demod/FrameStore.h"
#include "demod/Session.h"
#include "families/FamilySink.h"
#include "util/ShortString.h"

namespace sondalis {

inline constexpr int kImetOctetsPaquet = 204;   // bytes a packet keeps
inline constexpr int kImetTamponPaquet = 211;   // size of the packet buffer
inline constexpr int kImetOctetsMin = 155;      // shorter packets are dropped at the gap
inline constexpr int kImetMarquesMax = 968;     // markers a slot receives
inline constexpr int kImetPositionControle = 194;
inline constexpr long double kImetEchelleAngle = 11930464.0L;  // counts per degree

// XOR of bytes 5..193 of a packet, leaving out the bytes 0x10.
std::uint8_t ControleImet(const std::array<std::uint8_t, kImetTamponPaquet>& paquet);

class ImetPath {
public:
    // imetTexte: where the line of the last packet goes for the field decoder.
    ImetPath(Session& session, FrameStore& store, FamilySink& sink, const Options& options, TDonneesSonde& donnees,
             std::string& imetTexte)
        : session_(session), store_(store), sink_(sink), options_(options), donnees_(donnees), imetTexte_(imetTexte) {}

    // Session reset: counters, packet and bit counts, the end-of-packet flag.
    // The phase, the long-cycle flag and the buffers carry over.
    void ImetIni();
    // Start of an iMet session: samples per bit of the session's rate, the sonde type.
    void Demarrer(long double echParBit);
    // One sample (a 16-bit value).
    void ImetEchantillon(std::int32_t x);
    // The end of every sample stored in slot t: the slot's count, or its reuse
    // when full, and the session's.
    void FinEchantillon(TTrame& t);
    // A bit marker at the current slot's last sample.
    void Marque(char caractere);
    // Cycle measurement: true when x closes a full cycle, its length in half-bits in n.
    bool ImetPeriode(std::int32_t x, std::int32_t& n);
    // Checks and decodes the packet buffer: the line of the packet, empty when
    // a check fails (Statut() says which). Values are written as they pass.
    std::string ImetDecodeTrame(std::int32_t longueur);

    // The packet being received (tests fill it to drive the decoder).
    std::array<std::uint8_t, kImetTamponPaquet>& Paquet() { return paquet_; }
    const std::array<std::uint8_t, kImetTamponPaquet>& Paquet() const { return paquet_; }
    std::int32_t NbOctetsPaquet() const { return nbOctetsPaquet_; }
    std::int32_t NbBits() const { return nbBits_; }
    bool FinPaquet() const { return finPaquet_ != 0; }
    // Status text of the last decode: "Crcok", "crc Err" with both check bytes, or the failed field.
    const ShortString<64>& Statut() const { return statut_; }

    long double EchParBit = 44100.0L / 2400;  // samples per bit of this session

    // Values kept by the decoder only.
    std::int32_t NumTrame = 0;     // frame number
    ShortString<5> Serie;          // serial, 5 ASCII characters
    std::int32_t TempsBrut = 0;    // GPS seconds of the week
    std::int32_t JourSemaine = 0;  // 0 = Sunday .. 6
    long double Vx = 0;            // m/s, east
    long double Vy = 0;            // m/s, north

private:
    void Cycle(std::int32_t n);
    void Bit(std::uint8_t bit, char caractere);
    void Octet();
    void Remise();

    Session& session_;
    FrameStore& store_;
    FamilySink& sink_;
    const Options& options_;
    TDonneesSonde& donnees_;
    std::string& imetTexte_;

    std::int32_t compteCycle_ = 0;
    std::int32_t phase_ = 0;       // 0: waiting for x < 0, 1: waiting for x >= 0
    std::int32_t courts_ = 0;
    std::int32_t unBit_ = 0;
    std::int32_t longs_ = 0;
    std::int32_t drapeauLong_ = 0;
    std::int32_t finPaquet_ = 0;
    std::int32_t nbBits_ = 0;
    std::array<std::uint8_t, 8> bits_{};
    std::int32_t nbOctetsPaquet_ = 0;
    std::array<std::uint8_t, kImetTamponPaquet> paquet_{};
    ShortString<64> statut_;
};

}  // namespace sondalis

// SPDX-License-Identifier: GPL-3.0-or-later
// M12 path: asynchronous serial bytes read straight from the audio.
//
// Every byte is a start bit (a falling step), 8 data bits least significant
// first and a stop bit; the line idles high between frames. The decision level
// is the middle of an envelope that follows the peaks at once and relaxes by
// 10 a sample.
//
//   receiver   0 idle        -> 1 on a drop of more than 1000 within 5 samples ('s')
//              1 start       -> 2 after 5 samples under the level, 0 on one at or above it
//              2 data bits   one decision every EchParBit samples ('0' / '1'), 8 of them
//              3 stop        -> 0 one bit after the last data bit (the stop bit's decision point)
//   EtatM10    0 sync search -> 1 on 0x01 after two or more 0xAA (each 0xAA realigns the slot)
//              1 collection  -> 2 when 47 bytes from the 0x01 are in; CRC checked
//              2 hand-over   on the next sample -> 0 on a fresh slot
//
// Frame as it lies in Octets (offset 0 = the 0x01 byte at EchRef; values big-endian):
//   -n..-1   0    1     3-6           7-10          11-14   15-16 17-18 19-20  21-24   45-46
//   AA ..    01   sats  lat 1e-6 deg  lon 1e-6 deg  alt cm  vE    vN    vUp    GPS ms  CRC-16 (high first)
// Velocities in cm/s. The CRC-16/MODBUS covers three 0xAA bytes, the 0x01 and
// the 44 payload bytes, whatever sync bytes were received.
//
// The capture mode (bEnrScope) records 5225 samples after every drop of more
// than SeuilTrig, with EchAvant samples before it, and decodes nothing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "config/Options.h"
#include "demod/FrameStore.h"
#include "demod/Session.h"
#include "families/FamilySink.h"

namespace sondalis {

inline constexpr int kM12LgTrame = 47;          // bytes from the 0x01 byte, CRC included
inline constexpr int kM12OctetsRecherche = 60;  // bytes the sync search keeps before it starts afresh
inline constexpr int kM12EchCapture = 5225;     // samples recorded after the trigger point

// CRC-16/MODBUS: reflected polynomial 0x8005, initial value 0xFFFF, no final XOR.
std::uint16_t CrcModbus(std::span<const std::uint8_t> octets);

struct CrcM12Valeurs {
    std::uint16_t calcule = 0;
    std::uint16_t stocke = 0;
};

// CRC-16/MODBUS of the frame of longueur bytes starting at debut (three 0xAA
// bytes, then all but its last two bytes) and the CRC those two bytes carry,
// high byte first. Nothing when the frame does not lie inside the bytes.
std::optional<CrcM12Valeurs> CrcM12(const std::array<std::uint8_t, kOctetsMax>& octets, std::int32_t longueur,
                                    std::int32_t debut);

class M12Path {
public:
    M12Path(Session& session, FrameStore& store, FamilySink& sink, const Options& options)
        : session_(session), store_(store), sink_(sink), options_(options) {}

    // Session reset: envelope, decision level, EtatM10, receiver state and sync count.
    void Reset();
    // One sample of the decoding path.
    void M12Echantillon(std::int32_t x);
    // One sample of the capture mode.
    void M12Oscillo(std::int32_t x);

    // The receiver, on the sample just stored in slot t; true when a byte is ready (Octet()).
    bool M12RecepOctet(TTrame& t, std::int32_t x);
    // Keeps the EchAvant samples before the current one at the start of the slot.
    void RecadrerTrame(TTrame& t);
    // CRC of the complete frame into CrcOk and Statut; counts NbTramesOk.
    void ControleCrcM12(TTrame& t);
    // A byte at the end of slot t's bytes, with the sample it ended on.
    static void Ajouter(TTrame& t, std::uint8_t b);
    // A bit marker at the sample just stored in slot t.
    static void Marque(TTrame& t, char caractere);
    // The end of every sample stored in slot t: the slot's count, or its wrap
    // when full, and the session's.
    void FinEchantillon(TTrame& t);
    // The frame of the current slot to the sink, and the next slot, empty.
    void RemettreTrame();

    std::int32_t EchAvant = 300;  // samples kept before a sync byte or a trigger
    long double EchParBit = 44100.0L / 4800;  // samples per bit of this session

    std::int32_t Etat() const { return etat_; }
    std::int32_t Recepteur() const { return recepteur_; }
    std::int32_t Niveau() const { return niveau_; }
    std::uint8_t Octet() const { return octet_; }
    std::uint8_t NbSync() const { return nbSync_; }

private:
    void Enveloppe(TTrame& t, std::int32_t x);
    void Remise();

    Session& session_;
    FrameStore& store_;
    FamilySink& sink_;
    const Options& options_;

    std::int32_t max_ = 0, min_ = 0, niveau_ = 0;
    std::int32_t etat_ = 0;       // EtatM10 of the M12 path: 0 sync search, 1 collection, 2 hand-over
    std::int32_t recepteur_ = 0;  // 0 idle, 1 start confirmation, 2 data bits, 3 stop
    std::int32_t nbBas_ = 0;
    std::int32_t compteur_ = 0;
    std::int32_t indexBit_ = 0;
    std::int32_t attenteStop_ = 0;  // samples since the last data bit
    std::uint8_t octet_ = 0;
    std::uint8_t nbSync_ = 0;     // 0xAA bytes since the last other byte or frame start
};

}  // namespace sondalis

// The frame store: 100 slots that every demodulator fills with the frame it is
// receiving (samples, decision trace, bit markers, bytes, check result). A
// finished frame stays in its slot so the oscilloscope can show it later.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "util/ShortString.h"

namespace sondalis {

constexpr int kOctetsMax = 205;      // bytes per slot
constexpr int kMarquesMax = 969;     // bit markers per slot
constexpr int kEchMax = 48640;       // last sample index of a slot (48641 samples)
constexpr int kNbSlots = 100;

// One bit marker: where the bit (or event) ended, its character, its soft value.
struct TMarque {
    std::int32_t position = 0;
    char caractere = 0;
    long double soft = 0;
};

// The frame proper.
struct TTrameRS {
    std::array<std::uint8_t, kOctetsMax> Octets{};
    std::uint8_t CrcOk = 0;
    ShortString<64> Statut;  // "Crcok", "crc Err ...", "Erreur Lg ..."
};

struct TTrame : TTrameRS {
    std::int32_t Numero = 0;    // slot number, fixed at creation
    std::int32_t EchDebut = 0;  // session sample count when the sync search began
    std::int32_t Cor = 0;       // peak sync correlation in percent, signed
    std::int32_t EchFin = 0;    // frame length in samples
    std::int32_t NbBits = 0;    // markers used
    std::int32_t EchRef = 0;    // M12: index of the frame's start byte
    std::int32_t NbEch = 0;     // samples stored
    std::int32_t NbOctets = 0;  // bytes completed
    std::array<TMarque, kMarquesMax> Marques{};
    std::array<std::int32_t, kOctetsMax> PosOctets{};
    std::array<std::int16_t, kEchMax + 1> Echantillons{};
    std::array<std::int32_t, kEchMax + 1> Trace{};
    std::uint8_t Rebouclage = 0;  // in-frame sample counter wrapped (iMet, M12)
};

// Clears a slot; Numero, Statut and EchRef stay as they are.
void ViderTrame(TTrame& slot);

// The 100 slots, allocated once, and the counters kept with them.
class FrameStore {
public:
    FrameStore();
    FrameStore(const FrameStore&) = delete;
    FrameStore& operator=(const FrameStore&) = delete;

    TTrame& operator[](int i) { return slots_[static_cast<std::size_t>(i)]; }
    const TTrame& operator[](int i) const { return slots_[static_cast<std::size_t>(i)]; }
    TTrame& Courante() { return (*this)[IndexTrame]; }

    // Session start: index, counters and slot 0; the other slots keep their frames.
    void Reset();
    // Moves the current index on by one slot, 100 wrapping to 0.
    void Avancer() { IndexTrame = (IndexTrame + 1) % kNbSlots; }

    std::int32_t IndexTrame = 0;    // slot being filled
    std::int32_t IndexAffiche = 0;  // slot shown by the oscilloscope
    std::int32_t NbTrames = 0;      // frames counted at hand-over
    std::int32_t NbTramesOk = 0;    // frames whose check passed

private:
    std::unique_ptr<TTrame[]> slots_;
};

}  // namespace sondalis

// SPDX-License-Identifier: GPL-3.0-or-later
// The frame store: 100 slots that every demodulator fills with the frame it is
// receiving (samples, decision trace, bit markers, bytes, check result). A
// finished frame stays in its slot so the oscilloscope can show it later.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>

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

// A fixed array of a slot that remembers how far it has been written since it
// was last cleared, so that clearing it costs what was written, not its whole
// size. Reading never marks; every way of writing does: an element through
// operator[], a run through Zone(), and anything that hands out a mutable
// iterator or pointer over the whole array (begin(), end(), data(), fill()).
// Entries past the mark are zero, as in a freshly cleared array.
template <typename T, std::size_t N>
class TableauTrame {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    static constexpr std::size_t size() { return N; }

    const T& operator[](std::size_t i) const { return v_[i]; }
    T& operator[](std::size_t i) {
        Marquer(i + 1);
        return v_[i];
    }
    // Pointer to the n entries from debut, about to be written.
    T* Zone(std::size_t debut, std::size_t n) {
        Marquer(debut + n);
        return v_.data() + debut;
    }

    const T* data() const { return v_.data(); }
    const T* begin() const { return v_.data(); }
    const T* end() const { return v_.data() + N; }
    T* data() { return Zone(0, N); }
    T* begin() { return Zone(0, N); }
    T* end() { return data() + N; }
    void fill(const T& x) { std::fill_n(data(), N, x); }

    // Entries that may differ from zero: [0, Haut()).
    std::size_t Haut() const { return haut_; }
    // Back to all zeros, touching only the entries written since the last clear.
    void Effacer() {
        // All-zero bytes are the zero value of every element type used here.
        std::memset(static_cast<void*>(v_.data()), 0, haut_ * sizeof(T));
        haut_ = 0;
    }

private:
    void Marquer(std::size_t fin) {
        if (fin > haut_) haut_ = fin <= N ? fin : N;
    }
    std::array<T, N> v_;
    std::size_t haut_;
};

// The frame proper.
struct TTrameRS {
    std::array<std::uint8_t, kOctetsMax> Octets{};
    std::uint8_t CrcOk = 0;
    ShortString<64> Statut;  // "Crcok", "crc Err ...", "Erreur Lg ..."
};

struct TTrame : TTrameRS {
    std::int32_t Numero = 0;    // slot number, fixed at creation
    // Session sample count when the sync search began; 64 bits so that a
    // recording longer than 2^31 samples (13.5 h at 44100 Hz) keeps its times.
    std::int64_t EchDebut = 0;
    std::int32_t Cor = 0;       // peak sync correlation in percent, signed
    std::int32_t EchFin = 0;    // frame length in samples
    std::int32_t NbBits = 0;    // markers used
    std::int32_t EchRef = 0;    // M12: index of the frame's start byte
    std::int32_t NbEch = 0;     // samples stored
    std::int32_t NbOctets = 0;  // bytes completed
    TableauTrame<TMarque, kMarquesMax> Marques{};
    std::array<std::int32_t, kOctetsMax> PosOctets{};
    TableauTrame<std::int16_t, kEchMax + 1> Echantillons{};
    TableauTrame<std::int32_t, kEchMax + 1> Trace{};
    std::uint8_t Rebouclage = 0;  // in-frame sample counter wrapped (iMet, M12)
};

// The store is one zero-filled allocation (see FrameStore): a slot whose bytes
// are all zero must be a cleared slot, and slots are freed without destructors.
static_assert(std::is_aggregate_v<TTrame> && std::is_trivially_copyable_v<TTrame> &&
              std::is_trivially_destructible_v<TTrame>);
static_assert(alignof(TTrame) <= alignof(std::max_align_t));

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
    struct Liberer {
        void operator()(TTrame* p) const { std::free(p); }
    };
    std::unique_ptr<TTrame[], Liberer> slots_;
};

}  // namespace sondalis

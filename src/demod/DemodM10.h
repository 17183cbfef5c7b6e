// SPDX-License-Identifier: GPL-3.0-or-later
// M10 bit demodulator and frame synchroniser.
//
// Fed one sample at a time. It waits for the preamble (falling zero crossings
// every two bits), collects one sync window, slides the 32-chip sync
// correlator over the signal, and once locked reads Manchester bits at a fixed
// clock into the current slot of the frame store until LgTrame + 1 bytes are
// in; then it checks the frame, measures its bit rate and hands it over.
//
//   state 0  preamble search   -> 1 after 8 crossings at 2 bits +-1 sample
//   state 1  window fill       -> 2 when W + 1 samples are stored
//   state 2  sync search       -> 3 half a bit after the peak correlation reached 85 %
//                              -> 0 after 2880 samples without lock
//   state 3  bit reading       -> 4 when the frame is complete, 0 past 48640 samples
//   state 4  hand-over         -> 0 on the next sample
#pragma once

#include <array>
#include <cstdint>

#include "demod/FrameSink.h"
#include "demod/FrameStore.h"
#include "demod/Session.h"

namespace sondalis {

// Locks and passed checks per peak correlation 85..100 (index |Cor| - 85).
struct StatCorEntry {
    std::int32_t nbTrame = 0;
    std::int32_t NbTramCrcOk = 0;
    std::int32_t XnbTrame = 0;
    std::int32_t XNbTramCrcOk = 0;
};
using StatCorTable = std::array<StatCorEntry, 16>;

inline constexpr std::uint32_t kMotifSynchro = 0xCCCCA64Cu;
// Boundaries that weigh in the correlation from running sums: the two ends of
// the window and every change of sign inside the pattern.
inline constexpr int kBornesSynchro = [] {
    int n = 2;
    for (int k = 1; k < 32; ++k) n += ((kMotifSynchro >> (31 - k)) & 1u) != ((kMotifSynchro >> (32 - k)) & 1u);
    return n;
}();
inline constexpr int kFiltreMax = 50;          // last entry of FiltreManchester
inline constexpr int kEchParBitMax = kFiltreMax;  // the most samples per bit the configuration accepts
inline constexpr int kSyncSearchMax = 2880;    // samples stored before a sync search gives up
// The longest sync window, Round(16 x EchParBit) at the most samples per bit.
inline constexpr int kFenetreMax = 16 * kEchParBitMax;
// The running sums hold one entry per stored sample plus one: the window fill
// writes up to entry W + 1, the search (and the correlator's reads) up to
// kSyncSearchMax + 1.
inline constexpr int kSommesTaille = kSyncSearchMax + 2;
static_assert(kFenetreMax + 2 <= kSommesTaille, "the longest sync window must fit the running sums");
static_assert(kFenetreMax < kSyncSearchMax, "the sync search must have room after the longest window");

class DemodM10 {
public:
    struct Config {
        std::int32_t LgTrame = 100;      // bytes after the length byte
        // Another length the length byte may announce (a family's short
        // frame); 0: every frame has LgTrame bytes.
        std::int32_t LgTrameCourte = 0;
    };

    DemodM10(Session& session, FrameStore& store, FrameSink& sink, const Config& config)
        : session_(session), store_(store), sink_(sink), config_(config) {}

    // Session start: the samples per bit and the tables derived from them
    // (preamble interval, sync window, Manchester filter, correlator chips).
    // Values outside 1..50 samples per bit, which the configuration refuses,
    // are brought to the nearest end so that every table stays in bounds.
    void PreparerTables(long double echParBit);
    // The bit-rate box changed during the session: the bit clock and the
    // correlator's chip lengths follow at once; the preamble interval, the sync
    // window and the Manchester filter keep their session-start values.
    void DefinirEchParBit(long double echParBit);
    long double EchParBit() const { return echParBit_; }
    // Back to the preamble search with a cleared detector.
    void Reset();

    // One 16-bit sample.
    void Echantillon(std::int32_t x);
    // n samples: the same as Echantillon(x[i]) for i = 0 .. n-1, each state
    // running as a tight loop over the block. A stop request (ArretDemande)
    // raised during a frame's hand-over ends the block after that sample, as
    // the WAV analysis stops feeding at once. Returns the samples taken.
    std::int32_t Bloc(const std::int16_t* x, std::int32_t n);

    // Correlation in percent of the last 16 bit periods of the slot with the
    // sync pattern, walked over the samples (the sync search gets the same
    // value from running sums).
    std::int32_t CorrelSynchro(const TTrame& slot) const;

    std::int32_t Etat() const { return etat_; }
    std::int32_t IntervalleNominal() const { return intervalleNominal_; }
    std::int32_t Fenetre() const { return fenetre_; }
    const std::array<std::int16_t, kFiltreMax + 1>& FiltreManchester() const { return filtre_; }
    // The live path restarts the sample counter; the last crossing restarts with it.
    void RemettreDerniereTransition() { derniereTransition_ = 0; }

    StatCorTable StatCor{};
    long double BaudsMesure = 0;  // measured bit rate of the last finished frame

private:
    // Each runs its state over x[i..n) and returns where it stopped: the end of
    // the block or the sample after which the state changed.
    std::int32_t Preambule(const std::int16_t* x, std::int32_t i, std::int32_t n);
    std::int32_t Fenetre(const std::int16_t* x, std::int32_t i, std::int32_t n);
    std::int32_t Synchro(const std::int16_t* x, std::int32_t i, std::int32_t n);
    std::int32_t Bits(const std::int16_t* x, std::int32_t i, std::int32_t n);
    void Remise();
    void Abandon();
    void Verrouiller(TTrame& t, std::int64_t ech);
    // Decides the bit whose last sample, x, is at in-frame index p.
    void DecisionBit(TTrame& t, std::int32_t p, std::int32_t x);
    void FinTrame(TTrame& t, std::int32_t x);
    void PreparerChips();
    // The sync correlation from the running sums, the newest sample at in-frame
    // index n (fenetre_ + 1 <= n <= kSyncSearchMax).
    std::int32_t CorrelSynchroRapide(std::int32_t n) const;

    Session& session_;
    FrameStore& store_;
    FrameSink& sink_;
    const Config& config_;

    long double echParBit_ = 44100.0L / 4807.5L;  // samples per bit
    // Session tables
    std::int32_t intervalleNominal_ = 18;
    std::int32_t fenetre_ = 147;
    std::array<std::int16_t, kFiltreMax + 1> filtre_{};
    // Chip ends of the correlator as sample offsets from the window start.
    std::array<std::int32_t, 32> finChips_{};
    // The chip sums from the running sums: sum = sum of coef x sommes_[s0 + offset]
    // over the chip boundaries where the pattern's sign changes (at least one
    // sample per chip; boundaries past the newest sample read the sum up to it).
    struct Borne {
        std::int32_t offset;
        std::int32_t coef;
    };
    std::array<Borne, kBornesSynchro> bornes_{};
    std::int32_t finNorme_ = 0;  // offset of the window's end for the sum of magnitudes
    // Bit clock: bit k (from 1) of a frame ends at the first sample since the lock
    // whose count reaches k x EchParBit, that is ceil(k x EchParBit); k counts the
    // bits of up to 205 bytes.
    static constexpr int kBitsMax = 8 * kOctetsMax + 8;
    std::array<std::int32_t, kBitsMax + 1> finBits_{};

    // Running sums of the samples and of their magnitudes while the window is
    // filled and the sync searched: sommes_[i] covers samples 0..i-1.
    void AjouterSomme(std::int32_t n, std::int32_t x) {
        sommes_[static_cast<std::size_t>(n) + 1] = sommes_[static_cast<std::size_t>(n)] + x;
        sommesAbs_[static_cast<std::size_t>(n) + 1] = sommesAbs_[static_cast<std::size_t>(n)] + (x < 0 ? -x : x);
    }
    std::array<std::int64_t, kSommesTaille> sommes_{};
    std::array<std::int64_t, kSommesTaille> sommesAbs_{};

    // Detector state
    std::int32_t etat_ = 0;
    std::uint8_t signe1_ = 0, signe2_ = 0;
    std::int64_t derniereTransition_ = 0;  // EchSession at the last falling crossing (or lock)
    std::int32_t nbTransitions_ = 0;
    std::int32_t compteVerrou_ = 0;
    std::int32_t polarite_ = 1;
    std::uint8_t octet_ = 0;
    std::int32_t bitDansOctet_ = 0;
    std::int32_t nbOctetsLus_ = 0;
    std::int32_t lgTrame_ = 100;   // length of the frame being read
    std::int64_t accu_ = 0;  // matched-filter sum of the bit (whole samples: exact)
    std::int32_t echDansBit_ = 0;
    std::int32_t echDepuisVerrou_ = 0;
};

}  // namespace sondalis

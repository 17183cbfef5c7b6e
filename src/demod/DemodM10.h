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
inline constexpr int kFiltreMax = 50;          // last entry of FiltreManchester
inline constexpr int kSyncSearchMax = 2880;    // samples stored before a sync search gives up

class DemodM10 {
public:
    struct Config {
        std::int32_t LgTrame = 100;
    };

    DemodM10(Session& session, FrameStore& store, FrameSink& sink, const Config& config)
        : session_(session), store_(store), sink_(sink), config_(config) {}

    // Tables derived from the samples per bit at session start: preamble interval,
    // sync window and Manchester filter.
    void PreparerTables(long double echParBit);
    // The bit-rate box changed during the session: the bit clock and the
    // correlator's chip lengths follow at once; the preamble interval, the
    // sync window and the Manchester filter keep their session-start values.
    void DefinirEchParBit(long double echParBit) { echParBit_ = echParBit; }
    long double EchParBit() const { return echParBit_; }
    // Back to the preamble search with a cleared detector.
    void Reset();

    void Echantillon(std::int32_t x);

    // Correlation in percent of the last 16 bit periods of the slot with the sync pattern.
    std::int32_t CorrelSynchro(const TTrame& slot);
    // The same value from the running sums the sync search keeps: a few dozen
    // operations instead of one per sample of the window.
    std::int32_t CorrelSynchroRapide(const TTrame& slot);

    std::int32_t Etat() const { return etat_; }
    std::int32_t IntervalleNominal() const { return intervalleNominal_; }
    std::int32_t Fenetre() const { return fenetre_; }
    const std::array<std::int16_t, kFiltreMax + 1>& FiltreManchester() const { return filtre_; }
    // The live path restarts the sample counter before it overflows.
    void RemettreDerniereTransition() { derniereTransition_ = 0; }

    StatCorTable StatCor{};
    long double BaudsMesure = 0;  // measured bit rate of the last finished frame

private:
    void Preambule(std::int32_t x);
    void Abandon();
    void Verrouiller(TTrame& t);
    void LireBit(TTrame& t, std::int32_t x);
    void FinTrame(TTrame& t, std::int32_t x);
    void PreparerChips();

    Session& session_;
    FrameStore& store_;
    FrameSink& sink_;
    const Config& config_;

    // Session tables
    long double echParBit_ = 44100.0L / 4807.5L;  // samples per bit
    std::int32_t intervalleNominal_ = 18;
    std::int32_t fenetre_ = 147;
    std::array<std::int16_t, kFiltreMax + 1> filtre_{};
    // Chip ends of the correlator as sample offsets from the window start, for chipsPour_.
    std::array<std::int32_t, 32> finChips_{};
    // The same with at least one sample per chip, as the correlator walks them.
    std::array<std::int32_t, 32> finChipsEffectifs_{};
    // Running sums of the samples and of their magnitudes while the window is
    // filled and the sync searched: sommes_[i] covers samples 0..i-1.
    void AjouterSomme(std::int32_t n, std::int32_t x) {
        sommes_[static_cast<std::size_t>(n) + 1] = sommes_[static_cast<std::size_t>(n)] + x;
        sommesAbs_[static_cast<std::size_t>(n) + 1] = sommesAbs_[static_cast<std::size_t>(n)] + (x < 0 ? -x : x);
    }
    std::array<std::int64_t, kSyncSearchMax + 2> sommes_{};
    std::array<std::int64_t, kSyncSearchMax + 2> sommesAbs_{};
    long double chipsPour_ = -1;

    // Detector state
    std::int32_t etat_ = 0;
    std::uint8_t signe0_ = 0, signe1_ = 0, signe2_ = 0;
    std::int32_t derniereTransition_ = 0;
    std::int32_t nbTransitions_ = 0;
    std::int32_t compteVerrou_ = 0;
    std::int32_t polarite_ = 1;
    std::uint8_t octet_ = 0;
    std::int32_t bitDansOctet_ = 0;
    std::int32_t nbOctetsLus_ = 0;
    std::int64_t accu_ = 0;  // matched-filter sum of the bit (whole samples: exact)
    std::int32_t echDansBit_ = 0;
    std::int32_t echDepuisVerrou_ = 0;
};

}  // namespace sondalis

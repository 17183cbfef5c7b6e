// SPDX-License-Identifier: GPL-3.0-or-later
// Sensitive M10 demodulator, which hears the M20 as well.
//
// The M10 and the M20 send differential Manchester at about 4800 bit/s: each
// bit is a two-chip symbol (+- or -+), a 1 repeats the previous symbol and a 0
// inverts it; a 32-chip sync word 0xCCCCA64C and one chip '1' come before the
// first data bit, and the frame's first byte gives its length (M10: 0x64 and
// 101 bytes; M20: 0x45 and 70 bytes, or 0x43 and 68). The exact demodulator
// times zero crossings and reads bits at a fixed clock; this one keeps frames
// in noise, off the nominal rate and with a DC offset:
//
//  - the DC offset is removed by a slow mean (blocks of 256 samples, about
//    25 ms to settle);
//  - every sample goes into running sums kept for at least the last 65536
//    samples, so the integral of the signal over any span, at fractional
//    sample times, costs a few reads: the matched filters are integrals over
//    chips and halves of bits;
//  - the sync is found by correlating the last 33 chips with the sync word
//    and the extra chip, at every other sample from the running sums (about
//    twenty of them per correlation, four correlations at a time),
//    normalised by the sum of magnitudes; past the threshold the search keeps
//    going ten bits for the highest peak (the preamble repeats the sync's first
//    half, whose side lobes come first), then places the lock at a
//    fraction of a sample on that peak;
//  - each bit is the difference of the integrals over its two halves; the
//    symbol signs are decided coherently (the sync gives the polarity) and a bit
//    is 1 when its symbol repeats the one before;
//  - the bit clock follows the transition that every symbol has at mid-bit
//    (and the one between symbols that repeat): an early-late measure over a
//    quarter bit each side drives a second-order loop, so a sonde a few tenths
//    of a percent off the nominal rate (an M20 at 4800 bit/s heard on the M10
//    rate) stays centred through its frame;
//  - the header must look like a frame (a known length byte within two bits,
//    and 0x20 after an M20 length) and the first symbols must have the steady
//    magnitude of a signal, not that of noise; otherwise the lock was false and
//    the search goes on from just after it;
//  - a frame whose check fails has its few least certain symbols tried the
//    other way (a symbol error flips two bits): at most kEssaisMax symbols, and
//    only symbols much weaker than the frame's average, so that noise and badly
//    damaged frames are never "repaired". A frame is handed over as good only
//    when its check passes; a frame still failing is handed over as bad (its
//    line, its counts), and the search goes back to just after its sync so that
//    a real frame behind a false lock is not lost.
//
// Where an ideal receiver stands: the symbols are antipodal, decided
// coherently, then differentially decoded, so a bit error needs one of two
// symbol errors: P(bit) ~ 2 Q(sqrt(2 Eb/N0)). A frame of 808 bits is received
// nine times in ten when 808 x 2 Q(sqrt(2 Eb/N0)) = 0.1, Q = 6.2e-5,
// sqrt(2 Eb/N0) = 3.84: Eb/N0 = 8.7 dB. With the noise given over the whole
// band of a 44.1 kHz recording (SNR = Eb/N0 x bit rate / 22050 Hz) that is an
// SNR of 8.7 - 6.6 = 2.1 dB at 4807.5 bit/s (the M20's 560 bits: 8.5 dB,
// 1.9 dB). Trying the weakest symbols buys a little back: on simulated
// flights behind a 6 kHz low-pass this path keeps 95 % of the frames at
// 1 dB and all of them from 2 dB up.
//
// Same slots, markers, trace and bytes as the exact path: the slot holds the
// samples from 16 bits before the sync to the end of the frame, the trace the
// sync correlation (percent) up to the lock and 10 at the first and last bit
// boundaries, one marker per bit at its last sample with the soft value of
// the bit (positive for a 1).
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "demod/DemodM10.h"
#include "demod/FrameSink.h"
#include "demod/FrameStore.h"
#include "demod/Session.h"

namespace sondalis {

class DemodM10Sensible {
public:
    using Config = DemodM10::Config;

    // Symbols tried the other way, at most, when a frame's check fails.
    static constexpr int kEssaisMax = 5;
    // Samples kept at least (more than a slot holds), and room for them: the
    // oldest go, all but kHistorique, when the room is full.
    static constexpr int kHistorique = 1 << 16;
    static constexpr std::size_t kCapacite = 8 * kHistorique;

    DemodM10Sensible(Session& session, FrameStore& store, FrameSink& sink, const Config& config);

    // Session start at this many samples per bit (brought into 1..50):
    // everything is reset.
    void Demarrer(long double echParBit);
    // The bit-rate box changed: the next sync searches at this rate.
    void DefinirEchParBit(long double echParBit);
    long double EchParBit() const { return echParBit_; }

    // n samples; same contract as DemodM10::Bloc: stops after a sample whose
    // frame hand-over raised a stop request, returns the samples taken.
    std::int32_t Bloc(const std::int16_t* x, std::int32_t n);

    // Counters for the report and the checks of the tests.
    struct Compteurs {
        std::int32_t verrous = 0;      // syncs locked on
        std::int32_t fausses = 0;      // locks dropped at the header (no frame)
        std::int32_t remises = 0;      // frames handed over
        std::int32_t corrigees = 0;    // frames whose check passed after symbols were tried the other way
    };
    const Compteurs& Stats() const { return stats_; }

    StatCorTable StatCor{};
    long double BaudsMesure = 0;  // measured bit rate of the last finished frame

private:
    enum class Etat : std::uint8_t { Recherche, Lecture };

    // History: sample n is at position n - base_. The running sums wrap around
    // 32 bits: a difference of two of them is exact as long as the true
    // integral between them fits, which any span of a frame does. They are
    // kept in two arrays, even and odd positions, so that the search, which
    // looks at every other end sample, reads each of its terms as one run.
    std::size_t Pos(std::int64_t n) const { return static_cast<std::size_t>(n - base_); }
    // (Each branch indexes its own array: GCC 12 under AddressSanitizer at -O1
    // miscompiled the index of a conditionally chosen array and read wrong sums.)
    std::uint32_t S(std::size_t p) const { return (p & 1u) ? sImpair_[p >> 1] : sPair_[p >> 1]; }
    std::uint32_t SAbs(std::size_t p) const { return (p & 1u) ? aImpair_[p >> 1] : aPair_[p >> 1]; }
    // Integral of the DC-free signal over samples n1 .. n2-1.
    std::int32_t Somme(std::int64_t n1, std::int64_t n2) const {
        return static_cast<std::int32_t>(S(Pos(n2)) - S(Pos(n1)));
    }
    // Integral up to time t (samples), less the running sum `origine`.
    double Point(double t, std::uint32_t origine) const {
        // t is past the session's first sample: truncation is the floor.
        const auto n = static_cast<std::int64_t>(t);
        const std::size_t p = Pos(n);
        const std::uint32_t a = S(p);
        return static_cast<std::int32_t>(a - origine) + (t - static_cast<double>(n)) * static_cast<std::int32_t>(S(p + 1) - a);
    }
    // Integral over [t1, t2] in samples, sample n covering [n, n+1).
    double Integrale(double t1, double t2) const;
    // The sync correlation at end time e (fractional).
    double CorrelFine(double e) const;
    // The search correlation and its norm (sum of magnitudes) at end sample e.
    std::int32_t CorrelEntiere(std::int64_t e, std::int32_t& norme) const;
    void AppliquerDebit();
    void PreparerGabarit();
    void CorrelTranche(std::size_t p0, std::int32_t nb, std::uint32_t* c) const;
    void Prendre(const std::int16_t* x, std::int32_t n);
    // Runs the search and the reading as far as the samples allow; false
    // when a hand-over restarted the session or raised a stop request.
    bool Traiter();
    bool Rechercher();
    void Verrouiller();
    bool Lire();
    // The frame is read: check, try the weakest symbols, fill the slot, hand over.
    bool FinTrame();
    void Abandonner(std::int64_t reprise);
    // Bytes of the frame from the symbol signs; byte 0 forced to the length.
    void Octets(std::uint8_t* octets, std::int32_t nbOctets) const;
    bool Controle(const std::uint8_t* octets, std::int32_t lg) const;
    // The frame length the header announces; 0: no known header.
    std::int32_t LongueurEntete() const;

    Session& session_;
    FrameStore& store_;
    FrameSink& sink_;
    const Config& config_;

    static constexpr int kChips = 33;  // sync word and the extra chip
    static constexpr int kSymbolesMax = 8 * kOctetsMax;

    long double echParBit_ = 44100.0L / 4807.5L;
    long double echParBitDemande_ = 44100.0L / 4807.5L;  // the box's rate, for the next search
    bool debitEnAttente_ = false;
    std::int32_t generation_ = 0;  // counts session starts (a hand-over may restart it)

    // History (see Pos), kCapacite positions.
    std::unique_ptr<std::uint32_t[]> sommes_;     // integral up to position p (excluded)
    std::unique_ptr<std::uint32_t[]> sommesAbs_;  // same of the magnitudes
    std::uint32_t *sPair_ = nullptr, *sImpair_ = nullptr, *aPair_ = nullptr, *aImpair_ = nullptr;
    std::unique_ptr<std::int16_t[]> brut_;
    std::int64_t base_ = 0;
    std::int64_t nbEch_ = 0;              // samples taken since the session start
    std::int32_t moyenne_ = 0;            // the DC offset, updated every kBlocMoyenne samples
    std::int64_t sommeBloc_ = 0;
    std::int32_t nbBloc_ = 0;
    std::uint32_t cumul_ = 0, cumulAbs_ = 0;

    // The search template: the running sums it adds (coef > 0) or subtracts,
    // each once or twice, as offsets back from the end sample; for an even end
    // position 2k, the term reads its array (odd or even positions) at k - decalage.
    struct Terme {
        std::int32_t recul;
        std::int32_t coef;
        bool impair;
        std::int32_t decalage;
    };
    static constexpr int kTermesMax = kBornesSynchro + 2;
    std::array<Terme, kTermesMax> termes_{};
    std::int32_t nbTermes_ = 0;
    std::array<std::int32_t, 4> nbGroupe_{};  // terms of weight +1, -1, +2, -2, in that order
    std::int32_t reculFenetre_ = 0;  // window length in samples
    static constexpr int kTranche = 256;  // end samples examined together
    std::array<std::uint32_t, kTranche> correl_{};
    bool avx2_ = false;  // the processor runs the search eight end samples at a time

    Etat etat_ = Etat::Recherche;
    std::int64_t curseur_ = 0;       // next end sample the search examines
    std::int64_t besoin_ = 0;        // samples needed before the next step
    std::int64_t debutPic_ = -1;     // first sample over the threshold (-1: none)
    std::int64_t finPic_ = 0;        // end sample of the best peak
    double valeurPic_ = 0;

    // Frame being read
    double t_ = 0;         // start time of the next symbol
    double periode_ = 0;   // samples per bit, tracked
    double derive_ = 0;    // the loop's integrator (samples per bit)
    double amplitude_ = 0; // signal level per sample
    double t0_ = 0;        // start of the first symbol
    std::int32_t polarite_ = 1;
    std::int32_t cor_ = 0;
    std::int32_t lg_ = 0;  // frame length (bytes after the length byte); 0 before the header
    std::int32_t nbSymboles_ = 0;
    std::int64_t debutSlot_ = 0;  // sample at slot index 0
    std::int64_t finSync_ = 0;    // sample at the lock
    double signePrecedent_ = 0;
    std::array<float, kSymbolesMax + 1> y_{};        // matched-filter value of each symbol
    std::array<double, kSymbolesMax + 1> finsBits_{};  // end time of each symbol

    Compteurs stats_{};
};

}  // namespace sondalis

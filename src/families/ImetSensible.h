// SPDX-License-Identifier: GPL-3.0-or-later
// iMet path, sensitive mode: the same tone read by correlation over whole bit
// periods on a tracked bit clock, instead of cycle by cycle.
//
// Every symbol of the iMet tone is a whole number of bit periods T and starts
// on an upward zero crossing, so the signal lies on a grid of T:
//   1 bit   sin(4 pi u)  two cycles of 2 x bit rate   (u = time in the period, 0..1)
//   0 bit   sin(2 pi u)  one cycle of the bit rate
//   long    sin(pi u), then -sin(pi u) over the next period: one cycle of half
//           the bit rate, after every byte and three or more between packets
// Each period is correlated with the three tones in phase (I) and in
// quadrature (Q). The grammar does the rest: a byte is 8 bit periods then a
// long cycle; after a long cycle comes either a byte or another long cycle,
// told apart over two periods (the long cycle and any two bits are then
// nearly orthogonal). Two long cycles after a byte's own close the packet.
//
// Bit clock: the Q/I angle of the tone just decided tells how far the period
// is off (an angle phi on a tone of w radians per period is phi / w periods);
// a proportional-integral loop moves the next period start and the period
// length, so a transmitter a few percent off its rate is followed through the
// packet. The gap's long cycles give the full range (one period either way)
// to lock on before the first packet.
//
// A DC offset is removed by a slow mean; decisions compare correlations, so
// the amplitude does not matter. Packets fill the same slot fields, markers
// ('0', '1', 'H') and bytes as ImetPath; only a packet whose check byte
// matches, whose 0x10 bytes all came in twins and whose fields all pass the
// decoder's range checks is handed over. Any other is dropped and leaves the
// telemetry record as it was.
//
// What an ideal receiver could do. With the noise power N over the band
// 0..fs/2, N0 = 2 N / fs; a tone of amplitude A gives Eb = A^2 / (2 R), so
// Eb/N0 = (A^2 / N) fs / (4 R): 6.6 dB above the band SNR (taken as A^2 / N)
// at 2400 bit/s and 44.1 kHz. The two bit tones are orthogonal over a bit: a
// coherent receiver errs with Q(sqrt(Eb/N0)). A packet needs its ~1570 data
// bits right (the long cycles are told apart over two periods, far more
// surely): 90 % of packets at p = 6.7e-5, Q^-1 = 3.82, Eb/N0 = 11.6 dB (band
// SNR 5.0 dB); at 6 dB about one packet in 70 is still lost. The check byte
// cannot say which bit to mend (any two errors in one bit column cancel), so
// no bit is mended; and as it lets through one wrong packet in 256 at the
// edge of reception, a packet whose bit decisions were not sure enough (see
// Fiable) is dropped even when its check byte matches.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "config/Options.h"
#include "decode/DonneesSonde.h"
#include "demod/FrameStore.h"
#include "demod/Session.h"
#include "families/FamilySink.h"
#include "families/Imet.h"

namespace sondalis {

class ImetSensible {
public:
    ImetSensible(Session& session, FrameStore& store, FamilySink& sink, const Options& options,
                 TDonneesSonde& donnees, std::string& imetTexte)
        : session_(session),
          store_(store),
          sink_(sink),
          options_(options),
          donnees_(donnees),
          imetTexte_(imetTexte),
          outils_(session, store, sink, options, donnees, imetTexte) {}

    // Session start at echParBit samples per bit: every state back to its start.
    void Demarrer(long double echParBit);
    // Samples of the path: stops after a sample that raised a stop request
    // and returns the samples taken.
    std::int32_t Bloc(const std::int16_t* x, std::int32_t n);

    // Packets dropped (check byte, a 0x10 without its twin, bits too weak
    // for the check byte, a field out of range), since the session start.
    std::int32_t NbRejetes() const { return rejetes_; }
    // Bit period as tracked, in samples.
    double Periode() const { return periode_; }

private:
    struct Correlations {
        double c1 = 0, q1 = 0;  // 2 x bit rate
        double c0 = 0, q0 = 0;  // bit rate
        double cL = 0, qL = 0;  // half the bit rate (one half of a long cycle)
    };

    void Echantillon(std::int32_t x);
    Correlations Correler(double debut) const;
    void Traiter(const Correlations& c);
    // The bit of one period and how far the period is off (in periods, positive: late).
    static std::pair<bool, double> DeciderBit(const Correlations& c);
    // A data bit and how surely it was decided (the gap between its two tone correlations).
    void Bit(bool un, double marge);
    void FinOctet();
    void FinPaquet();
    // Whether the bits of the packet are sure enough for its check byte.
    bool Fiable() const;
    void Recaler(double ecart, double gain);
    // The packet being gathered, its bytes and bit margins, back to empty.
    void NouveauPaquet();
    void Remise(const std::string& texte);

    static constexpr int kAnneau = 1024;  // samples kept for the correlations (periods are at most 400)

    Session& session_;
    FrameStore& store_;
    FamilySink& sink_;
    const Options& options_;
    TDonneesSonde& donnees_;
    std::string& imetTexte_;
    ImetPath outils_;  // packet decoder and its checks

    double nominal_ = 44100.0 / 2400;  // samples per bit of the session
    double periode_ = nominal_;        // as tracked
    double debut_ = 0;                 // start of the period being received, in samples of the session
    double rotation_[2] = {1, 0};      // e^(j pi / periode_)
    std::array<float, kAnneau> anneau_{};
    double moyenne_ = 0;               // DC offset
    std::int64_t n_ = 0;               // samples since the session start

    // Symbol grammar: 0 first period after a long cycle, 1 its second period,
    // 2 data bits 2..7, 3 and 4 the two periods of a byte's long cycle.
    std::int32_t etat_ = 0;
    Correlations precedente_;
    std::int32_t longsSuite_ = 0;  // long cycles in a row after a byte's own

    std::int32_t nbBits_ = 0;
    std::uint8_t octet_ = 0;
    std::int32_t nbOctets_ = 0;
    std::array<std::uint8_t, kImetTamponPaquet> paquet_{};
    std::int32_t rejetes_ = 0;
    bool attente10_ = false;  // a 0x10 of the data part waits for its twin
    bool douteux_ = false;    // a 0x10 came without its twin: the packet is not handed over
    // Bit margins of the packet being received: their sum and count, and the
    // two smallest of each bit column (bit place in the byte).
    double sommeMarges_ = 0;
    std::int32_t nbMarges_ = 0;
    std::array<std::array<double, 2>, 8> marges_{};
    double sommeCarres_ = 0;                           // of the margins
    std::array<float, kImetTamponPaquet * 8> toutes_{};  // every margin, in order
};

}  // namespace sondalis

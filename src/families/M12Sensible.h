// SPDX-License-Identifier: GPL-3.0-or-later
// M12 path, sensitive mode: the same asynchronous serial bytes as M12Path,
// read with a matched filter and levels measured on the signal itself.
//
//   filter     y = mean of the last M samples, M = one bit rounded: at the end
//              of a bit the window holds just that bit (integrate and dump)
//   levels     high and low line levels learned from y at every bit decision
//              (and from the idle line); the decision level is their middle,
//              so nothing depends on the absolute amplitude or a DC offset.
//              Until a low bit is read, the low level is taken as far below
//              zero as the idle level is above. Behind an AC-coupled sound
//              card input the idle line sinks toward zero between frames: the
//              low level then follows the idle level, their distance kept;
//              inside a frame a share of each level's move goes to the other
//              one, as the baseline wanders
//   start      y falling through the decision level: the crossing lies half a
//              window after the start edge, so bit k (start = 0, stop = 9) is
//              best read at crossing + (k + 1/2) bits, every byte timed afresh
//   false start the start bit read at its centre is not low: back to idle at
//              once, nothing carried over (but where a frame's next byte was
//              due, the byte is read: noise only blurred its start bit)
//
//   timing     every step inside the byte refines its timing; inside a frame
//              the next start is expected ten bits after the last one (the
//              difference also tracks the bit rate), so noise before it is
//              ignored and a start hidden by noise is taken where it was due
//
// Frames are found and realigned exactly as by M12Path (0xAA 0xAA 0x01, 47
// bytes, RecadrerTrame) and fill the same slot fields, markers and trace (the
// decision level). When the CRC fails, the 8 least certain bits of the frame
// (nearest the decision level) are turned one at a time; the first that makes
// the CRC match mends the frame. Only a frame with few uncertain bits is tried
// (noise has about half of them), so a frame made of noise still needs the
// CRC-16 to match by chance, 8 times in 65536. A frame whose CRC does not
// match is not handed over: its bytes are dropped and the sync search goes on
// in the same slot.
//
// What an ideal receiver could do. The line is NRZ, +A or -A a bit; with the
// noise power N over the band 0..fs/2, N0 = 2 N / fs and Eb = A^2 / R, so
// Eb/N0 = (A^2 / N) fs / (2 R): 6.6 dB above the band SNR at 4800 bit/s and
// 44.1 kHz. Matched filtering gives a bit error rate Q(sqrt(2 Eb/N0)). A frame
// needs about 490 line bits right (two sync bytes, the 47 frame bytes, with
// their start and stop bits): 90 % of frames at p = 2.1e-4, Q^-1 = 3.52,
// Eb/N0 = 7.9 dB (band SNR 1.3 dB). One mended bit lowers that by about 1 dB.
#pragma once

#include <array>
#include <cstdint>

#include "config/Options.h"
#include "demod/FrameStore.h"
#include "demod/Session.h"
#include "families/FamilySink.h"
#include "families/M12.h"

namespace sondalis {

class M12Sensible {
public:
    M12Sensible(Session& session, FrameStore& store, FamilySink& sink, const Options& options)
        : session_(session), store_(store), sink_(sink), options_(options), outils_(session, store, sink, options) {}

    // Session start at echParBit samples per bit: every state back to its start.
    void Demarrer(long double echParBit);
    // Samples of the decoding path: stops after a sample that raised a stop
    // request and returns the samples taken.
    std::int32_t Bloc(const std::int16_t* x, std::int32_t n);

    // Frames whose CRC failed and that were dropped, since the session start.
    std::int32_t NbRejetees() const { return rejetees_; }
    // Frames whose CRC matched once one uncertain bit was turned.
    std::int32_t NbReparees() const { return reparees_; }
    std::int32_t Niveau() const { return static_cast<std::int32_t>(milieu_); }

private:
    void Echantillon(std::int32_t x);
    bool Recepteur(TTrame& t);
    void Octet(TTrame& t, std::uint8_t b);
    void Rejeter(TTrame& t);
    // Keeps the certainty of the byte just read as that of frame byte position.
    void GarderMarges(std::int32_t position);
    // A frame whose CRC failed: true when turning one of its least certain
    // bits makes the CRC match (the bit stays turned).
    bool Reparer(TTrame& t);
    void Remise();

    static constexpr int kFenetreMax = 64;  // longest filter (samples per bit are at most 50)

    Session& session_;
    FrameStore& store_;
    FamilySink& sink_;
    const Options& options_;
    M12Path outils_;  // slot realignment and the frame check

    long double echParBit_ = 44100.0L / 4800;
    std::int32_t m_ = 9;                     // filter length
    std::array<std::int32_t, kFenetreMax> fenetre_{};
    std::int32_t iFenetre_ = 0;
    std::int64_t somme_ = 0;
    double y_ = 0, yPrec_ = 0;               // filter output, this sample and the one before
    double haut_ = 0, bas_ = 0, milieu_ = 0; // line levels and decision level
    bool basMesure_ = false;                 // a low bit has been read
    double ecartOctets_ = 0;                 // distance between the levels, as the last bit read left it
    std::int64_t n_ = 0;                     // samples since the session start

    std::int32_t repos_ = 0;      // samples of idle line since the last start
    std::int32_t recepteur_ = 0;  // 0 idle, 1 start bit, 2 data bits, 3 stop bit
    double nominal_ = 44100.0 / 4800;  // samples per bit of the session
    double bit_ = nominal_;            // bit period as measured from byte to byte
    double croisement_ = 0;       // where y crossed the level at the start step (in n_ units)
    double sommeEcarts_ = 0;      // steps inside the byte: sum of their offsets from the start step's grid
    std::int32_t nbEcarts_ = 1;   // and how many (the start step counts as one)
    bool suite_ = false;          // the last byte's stop bit was read: the next start is expected
    bool debutAttendu_ = false;   // the byte being read started where a frame's next start was due
    double attendu_ = 0;          // where
    double prochain_ = 0;         // sample of the next decision
    std::int32_t indexBit_ = 0;   // next bit to read: 0 start, 1..8 data, 9 stop
    std::uint8_t octet_ = 0;

    std::int32_t etat_ = 0;       // 0 sync search, 1 collection, 2 hand-over
    std::uint8_t nbSync_ = 0;
    std::int32_t rejetees_ = 0;
    std::int32_t reparees_ = 0;

    // Certainty of every bit of the frame being collected (distance from the
    // decision level over the distance between the levels), 8 a byte, and of
    // the byte being received.
    static constexpr std::size_t kNbEssais = 8;  // least certain bits tried when the CRC fails
    std::array<float, kM12LgTrame * 8> marges_{};
    std::array<float, 8> margesOctet_{};
};

}  // namespace sondalis

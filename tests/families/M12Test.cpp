// SPDX-License-Identifier: GPL-3.0-or-later
// The M12 path: CRC, the 0xAA/0x01 sync, slot realignment, the frame check
// and hand-over, and the capture mode.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "FamillesFixture.h"
#include "sim/SimM12.h"
#include "util/Format.h"

namespace sondalis {
namespace {

// Builds the runs of bytes the cases put before a frame; Repete(0xAA, 3) gives three 0xAA.
std::vector<std::uint8_t> Repete(std::uint8_t b, int n) { return std::vector<std::uint8_t>(static_cast<std::size_t>(n), b); }

// Takes the left operand by value, so appending changes only this copy and leaves the caller's
// vector as it was; this lets a case be written as prefix + frame.
std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A frame built from default telemetry. The sync tests expect it to pass its CRC, so any case that
// fails does so because of the bytes put before it or changed in it.
std::vector<std::uint8_t> TrameValide() {
    const TrameM12 t = ConstruireTrameM12(TelemetrieM12{});
    return {t.begin(), t.end()};
}

// Feeds an M12Path that is wired to the bench's session, store, sink and options. Ligne turns
// bytes into line levels, and Echantillon sends each level to the byte decoder or to the capture,
// as the options select.
class M12Test : public ::testing::Test, protected test::Banc {
protected:
    void SetUp() override {
        options.bM12 = true;
        session.sampleRate = 44100;
        // 44100 / 4800 gives 9.1875 samples per bit, the same figure Ligne uses to place the
        // levels.
        m12.EchParBit = 44100 / 4800.0L;
        m12.Reset();
        // Assigned after Reset. The realignment cases keep 300 samples, and the capture test adds
        // m12.EchAvant to its sample counts, so both rest on this value.
        m12.EchAvant = 300;
    }
    // Asynchronous serial on the line: idle high, each byte a start bit, 8 data
    // bits least significant first and a stop bit, at 4800 bit/s; the level at
    // a sample is the bit under its centre.
    void Ligne(const std::vector<std::uint8_t>& octets, int repos = 300) {
        // Ten bits per byte: a start 0, eight data bits, then a stop 1.
        std::vector<int> bits;
        for (const std::uint8_t b : octets) {
            bits.push_back(0);
            for (int i = 0; i < 8; ++i) bits.push_back((b >> i) & 1);
            bits.push_back(1);
        }
        const double echParBit = session.sampleRate / 4800.0;
        // Rounded up so the last stop bit is sent in full; one byte gives ceil(10 × 9.1875) = 92
        // samples.
        const auto n = static_cast<int>(std::ceil(bits.size() * echParBit));
        // Idle high before the first start bit, so the fall into a start bit is the first
        // transition the path receives.
        for (int i = 0; i < repos; ++i) Echantillon(8000);
        for (int i = 0; i < n; ++i) {
            // Index of the bit under the sample's centre. Sample 8 gives 8.5 / 9.1875 = 0.93,
            // which is bit 0; sample 9 gives 1.03, which is bit 1.
            const auto j = static_cast<std::size_t>((i + 0.5) / echParBit);
            // A 0 bit is the low level. An index past the last bit, which the rounding up can
            // produce, is sent as idle high.
            Echantillon(j < bits.size() && bits[j] == 0 ? -8000 : 8000);
        }
        // Trailing idle lets the last stop bit and a pending frame finish before the test looks at
        // the sink.
        for (int i = 0; i < repos; ++i) Echantillon(8000);
    }
    // While bEnrScope is set the samples go to the capture mode; otherwise they go to the byte
    // decoder.
    void Echantillon(std::int32_t x) {
        if (options.bEnrScope)
            m12.M12Oscillo(x);
        else
            m12.M12Echantillon(x);
    }

    // Base classes are built before members, so the references handed to M12Path are to the
    // bench's already constructed objects.
    M12Path m12{session, store, puits, options};
};

// ---- CRC -------------------------------------------------------------------

TEST(CrcM12, ModbusVectors) {
    // The standard check string for CRC-16/MODBUS, whose check value is 0x4B37.
    const std::string neuf = "123456789";
    EXPECT_EQ(CrcModbus({reinterpret_cast<const std::uint8_t*>(neuf.data()), neuf.size()}), 0x4B37);
    // No bytes leave the register at its initial 0xFFFF.
    EXPECT_EQ(CrcModbus({}), 0xFFFF);
    const std::uint8_t un[] = {0x01};
    EXPECT_EQ(CrcModbus(un), 0x807E);
}

// CrcM12 reads the frame at the given start in the slot's bytes. It returns the computed and the
// stored CRC, or nothing when the frame does not fit.
TEST(CrcM12, CoversThreeSyncBytesWhateverWasReceived) {
    const std::vector<std::uint8_t> trame = TrameValide();
    // The sent CRC sits big-endian in bytes 45 and 46 of the frame.
    const std::uint16_t envoye = static_cast<std::uint16_t>(trame[45] << 8 | trame[46]);
    // With 0, 2 or 4 received 0xAA, the computed value still equals the sent one, so it does not
    // depend on the sync bytes the slot really holds. 158 is accepted here, while 159 is refused
    // below.
    for (const int debut : {0, 2, 4, 158}) {
        std::array<std::uint8_t, kOctetsMax> octets{};
        std::fill_n(octets.begin(), debut, std::uint8_t{0xAA});
        std::copy(trame.begin(), trame.end(), octets.begin() + debut);
        const auto crc = CrcM12(octets, kM12LgTrame, debut);
        ASSERT_TRUE(crc) << debut;
        EXPECT_EQ(crc->calcule, envoye) << debut;
        EXPECT_EQ(crc->stocke, envoye) << debut;
    }
    // A frame that would run past the slot's bytes is not read.
    std::array<std::uint8_t, kOctetsMax> octets{};
    EXPECT_FALSE(CrcM12(octets, kM12LgTrame, 159));
    // A negative start is refused as well.
    EXPECT_FALSE(CrcM12(octets, kM12LgTrame, -1));
}

// ---- sync ------------------------------------------------------------------

struct CasSync {
    const char* nom;
    std::vector<std::uint8_t> avant;  // bytes before the frame's 0x01
    // Whether exactly one frame must be handed over.
    bool trame;
    // The slot byte index where the frame's first byte must land; the handed-over byte count is
    // this plus the frame length.
    std::int32_t echRef;
};

// Lets gtest print a case by its name.
void PrintTo(const CasSync& c, std::ostream* os) { *os << c.nom; }

class SyncM12Test : public M12Test, public ::testing::WithParamInterface<CasSync> {};

TEST_P(SyncM12Test, FrameStartsAfterTwoOrMoreAA) {
    const CasSync& c = GetParam();
    // The prefix and the frame go out as one unbroken line, with idle only before and after.
    Ligne(c.avant + TrameValide());
    ASSERT_EQ(puits.remises.size(), c.trame ? 1u : 0u);
    EXPECT_EQ(store.NbTrames, c.trame ? 1 : 0);
    if (!c.trame) return;
    EXPECT_EQ(puits.remises[0].crcOk, 1);
    EXPECT_EQ(puits.remises[0].statut, "Crcok");
    EXPECT_EQ(puits.remises[0].echRef, c.echRef);
    // The bytes before the frame stay in the slot, so the count is the kept prefix plus the frame.
    EXPECT_EQ(puits.remises[0].nbOctets, c.echRef + kM12LgTrame);
    // Handing over moves to the next slot, so the index goes from 0 to 1.
    EXPECT_EQ(store.IndexTrame, 1);
    EXPECT_EQ(store.NbTramesOk, 1);
}

// Two or more 0xAA just before the frame synchronise, and a single one does not. Any other byte
// between them breaks the run. With a hundred 0xAA, only 40 are still in the slot when the frame
// starts; with three hundred, none are.
const CasSync kCasSync[] = {
    {"deux_AA", Repete(0xAA, 2), true, 2},
    {"quatre_AA", Repete(0xAA, 4), true, 4},
    {"un_AA", Repete(0xAA, 1), false, 0},
    // 0x01 after a single 0xAA keeps the count: the next 0xAA makes two.
    {"AA_01_AA", {0xAA, 0x01, 0xAA}, true, 3},
    {"autre_octet_avant", std::vector<std::uint8_t>{0x55} + Repete(0xAA, 2), true, 3},  // 0x55 stays first
    {"autre_octet_entre", {0xAA, 0x55, 0xAA}, false, 0},
    // Long sync runs start the slot's bytes afresh instead of running past them.
    {"cent_AA", Repete(0xAA, 100), true, 40},
    {"trois_cents_AA", Repete(0xAA, 300), true, 0},
};

// Test names come from nom, so a failure names its case.
INSTANTIATE_TEST_SUITE_P(Octets, SyncM12Test, ::testing::ValuesIn(kCasSync),
                         [](const auto& info) { return std::string(info.param.nom); });

// After 0xAA 0xAA 0x55, the sync count and the bit count go back to zero, and the foreign byte
// becomes the slot's first and only byte.
TEST_F(M12Test, AnotherByteEmptiesTheSlotsBytesAndMarkers) {
    Ligne({0xAA, 0xAA, 0x55});
    const TTrame& t = store.Courante();
    ASSERT_EQ(t.NbOctets, 1);
    EXPECT_EQ(t.Octets[0], 0x55);
    EXPECT_EQ(m12.NbSync(), 0);
    EXPECT_EQ(t.NbBits, 0);
}

// ---- check and hand-over -----------------------------------------------------

TEST_F(M12Test, EveryFinishedFrameIsHandedOverAndCounted) {
    // nbTramesOk is the expected good-frame count. With bCRC set, the failing frame is counted as
    // well, while its crcOk stays 0.
    struct Cas {
        bool bCRC;
        std::int32_t nbTramesOk;
    };
    for (const Cas c : {Cas{false, 1}, Cas{true, 2}}) {
        SCOPED_TRACE(c.bCRC);
        options.bCRC = c.bCRC;
        options.AffAutomScope = true;
        // Each pass starts from an empty store and sink, so the counts below belong to that pass
        // alone.
        store.Reset();
        puits.remises.clear();
        puits.affichages = 0;
        std::vector<std::uint8_t> mauvaise = TrameValide();
        // One flipped bit in byte 10 makes the CRC fail for the second frame only.
        mauvaise[10] ^= 0x04;
        // The three 0xAA before each frame put the frame at byte 3 of its slot.
        Ligne(Repete(0xAA, 3) + TrameValide() + Repete(0xAA, 3) + mauvaise);
        ASSERT_EQ(puits.remises.size(), 2u);
        EXPECT_EQ(puits.remises[1].crcOk, 0);
        // Recomputes the expected status from the second slot, reading its frame at byte 3.
        const auto crc = CrcM12(store[1].Octets, kM12LgTrame, 3);
        ASSERT_TRUE(crc);
        // The status is "crc Err " followed by the stored and then the computed CRC, each in hex
        // four wide.
        EXPECT_EQ(puits.remises[1].statut, "crc Err " + Format("%4x %4x", {crc->stocke, crc->calcule}));
        EXPECT_EQ(store.NbTrames, 2);
        EXPECT_EQ(store.NbTramesOk, c.nbTramesOk);
        EXPECT_EQ(store.IndexTrame, 2);
        // With AffAutomScope set, each handed-over frame is displayed once, whether good or bad.
        EXPECT_EQ(puits.affichages, 2);
        EXPECT_EQ(store.Courante().NbOctets, 0);  // a fresh slot
        // The slot keeps the decision level as its trace.
        EXPECT_NE(store[0].Trace[static_cast<std::size_t>(store[0].PosOctets[5])], 0);
    }
}

TEST_F(M12Test, InvertedLineDecodesWithTheInversionOption) {
    // Set before any sample, so the decoder reads every level negated.
    options.bInvM12 = true;
    const std::vector<std::uint8_t> octets = Repete(0xAA, 3) + TrameValide();
    std::vector<int> bits;
    // The same line, every level negated.
    const double echParBit = 44100 / 4800.0;
    // On the inverted line, idle is low.
    for (int i = 0; i < 300; ++i) m12.M12Echantillon(-8000);
    for (const std::uint8_t b : octets) {
        bits.push_back(0);
        for (int i = 0; i < 8; ++i) bits.push_back((b >> i) & 1);
        bits.push_back(1);
    }
    // The bound adds 300 trailing samples. Past the last bit, j is out of range and the sample
    // takes the idle level -8000.
    for (int i = 0; i < std::ceil(bits.size() * echParBit) + 300; ++i) {
        const auto j = static_cast<std::size_t>((i + 0.5) / echParBit);
        m12.M12Echantillon(j < bits.size() && bits[j] == 0 ? 8000 : -8000);
    }
    ASSERT_EQ(puits.remises.size(), 1u);
    // The inverted line yields the same good frame as a straight one.
    EXPECT_EQ(puits.remises[0].crcOk, 1);
}

TEST_F(M12Test, AWrappedSlotIsRealignedOnTheSyncBytes) {
    // No bytes and kEchMax + 1000 idle samples on each side: more samples than a slot holds, so
    // the slot wraps before any byte arrives.
    Ligne({}, kEchMax + 1000);
    EXPECT_EQ(store.Courante().Rebouclage, 1);
    Ligne(Repete(0xAA, 3) + TrameValide());
    ASSERT_EQ(puits.remises.size(), 1u);
    EXPECT_EQ(puits.remises[0].crcOk, 1);
    const TTrame& t = store[0];
    // The wrapped slot was realigned as case 'a' of the realignment cases below.
    EXPECT_EQ(t.Marques[0].caractere, 'a');
    // The frame's bytes point at the samples that carried them.
    EXPECT_GT(t.PosOctets[3], m12.EchAvant);
    // The last byte is placed at the sample where the frame ends.
    EXPECT_EQ(t.PosOctets[t.NbOctets - 1], t.EchFin);
}

// ---- realignment -----------------------------------------------------------

struct CasRecadrage {
    // The mark letter the realignment records, checked in Marques[0].
    char lettre;
    std::uint8_t rebouclage;
    std::int32_t nbEch;
    // NbEch expected after the call.
    std::int32_t nbEchApres;
    std::int32_t premier;     // sample now at index 0 (samples hold their old index)
    std::int32_t decalage;    // how much marker and byte positions moved back
};

TEST_F(M12Test, RealignmentCases) {
    // In 'a', a wrapped slot at 1000 keeps samples 700 to 999 (1000 − 300 = 700) and moves every
    // position back by 700. In 'b', only 100 samples follow the wrap, so 200 come from the end of
    // the buffer. 'c' keeps the same stretch as 'a' without moving positions, and 'd' already
    // holds exactly 300.
    const CasRecadrage cas[] = {
        {'a', 1, 1000, 299, 700, 700},
        {'b', 1, 100, 299, kEchMax - 200, 0},
        {'c', 0, 1000, 299, 700, 0},
        {'d', 0, 300, 300, 0, 0},
    };
    for (const CasRecadrage& c : cas) {
        SCOPED_TRACE(c.lettre);
        TTrame& t = store.Courante();
        // Each pass refills the slot, because the previous case's realignment has moved its
        // contents.
        ViderTrame(t);
        for (int i = 0; i <= kEchMax; ++i) {
            // Each sample holds its own index (mod 30000, to fit int16), so index 0 after the move
            // tells which sample was kept first.
            t.Echantillons[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i % 30000);
            // The trace holds minus the index, which shows that both arrays move together.
            t.Trace[static_cast<std::size_t>(i)] = -i;
        }
        t.Rebouclage = c.rebouclage;
        t.NbEch = c.nbEch;
        // Two bit marks and one byte position, to see whether positions move back with the
        // samples.
        t.NbBits = 2;
        t.Marques[1].position = 50;
        t.NbOctets = 1;
        t.PosOctets[0] = 60;
        m12.RecadrerTrame(t);
        EXPECT_EQ(t.Marques[0].caractere, c.lettre);
        EXPECT_EQ(t.NbEch, c.nbEchApres);
        EXPECT_EQ(t.Echantillons[0], c.premier % 30000);
        EXPECT_EQ(t.Trace[0], -c.premier);
        EXPECT_EQ(t.Marques[1].position, 50 - c.decalage);
        EXPECT_EQ(t.PosOctets[0], 60 - c.decalage);
        // The wrap flag survives the realignment.
        EXPECT_EQ(t.Rebouclage, c.rebouclage);
        if (c.lettre == 'b') {
            // The slot's first samples follow the newest ones from before the wrap.
            EXPECT_EQ(t.Echantillons[199], (kEchMax - 1) % 30000);
            EXPECT_EQ(t.Echantillons[200], 0);
            EXPECT_EQ(t.Echantillons[299], 99);
        } else {
            // The sample before the current one ends the kept stretch.
            EXPECT_EQ(t.Trace[static_cast<std::size_t>(std::min(c.nbEch, 300) - 1)], -(c.nbEch - 1));
        }
    }
}

// ---- capture mode ----------------------------------------------------------

TEST_F(M12Test, CaptureTriggersOnADropPastSeuilTrig) {
    struct Cas {
        const char* nom;
        std::uint8_t rebouclage;
        std::int32_t nbEch;
        std::int32_t chute;
        bool declenche;
    };
    // In these cases, a trigger needs more than 10 samples in the slot, or a wrapped slot, and a
    // drop larger than 1000 between the sample five back and the incoming one.
    const Cas cas[] = {
        {"early_in_the_slot", 0, 10, 5000, false},
        {"past_ten_samples", 0, 11, 5000, true},
        {"early_but_wrapped", 1, 5, 5000, true},
        {"drop_of_exactly_SeuilTrig", 0, 500, 1000, false},
        {"drop_just_past_it", 0, 500, 1001, true},
    };
    options.bEnrScope = true;
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        m12.Reset();
        TTrame& t = store.Courante();
        ViderTrame(t);
        t.Rebouclage = c.rebouclage;
        t.NbEch = c.nbEch;
        // The sample five back, wrapping to the buffer's end when fewer precede it; nbEch 3 would
        // give kEchMax − 2.
        const std::int32_t avant = c.nbEch >= 5 ? c.nbEch - 5 : c.nbEch + kEchMax - 5;
        t.Echantillons[static_cast<std::size_t>(avant)] = 3000;
        // A known session count, so the trigger can be seen copying it into EchDebut.
        session.EchSession = 777;
        // The incoming sample is 3000 − chute, compared with 3000 five samples back.
        m12.M12Oscillo(3000 - c.chute);
        EXPECT_EQ(m12.Etat(), c.declenche ? 1 : 0);
        if (!c.declenche) continue;
        EXPECT_EQ(t.EchDebut, 777);
        // The trigger mark sits at the index just below NbEch as it stands after the call.
        EXPECT_EQ(t.Marques[0].position, t.NbEch - 1);
    }
}

TEST_F(M12Test, CaptureRecordsAFixedStretchThenArmsAgain) {
    struct Cas {
        std::uint8_t rebouclage;
        std::int32_t nbEch;  // where the drop comes
        bool arret;          // a recording that needed samples from before the wrap asks to stop
    };
    options.bEnrScope = true;
    options.bInvM12 = true;  // the capture mode has always honoured it
    // One unwrapped slot with the drop at 2000, and one wrapped slot with only 100 samples.
    for (const Cas c : {Cas{0, 2000, false}, Cas{1, 100, true}}) {
        SCOPED_TRACE(c.nbEch);
        m12.Reset();
        store.Reset();
        puits.lignes.clear();
        session.ArretDemande = 0;
        TTrame& t = store.Courante();
        t.Rebouclage = c.rebouclage;
        t.NbEch = c.nbEch;
        // Inverted: a rise on the line is a drop for the capture.
        m12.M12Oscillo(-3000);
        // Six samples at −3000 fill the position five back, so the step to 3000 counts as a drop
        // of 6000 once inverted.
        for (int i = 0; i < 5; ++i) m12.M12Oscillo(-3000);
        m12.M12Oscillo(3000);
        ASSERT_EQ(m12.Etat(), 1);
        // EchAvant + kM12EchCapture + 2 quiet samples carry the capture past its end and back to
        // waiting.
        for (int i = 0; i < m12.EchAvant + kM12EchCapture + 2; ++i) m12.M12Oscillo(0);
        EXPECT_EQ(m12.Etat(), 0);
        // The capture sends this one line to the sink and no other.
        ASSERT_EQ(puits.lignes, std::vector<std::string>{"P0 oscillo"});
        EXPECT_EQ(store.IndexTrame, 1);
        // The slot advances, but the capture is not counted as a frame.
        EXPECT_EQ(store.NbTrames, 0);
        const TTrame& fin = store[0];
        EXPECT_EQ(fin.NbBits, 2);
        // The kept stretch is realigned like a decoded frame ('b' when wrapped, 'c' otherwise),
        // then marked 'F' at its end.
        EXPECT_EQ(fin.Marques[0].caractere, c.rebouclage ? 'b' : 'c');
        EXPECT_EQ(fin.Marques[1].caractere, 'F');
        // The stretch ends EchAvant + kM12EchCapture + 1 samples into the realigned slot.
        EXPECT_EQ(fin.EchFin, m12.EchAvant + kM12EchCapture + 1);
        EXPECT_EQ(fin.Echantillons[static_cast<std::size_t>(fin.EchFin) + 1], 0);
        // The trace just before the end holds SeuilTrig.
        EXPECT_EQ(fin.Trace[static_cast<std::size_t>(fin.EchFin) - 1], options.SeuilTrig);
        EXPECT_EQ(session.ArretDemande, c.arret ? 1 : 0);
    }
}

}  // namespace
}  // namespace sondalis

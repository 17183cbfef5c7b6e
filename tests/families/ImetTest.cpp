// SPDX-License-Identifier: GPL-3.0-or-later
// The iMet path: cycle measurement, bits and bytes, the 0x10 rule, packet
// hand-over, and the packet decoder's checks and line.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "FamillesFixture.h"
#include "sim/SimImet.h"
#include "util/Format.h"

namespace sondalis {
namespace {

using test::Marques;

// The fixture's store, sink, options and record come from the Banc base, which is constructed
// before the imet member, so the references imet holds are valid.
class ImetTest : public ::testing::Test, protected test::Banc {
protected:
    void SetUp() override {
        options.bImet = true;
        Demarrer(44100);
    }
    // The rate must be set before Demarrer, which takes samples per bit as the rate divided by the
    // configured baud rate.
    void Demarrer(std::int32_t rate) {
        session.sampleRate = rate;
        imet.ImetIni();
        imet.Demarrer(rate / options.BaudsImet);
    }

    // Full sine cycles of n half-bits each (1: 4800 Hz, 2: 2400 Hz, 4: 1200 Hz),
    // each starting on an upward zero crossing, in the session's time.
    void Cycles(const std::vector<int>& n, double amplitude = 8000) {
        // At 44100 Hz a half bit is 9.1875 samples, so a cycle of 2 lasts 18.375 samples; debut_
        // keeps the fractional start of the next cycle so lengths do not drift across cycles and
        // calls.
        const double demiBit = session.sampleRate / 4800.0;
        for (const int c : n) {
            const double longueur = c * demiBit;
            // Takes each sample whose centre (prochain_ + 0.5) falls before the end of the current
            // cycle, with the phase measured from the cycle's own start.
            for (; prochain_ + 0.5 < debut_ + longueur; ++prochain_)
                imet.ImetEchantillon(static_cast<std::int32_t>(
                    std::lround(amplitude * std::sin(2 * std::numbers::pi * (prochain_ + 0.5 - debut_) / longueur))));
            debut_ += longueur;
        }
    }
    // Bytes as sent: 8 bits least significant first, then one long cycle.
    void Octets(const std::vector<std::uint8_t>& octets) {
        // A 1 bit is two short cycles and a 0 one cycle of two half-bits; 0xA5 goes out as
        // 1,0,1,0,0,1,0,1.
        for (const std::uint8_t b : octets) {
            std::vector<int> c;
            for (int i = 0; i < 8; ++i) {
                if ((b >> i) & 1) {
                    c.push_back(1);
                    c.push_back(1);
                } else {
                    c.push_back(2);
                }
            }
            c.push_back(4);
            Cycles(c);
        }
    }
    // Long cycles with no bits between them, by default three, which is what a packet gap takes.
    void Ecart(int longs = 3) { Cycles(std::vector<int>(static_cast<std::size_t>(longs), 4)); }
    // The packet buffer's first NbOctetsPaquet bytes, after the 0x10 rule.
    std::vector<std::uint8_t> Stockes() const {
        return {imet.Paquet().begin(), imet.Paquet().begin() + imet.NbOctetsPaquet()};
    }

    ImetPath imet{session, store, puits, options, donnees, imetTexte};

private:
    // debut_ is where the next cycle starts in samples, prochain_ the index of the next sample to
    // send.
    double debut_ = 0;
    double prochain_ = 0;
};

// ---- cycles ----------------------------------------------------------------

TEST_F(ImetTest, CycleLengthsInHalfBitsAtTheSessionsRate) {
    struct Cas {
        std::int32_t rate;
        bool inverse;
    };
    for (const Cas c : {Cas{22050, false}, Cas{44100, false}, Cas{48000, false}, Cas{96000, false}, Cas{44100, true}}) {
        options.bInvImet = c.inverse;
        Demarrer(c.rate);
        for (const int n : {1, 2, 4}) {
            SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(n) + " half-bits" + (c.inverse ? ", inverted" : ""));
            // Four cycles: the first one completes whatever was measured before it.
            const double longueur = n * c.rate / 4800.0;
            std::vector<std::int32_t> mesures;
            for (int k = 0; k < std::lround(4 * longueur); ++k) {
                double x = 8000 * std::sin(2 * std::numbers::pi * (k + 0.5) / longueur);
                if (c.inverse) x = -x;
                std::int32_t m = 0;
                // ImetPeriode returns true when a cycle completes, with its length in half-bits in
                // m.
                if (imet.ImetPeriode(static_cast<std::int32_t>(std::lround(x)), m)) mesures.push_back(m);
            }
            ASSERT_GE(mesures.size(), 3u);
            EXPECT_EQ(std::vector<std::int32_t>(mesures.end() - 3, mesures.end()), std::vector<std::int32_t>(3, n));
        }
    }
}

// ---- bits and bytes --------------------------------------------------------

TEST_F(ImetTest, BitsComeLeastSignificantFirstWithTheirMarkers) {
    Octets({0xA5, 0x3C});
    // The byte's own long cycle and three more: the gap is seen from the third on.
    Ecart(4);
    // A cycle is only measured when the next one starts, so one more short cycle closes the last
    // long one.
    Cycles({1});
    EXPECT_EQ(Stockes(), (std::vector<std::uint8_t>{0xA5, 0x3C}));
    const TTrame& t = store.Courante();
    EXPECT_EQ(Marques(t), "10100101" "00111100" "HHH");
    EXPECT_TRUE(imet.FinPaquet());
    ASSERT_EQ(t.NbOctets, 2);
    EXPECT_EQ(t.Octets[1], 0x3C);
    // A byte is stored with its eighth bit.
    EXPECT_EQ(t.PosOctets[0], t.Marques[7].position);
    EXPECT_EQ(t.PosOctets[1], t.Marques[15].position);
}

TEST_F(ImetTest, ARunOf0x10KeepsOne) {
    struct Cas {
        std::vector<std::uint8_t> recus, stockes;
    };
    // Consecutive 0x10 bytes collapse to one, while 0x10 bytes separated by other bytes are all
    // kept.
    const Cas cas[] = {
        {{0x10, 0x10}, {0x10}},
        {{0x10, 0x10, 0x10}, {0x10}},
        {{0x10, 0x10, 0x10, 0x10}, {0x10}},
        {{0x10, 0x20, 0x10}, {0x10, 0x20, 0x10}},
        {{0x55, 0x10, 0x10, 0x66}, {0x55, 0x10, 0x66}},
    };
    for (const Cas& c : cas) {
        // A gap before each case starts a new packet, so each case's stored bytes are compared
        // alone.
        Ecart();
        Octets(c.recus);
        EXPECT_EQ(Stockes(), c.stockes) << testing::PrintToString(c.recus);
    }
}

TEST_F(ImetTest, ALongCycleClosesAByteEarly) {
    Octets({0xFF});
    // Five 0 bits, then the long cycle: the upper three bits are the previous byte's.
    Cycles({2, 2, 2, 2, 2, 4});
    // Two bits: nothing stored.
    Cycles({2, 1, 1, 4, 4});
    // The early close rewrites only bits 0 to 4 of the byte, leaving bits 5 to 7 from 0xFF: 0xE0;
    // after two bits nothing is stored and the bit count is back to 0.
    EXPECT_EQ(Stockes(), (std::vector<std::uint8_t>{0xFF, 0xE0}));
    EXPECT_EQ(imet.NbBits(), 0);
}

// ---- packets ---------------------------------------------------------------

TEST_F(ImetTest, AGapHandsOverPacketsOfMoreThan154Bytes) {
    for (const int nb : {154, 155}) {
        SCOPED_TRACE(nb);
        puits.remises.clear();
        const std::int32_t index = store.IndexTrame;
        Ecart();
        Octets(std::vector<std::uint8_t>(static_cast<std::size_t>(nb), 0x00));
        Ecart(3);
        EXPECT_TRUE(imet.FinPaquet());
        Cycles({1, 1, 2});  // the next packet's first bit (a cycle ends on the next one's first sample)
        EXPECT_EQ(imet.NbBits(), 1);
        if (nb == 154) {
            EXPECT_TRUE(puits.remises.empty());
            // 154 bytes are dropped at the gap without a hand-over and the slot stays the same.
            EXPECT_EQ(store.IndexTrame, index);
        } else {
            ASSERT_EQ(puits.remises.size(), 1u);
            EXPECT_EQ(puits.remises[0].index, index);
            EXPECT_EQ(puits.remises[0].crcOk, 0);  // zeros: a serial of control characters
            EXPECT_EQ(puits.remises[0].statut, "Erreur serie");
            EXPECT_EQ(store.IndexTrame, index + 1);
            EXPECT_EQ(store.NbTrames, 0);  // iMet packets are not counted
            // The finished slot keeps its length; the new one holds the closing bit's marker.
            EXPECT_GT(store[index].EchFin, 0);
            EXPECT_EQ(store[index].NbEch, 1);
            EXPECT_EQ(Marques(store.Courante()), "1");
        }
        EXPECT_EQ(imet.NbOctetsPaquet(), 0);
    }
}

// 210 bytes sent: the stored bytes stop at 204 and the markers at 968.
TEST_F(ImetTest, APacketKeepsAt204BytesAndTheSlot968Markers) {
    Ecart();
    Octets(std::vector<std::uint8_t>(210, 0x5A));
    EXPECT_EQ(imet.NbOctetsPaquet(), 204);
    EXPECT_EQ(store.Courante().NbOctets, 204);
    EXPECT_EQ(store.Courante().NbBits, 968);
}

TEST_F(ImetTest, ASlotWithoutHandOverIsClearedAndReused) {
    store.Courante().EchDebut = 1234;
    // A constant sample never completes a cycle, so the slot fills to kEchMax + 1 samples and is
    // cleared with Rebouclage set, keeping its start sample.
    for (int i = 0; i <= kEchMax; ++i) imet.ImetEchantillon(100);
    const TTrame& t = store.Courante();
    EXPECT_EQ(t.NbEch, 0);
    EXPECT_EQ(t.Rebouclage, 1);
    EXPECT_EQ(t.EchDebut, 1234);
    EXPECT_EQ(session.EchSession, kEchMax + 1);
}

TEST_F(ImetTest, ValidPacketReachesTheSinkWithItsLine) {
    PisteImet piste;
    piste.depart.numero = 7;
    Ecart();
    const std::vector<std::uint8_t> emis = OctetsEmisImet(ConstruirePaquetImet(piste.depart));
    Octets(emis);
    Ecart();
    // Turned on only before the closing cycles, so exactly one automatic display comes from this
    // hand-over.
    options.AffAutomScope = true;
    // These cycles complete the gap that hands the packet over.
    Cycles({2, 2});
    ASSERT_EQ(puits.remises.size(), 1u);
    EXPECT_EQ(puits.remises[0].crcOk, 1);
    EXPECT_EQ(puits.remises[0].statut, "Crcok");
    EXPECT_EQ(puits.remises[0].nbOctets, 195);
    EXPECT_EQ(imetTexte.substr(0, 12), "[7] (I4567) ");
    EXPECT_EQ(store.NbTramesOk, 1);
    EXPECT_EQ(puits.affichages, 1);
    EXPECT_EQ(donnees.TypeSonde.str(), "IMET");
}

// ---- decoding --------------------------------------------------------------

void Ecrire32(PaquetImet& p, std::size_t pos, std::int64_t v) {
    // Four bytes little-endian, negatives in two's complement: -1 becomes four 0xFF bytes.
    for (std::size_t i = 0; i < 4; ++i) p[pos + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i));
}
void Ecrire16(PaquetImet& p, std::size_t pos, std::int32_t v) {
    // Two bytes little-endian.
    p[pos] = static_cast<std::uint8_t>(v);
    p[pos + 1] = static_cast<std::uint8_t>(v >> 8);
}

struct CasDecodage {
    const char* nom;
    std::function<void(PaquetImet&)> modifier;
    bool signer;            // the check byte recomputed after the change
    bool controle;          // bCheckImet
    std::string statut;     // the status text starts so; "Crcok" when the packet passes
    std::string fragment;   // found in the line (passes) or nothing
};

// Lets the test framework print a case by its name.
void PrintTo(const CasDecodage& c, std::ostream* os) { *os << c.nom; }

class DecodageImetTest : public ImetTest, public ::testing::WithParamInterface<CasDecodage> {};

TEST_P(DecodageImetTest, ChecksAndLine) {
    const CasDecodage& c = GetParam();
    options.bCheckImet = c.controle;
    PaquetImet p = ConstruirePaquetImet(PisteImet{}.depart);
    c.modifier(p);
    if (c.signer) SignerPaquetImet(p);
    // Puts the packet straight into the path's buffer so only the decoder is exercised.
    std::copy(p.begin(), p.end(), imet.Paquet().begin());
    const std::string texte = imet.ImetDecodeTrame(204);
    EXPECT_EQ(imet.Statut().str().substr(0, c.statut.size()), c.statut);
    // A line is produced exactly when the status is Crcok.
    EXPECT_EQ(texte.empty(), c.statut != "Crcok");
    if (!c.fragment.empty()) {
        EXPECT_NE(texte.find(c.fragment), std::string::npos) << texte;
    }
}

// The raw latitude the decoder prints as 90.000000; one unit more fails the range check.
constexpr std::int64_t kLat90 = 90LL * 11930464;

// Boundary cases for time, latitude, altitude, serial characters and the check byte; altitude is
// in thousandths and rounds half to even, so 50000500 prints 50000 while 50001500 gives 50002, and
// -200500 gives -200 while -201500 gives -202.
const CasDecodage kCasDecodage[] = {
    {"semaine_fin", [](PaquetImet& p) { Ecrire32(p, 138, 604799); }, true, true, "Crcok", "Sa 23:59:59 "},
    {"semaine_debut", [](PaquetImet& p) { Ecrire32(p, 138, 0); }, true, true, "Crcok", "So 00:00:00 "},
    {"semaine_depassee", [](PaquetImet& p) { Ecrire32(p, 138, 604800); }, true, true, "Erreur heure 604800", ""},
    {"temps_negatif", [](PaquetImet& p) { Ecrire32(p, 138, -1); }, true, true, "Erreur heure -1", ""},
    {"lat_nord", [](PaquetImet& p) { Ecrire32(p, 142, kLat90); }, true, true, "Crcok", "lat:90.000000 "},
    {"lat_sud", [](PaquetImet& p) { Ecrire32(p, 142, -kLat90); }, true, true, "Crcok", "lat:-90.000000 "},
    {"lat_trop", [](PaquetImet& p) { Ecrire32(p, 142, kLat90 + 1); }, true, true, "Erreur lat 90.000000", ""},
    {"alti_max", [](PaquetImet& p) { Ecrire32(p, 150, 50000500); }, true, true, "Crcok", "h:50000 "},
    {"alti_trop", [](PaquetImet& p) { Ecrire32(p, 150, 50001500); }, true, true, "Erreur alti 50002", ""},
    {"alti_min", [](PaquetImet& p) { Ecrire32(p, 150, -200500); }, true, true, "Crcok", "h:-200 "},
    {"alti_trop_bas", [](PaquetImet& p) { Ecrire32(p, 150, -201500); }, true, true, "Erreur alti -202", ""},
    {"serie_7F", [](PaquetImet& p) { p[20] = 0x7F; }, true, true, "Erreur serie", ""},
    {"serie_1F", [](PaquetImet& p) { p[18] = 0x1F; }, true, true, "Erreur serie", ""},
    {"controle_faux", [](PaquetImet& p) { p[194] ^= 0x5A; }, false, true, "crc Err ", ""},
    {"controle_coupe", [](PaquetImet& p) { p[194] ^= 0x5A; }, false, false, "Crcok", "(I4567)"},
    // Signed velocity words: a descent, a drift to the west.
    {"descente", [](PaquetImet& p) { Ecrire16(p, 136, -1000); }, true, true, "Crcok", "Vmoc=-5.0 "},
    {"vers_ouest", [](PaquetImet& p) { Ecrire16(p, 132, -600); Ecrire16(p, 134, 0); }, true, true, "Crcok",
     "vx=-3.0  vy=0.0  VitesseVent=3.0  AngleVent=270°"},
    {"immobile", [](PaquetImet& p) { Ecrire16(p, 132, 0); Ecrire16(p, 134, 0); }, true, true, "Crcok",
     "VitesseVent=0.0  AngleVent=  0°"},
};

// Each instance is named after its case.
INSTANTIATE_TEST_SUITE_P(Paquets, DecodageImetTest, ::testing::ValuesIn(kCasDecodage),
                         [](const auto& info) { return std::string(info.param.nom); });

TEST_F(ImetTest, TheLineOfAPacket) {
    PisteImet piste;
    piste.depart = {.lat = -33.8765432, .lon = -70.6543211, .alt = 31234.567, .vEst = -45.125, .vNord = 12.5,
                    .vMontee = -12.34, .gpsS = 604796, .numero = 1296, .serie = "K7-Z2"};
    const PaquetImet p = ConstruirePaquetImet(piste.depart);
    std::copy(p.begin(), p.end(), imet.Paquet().begin());
    EXPECT_EQ(imet.ImetDecodeTrame(204),
              "[1296] (K7-Z2) Sa 23:59:56 lat:-33.876543  lon:-70.654321  h:31235 vx=-45.1  vy=12.5  "
              "VitesseVent=46.8  AngleVent=285°  Vmoc=-12.3 ");
    // Second 604796 of the week falls on a Saturday, day 6.
    EXPECT_EQ(imet.JourSemaine, 6);
    EXPECT_EQ(donnees.Alti, 31235);
    // The climb rate is kept in steps of 1/200, so -12.34 comes back as -2468 / 200; the wind
    // angle is the bearing of (vx, vy) from north through east, about 285° here and 270° for (-3,
    // 0).
    EXPECT_EQ(donnees.Vmoc, -2468 / 200.0L);
}

TEST_F(ImetTest, AFailedCheckLeavesTheRecordAsItWas) {
    PaquetImet p = ConstruirePaquetImet(PisteImet{}.depart);
    p[142] ^= 1;  // one bit of the latitude, the check byte unchanged
    std::copy(p.begin(), p.end(), imet.Paquet().begin());
    donnees.Lat = 12.5;
    EXPECT_TRUE(imet.ImetDecodeTrame(204).empty());
    EXPECT_EQ(donnees.Lat, 12.5L);
    const std::uint8_t recu = p[194];
    // The computed check differs from the received one in the same bit that was flipped in the
    // latitude.
    EXPECT_EQ(imet.Statut().str(), "crc Err " + Format("%4x %4x", {recu, static_cast<std::uint8_t>(recu ^ 1)}));
}

TEST_F(ImetTest, ARangeFailureKeepsTheValuesDecodedBeforeIt) {
    PaquetImet p = ConstruirePaquetImet(PisteImet{}.depart);
    p[20] = 0x7F;
    Ecrire16(p, 8, 4242);
    SignerPaquetImet(p);
    std::copy(p.begin(), p.end(), imet.Paquet().begin());
    EXPECT_TRUE(imet.ImetDecodeTrame(204).empty());
    // The range check fails on the serial byte after the number at offset 8 was already decoded,
    // and that number is kept.
    EXPECT_EQ(imet.NumTrame, 4242);
}

}  // namespace
}  // namespace sondalis

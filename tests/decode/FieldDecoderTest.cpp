// SPDX-License-Identifier: GPL-3.0-or-later
// Field decoder: M10, M2k2, M10G and M12 frames into the telemetry record and
// the frame's line.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "decode/M2K2_Util.h"

namespace sondalis {
namespace {

// A frame of 205 bytes with the M10 header: length, type, 0x20.
OctetsTrame TrameM10(std::uint8_t type = 0x9F) {
    // Value-initialised, so every byte other than the three set here is zero.
    OctetsTrame t{};
    t[0] = 0x64;
    t[1] = type;
    t[2] = 0x20;
    return t;
}

// Writes the low n bytes of valeur at position, most significant first: n = 2 and 0xFF9C give 0xFF
// then 0x9C. The caller keeps position + n within the frame.
void PoserBE(OctetsTrame& t, int position, int n, std::uint32_t valeur) {
    for (int i = 0; i < n; ++i) t[position + i] = static_cast<std::uint8_t>(valeur >> (8 * (n - 1 - i)));
}

// Same, least significant first: n = 3 and 1000 give 0xE8, 0x03, 0x00.
void PoserLE(OctetsTrame& t, int position, int n, std::uint32_t valeur) {
    for (int i = 0; i < n; ++i) t[position + i] = static_cast<std::uint8_t>(valeur >> (8 * i));
}

// The GPS block in the M12 layout, positions counted from base.
struct BlocM12 {
    std::uint8_t sats = 7;
    std::int32_t lat = 45123456;    // 1e-6 deg
    std::int32_t lon = -1500000;    // 1e-6 deg
    std::int32_t alt = 123456;      // cm
    std::int16_t vEst = 300;        // cm/s
    std::int16_t vNord = -400;      // cm/s
    std::int16_t vUp = 550;         // cm/s
    std::int32_t ms = 0;            // GPS ms
};

// Fills offsets 5 to 28 from base. Signed fields go in as their two's-complement bits, so vNord
// −400 becomes 0xFE70. base may be negative as long as base + 5 stays in the frame; the M10G test
// uses −2.
void PoserM12(OctetsTrame& t, int base, const BlocM12& b) {
    t[base + 5] = b.sats;
    PoserBE(t, base + 7, 4, static_cast<std::uint32_t>(b.lat));
    PoserBE(t, base + 11, 4, static_cast<std::uint32_t>(b.lon));
    PoserBE(t, base + 15, 4, static_cast<std::uint32_t>(b.alt));
    PoserBE(t, base + 19, 2, static_cast<std::uint16_t>(b.vEst));
    PoserBE(t, base + 21, 2, static_cast<std::uint16_t>(b.vNord));
    PoserBE(t, base + 23, 2, static_cast<std::uint16_t>(b.vUp));
    PoserBE(t, base + 25, 4, static_cast<std::uint32_t>(b.ms));
}

class FieldDecoderTest : public ::testing::Test {
protected:
    void ModeCache() { options.bAlter = kHiddenModeKey; }

    Options options;
    TDonneesSonde donnees;
    Session session;
    ManualClock clock;
    // Holds references to the four members above, which are declared first and so are built before
    // it.
    FieldDecoder decodeur{options, donnees, session, clock};
    OctetsTrame trame = TrameM10();
    std::string texte;
};

// ---- one M10 row: bytes in, slot text out ---------------------------------

struct Ecriture {
    // One write into the frame: position, byte count, byte order and value, applied by PoserBE or
    // PoserLE.
    int position, octets;
    Ordre ordre;
    std::uint32_t valeur;
};

// A case: frame writes, a settings function, the TextesChamps slot to read and its expected text.
// The name becomes the test name.
struct CasChamp {
    const char* nom;
    std::vector<Ecriture> ecritures;
    void (*reglages)(Options&);
    int slot;
    const char* attendu;
};

// Settings are plain function pointers, so the case table stays a constant aggregate.
void Aucun(Options&) {}
void Cache(Options& o) { o.bAlter = kHiddenModeKey; }
void HeureGps(Options& o) { o.bHeureGPS_PC = true; }
void Hexa(Options& o) { o.AffHexa = true; }
void CacheHexa(Options& o) {
    o.bAlter = kHiddenModeKey;
    o.AffHexa = true;
}

class ChampM10Test : public FieldDecoderTest, public ::testing::WithParamInterface<CasChamp> {};

// Writes go on the fixture's zero frame and settings apply before decoding. FreqTrame 403000 feeds
// the Freq row.
TEST_P(ChampM10Test, TexteDuChamp) {
    const CasChamp& c = GetParam();
    for (const Ecriture& e : c.ecritures)
        (e.ordre == Ordre::BE ? PoserBE : PoserLE)(trame, e.position, e.octets, e.valeur);
    c.reglages(options);
    decodeur.FreqTrame = 403000;
    ASSERT_TRUE(decodeur.DecoderM10(trame, texte));
    EXPECT_EQ(decodeur.TextesChamps[c.slot], c.attendu);
}

// Rows a case does not write keep TrameM10's bytes. For example, 90061000 ms in the HeureGps case
// is 1 day 1 h 1 min 1 s, shown as "J=1 1h1mn1".
const CasChamp kCasChamps[] = {
    {"Alti", {{22, 4, Ordre::BE, 1000000}}, Aucun, 18, "alti=952  "},
    {"LonZero", {{18, 4, Ordre::BE, 0}}, Aucun, 17, "E0.00000"},
    {"LonEst", {{18, 4, Ordre::BE, 0x01AB3F00}}, Aucun, 17, "E2.34693"},
    {"LonOuest", {{18, 4, Ordre::BE, 0xFE000000}}, Aucun, 17, "W2.81251"},
    {"Lat", {{14, 4, Ordre::BE, 0x20000000}}, Aucun, 16, "N45.00000"},
    {"Vitesse", {{26, 1, Ordre::LE, 0}, {4, 2, Ordre::BE, 0}, {6, 2, Ordre::BE, 200}, {8, 2, Ordre::BE, 0xFF9C}},
     Aucun, 14, "1.0m/s   0° -0.5m/s"},
    {"VitesseGrandeEchelle", {{26, 1, Ordre::LE, 1}, {4, 2, Ordre::BE, 0xFF38}, {6, 2, Ordre::BE, 0}, {8, 2, Ordre::BE, 0}},
     Aucun, 14, "4.0m/s 270° 0.0m/s"},
    {"HeureGps", {{10, 4, Ordre::BE, 90061000}}, HeureGps, 15, "J=1 1h1mn1"},
    {"HumidSeuil", {{53, 3, Ordre::LE, 556544}}, Cache, 1, "Humid= 0"},
    {"HumidSousSeuil", {{53, 3, Ordre::LE, 1000}}, Cache, 1, "Humid= 0"},
    {"Humid50", {{53, 3, Ordre::LE, 625244}}, Cache, 1, "Humid=50"},
    {"Humid0", {{50, 3, Ordre::LE, 625244}}, Cache, 0, "Humid0=50"},
    {"TpHuNeutre", {{89, 3, Ordre::LE, 893}}, Cache, 8, "TpHu=   0"},
    {"TpHuBas", {{89, 3, Ordre::LE, 793}}, Cache, 8, "TpHu=   4"},
    {"PileOctetBas", {{69, 2, Ordre::LE, 100}}, Aucun, 6, "Pile=6.36"},
    {"PileMot", {{69, 2, Ordre::LE, 0x012C}}, Aucun, 6, "Pile=1.99"},
    {"Tup", {{72, 2, Ordre::LE, 3000}}, Aucun, 7, "Tup=32°C"},
    // Range code 1 from byte 62; the top nibble of the temperature word is not part of it.
    {"Temp", {{62, 1, Ordre::LE, 1}, {63, 2, Ordre::LE, 0xF3E8}}, Cache, 5, "T=2.0°C"},
    {"Echelle", {{62, 1, Ordre::LE, 2}}, Cache, 2, "Echel=2"},
    {"NumeroSeptBits", {{98, 1, Ordre::LE, 0x85}}, Aucun, 9, "Num=  5"},
    {"Type", {}, Aucun, 10, "Typ=32"},
    {"NumSer", {{93, 1, Ordre::LE, 0x01}, {94, 4, Ordre::BE, 0x23456789}}, Aucun, 20, "NSer=0123456789"},
    {"Version", {{93, 1, Ordre::LE, 0x01}}, Aucun, 21, "Vers=1"},
    {"Freq", {}, Aucun, 22, "Freq=403000"},
    {"SatsHexa", {{30, 1, Ordre::LE, 7}}, Hexa, 19, "sats=7(07)"},
    {"AltiHexa", {{22, 4, Ordre::BE, 0x000F4240}}, Hexa, 18, "alti=952  (000F4240)"},
    // Range code 0 and count 0: 52.3 degC.
    {"SansOctetsHexa", {}, CacheHexa, 24, "Esat=138.998()"},
};

INSTANTIATE_TEST_SUITE_P(Lignes, ChampM10Test, ::testing::ValuesIn(kCasChamps),
                         [](const auto& info) { return std::string(info.param.nom); });

// ---- M10 frames: record and line -------------------------------------------

TEST_F(FieldDecoderTest, TrameM10RemplitLeRecord) {
    PoserBE(trame, 22, 4, 1000000);
    PoserBE(trame, 14, 4, 0x20000000);
    PoserBE(trame, 18, 4, 0xFE000000);
    trame[30] = 9;
    PoserLE(trame, 72, 2, 3000);
    trame[94] = 0xAB;
    PoserBE(trame, 6, 2, 200);
    // CptBuffers and Echelle start non-zero so the test can see the decoder reset them.
    session.CptBuffers = 30;
    decodeur.Echelle = 2;

    ASSERT_TRUE(decodeur.DecoderM10(trame, texte));
    EXPECT_EQ(donnees.TypeSonde, "M10");
    EXPECT_EQ(donnees.Alti, 952);
    EXPECT_NEAR(static_cast<double>(donnees.Lat), 45.0, 1e-6);
    // Longitude 0xFE000000 comes out as a positive value, with the side held apart in EstOuest as
    // "W".
    EXPECT_EQ(donnees.EstOuest, "W");
    EXPECT_NEAR(static_cast<double>(donnees.Lon), 2.8125056, 1e-6);
    EXPECT_EQ(donnees.Sats, 9);
    EXPECT_EQ(donnees.Tup, 32);
    EXPECT_EQ(donnees.NumSer, "00AB000000");
    EXPECT_NEAR(static_cast<double>(donnees.VitesseVent), 1.0, 1e-12);  // 200 counts at 0.005 m/s
    EXPECT_EQ(donnees.Nouveau, 1);
    EXPECT_EQ(session.CptBuffers, 0);
    EXPECT_TRUE(decodeur.FinAttenteScan);
    EXPECT_EQ(decodeur.Echelle, 0);
    // Sensor channels belong to hidden mode: the record keeps its values.
    EXPECT_EQ(donnees.Humid, 0);
    EXPECT_EQ(donnees.Temp, 0);
}

TEST_F(FieldDecoderTest, LigneVideParDefautHorsModeCache) {
    // The earlier text is replaced; outside hidden mode, with default options, the line comes out
    // empty.
    texte = "reste";
    EXPECT_TRUE(decodeur.DecoderM10(trame, texte));
    EXPECT_EQ(texte, "");
}

TEST_F(FieldDecoderTest, ListAffChoisitEtOrdonneLesTextes) {
    trame[30] = 7;
    PoserBE(trame, 14, 4, 0x20000000);
    // Out-of-table numbers and words are passed over; a repeated number repeats its text.
    options.ListAff = "19 25 abc -1 16  19 ";
    ASSERT_TRUE(decodeur.DecoderM10(trame, texte));
    // Each chosen text is preceded by one space.
    EXPECT_EQ(texte, " sats=7 N45.00000 sats=7");
}

TEST_F(FieldDecoderTest, ModeCachePrefixeLeTypeEtCalculeLePointDeRosee) {
    // Hidden mode puts the type byte in hex at the front of the line, fills Humid, and computes
    // saturation and dew point from 50 % and 2.0 °C.
    ModeCache();
    PoserLE(trame, 53, 3, 625244);  // 50 %
    trame[62] = 1;
    PoserLE(trame, 63, 2, 1000);    // 2.0 degC
    options.ListAff = "1 5 23";
    ASSERT_TRUE(decodeur.DecoderM10(trame, texte));
    EXPECT_EQ(texte, " 9F Humid=50 T=2.0°C DewPoint=-7.34");
    EXPECT_EQ(donnees.Humid, 50);
    EXPECT_NEAR(static_cast<double>(donnees.Esat), 7.0583, 1e-4);
}

TEST_F(FieldDecoderTest, TypeInconnuOuOctetDeuxFauxRefuseLaTrame) {
    // Unknown type bytes refuse the frame, clear the line and leave the record alone.
    for (std::uint8_t type : {0x00, 0x9E, 0xBF}) {
        OctetsTrame t = TrameM10(type);
        texte = "reste";
        EXPECT_FALSE(decodeur.DecoderM10(t, texte)) << int(type);
        EXPECT_EQ(texte, "");
    }
    EXPECT_EQ(donnees.TypeSonde, "");
    EXPECT_EQ(donnees.Nouveau, 0);

    // The type is known before byte 2 is checked.
    for (auto [type, nom] : {std::pair<std::uint8_t, const char*>{0x9F, "M10"}, {0x8F, "M2k2"}}) {
        OctetsTrame t = TrameM10(type);
        t[2] = 0x21;
        texte = "reste";
        EXPECT_FALSE(decodeur.DecoderM10(t, texte));
        EXPECT_EQ(texte, "");
        EXPECT_EQ(donnees.TypeSonde, nom);
    }
    // Refused frames neither mark the record new nor touch CptBuffers, and every row text stays
    // empty.
    EXPECT_EQ(donnees.Nouveau, 0);
    EXPECT_EQ(session.CptBuffers, 0);
    for (const std::string& s : decodeur.TextesChamps) EXPECT_EQ(s, "");
}

// ---- M10G: GPS block in the M12 layout -------------------------------------

TEST_F(FieldDecoderTest, TrameM10GMontreLesTextesM12) {
    // Type byte 0xAF gives M10G. The block is written at base −2, so its sats byte lands on frame
    // byte 3.
    trame = TrameM10(0xAF);
    trame[2] = 0x55;  // not checked for M10G
    PoserM12(trame, -2, BlocM12{});
    donnees.EstOuest = "E";
    decodeur.FreqTrame = 403000;

    ASSERT_TRUE(decodeur.DecoderM10(trame, texte));
    // Longitude −1.5 stays signed, while EstOuest keeps its earlier "E". Altitude 123456 cm gives
    // 1235 m.
    EXPECT_EQ(texte, " erreur 8 Lat=45.123456 Long=-1.500000 altit=1235");
    EXPECT_EQ(donnees.TypeSonde, "M10G");
    EXPECT_NEAR(static_cast<double>(donnees.Lon), -1.5, 1e-12);
    EXPECT_EQ(donnees.EstOuest, "E");
    EXPECT_EQ(donnees.Alti, 1235);  // no altitude correction
    EXPECT_EQ(donnees.Sats, 7);
    // The GPS rows and row 22 are skipped: no Freq text, the scan dwell goes on.
    EXPECT_FALSE(decodeur.FinAttenteScan);
    EXPECT_EQ(decodeur.TextesChamps[22], "");
    EXPECT_EQ(decodeur.TextesChamps[19], "sats= 7");
    EXPECT_EQ(decodeur.TextesChamps[14], "Vmoc=5.5");
    EXPECT_EQ(decodeur.TextesChamps[9], "Num=  0");  // rows past the GPS block still decode
}

// ---- M12 frames --------------------------------------------------------------

TEST_F(FieldDecoderTest, TrameM12) {
    options.bHeureGPS_PC = true;
    // The GPS block starts four bytes before the reference echRef.
    const int echRef = 20;
    BlocM12 bloc;
    bloc.ms = 3723000;
    PoserM12(trame, echRef - 4, bloc);
    decodeur.Echelle = 3;

    ASSERT_TRUE(decodeur.DecoderM12(trame, echRef, texte));
    // 3723000 ms is 1 h 2 min 3 s. The speed is √(3² + 4²) = 5.0 m/s, and the heading from north
    // −4, east 3 is 180 − 36.87 ≈ 143.
    EXPECT_EQ(texte, " sats= 7 Lat=45.123456 Long=-1.500000 altit=1235 VEst=3.0 VNord=-4.0 Vmoc=5.5 1h2mn3 erreur 8");
    EXPECT_EQ(donnees.TypeSonde, "M12");
    EXPECT_NEAR(static_cast<double>(donnees.VitesseVent), 5.0, 1e-12);
    EXPECT_EQ(donnees.AngleVent, 143);
    EXPECT_EQ(decodeur.Echelle, 0);
    EXPECT_EQ(donnees.Nouveau, 1);
}

TEST_F(FieldDecoderTest, TrameM12SansHeureGardeLHeurePrecedente) {
    // With a GPS time of 0, the time row's text is cleared and Heure, Minute and Seconde keep 7, 8
    // and 9.
    PoserM12(trame, 6, BlocM12{});  // time 0
    donnees.Heure = 7, donnees.Minute = 8, donnees.Seconde = 9;
    decodeur.TextesChamps[7] = "ancien";

    ASSERT_TRUE(decodeur.DecoderM12(trame, 10, texte));
    EXPECT_EQ(decodeur.TextesChamps[7], "");
    EXPECT_EQ(donnees.Heure, 7);
    EXPECT_EQ(donnees.Minute, 8);
    EXPECT_EQ(donnees.Seconde, 9);
}

TEST_F(FieldDecoderTest, TrameM12HorsDesOctetsRefusee) {
    // A start before the frame, one past the last fitting block, and INT32_MIN are refused without
    // touching the record. 176 is the last accepted.
    for (std::int32_t echRef : {-2, 177, INT32_MIN}) {
        texte = "reste";
        EXPECT_FALSE(decodeur.DecoderM12(trame, echRef, texte)) << echRef;
        EXPECT_EQ(texte, "");
    }
    EXPECT_EQ(donnees.TypeSonde, "");
    EXPECT_EQ(donnees.Nouveau, 0);
    EXPECT_TRUE(decodeur.DecoderM12(trame, 176, texte));  // last block that fits
}

// ---- free functions ------------------------------------------------------------

TEST(CalculCap, Quadrants) {
    struct Cas {
        long double nord, est, cap;
    };
    // The heading is in degrees clockwise from north, from the north and east parts; the zero
    // vector gives 0.
    const Cas cas[] = {{1, 0, 0},    {1, 1, 45},    {0, 1, 90},  {-1, 1, 135}, {-1, 0, 180},
                       {-1, -1, 225}, {0, -1, 270}, {1, -1, 315}, {0, 0, 0}};
    for (const Cas& c : cas)
        EXPECT_NEAR(static_cast<double>(CalculCap(c.nord, c.est)), static_cast<double>(c.cap), 1e-9)
            << "nord " << static_cast<double>(c.nord) << " est " << static_cast<double>(c.est);
}

TEST(CalculTemp, PlagesDeMesure) {
    // The range code picks the conversion: the same count 100 gives 49.97, 22.7 or −24.3.
    EXPECT_NEAR(static_cast<double>(CalculTemp(100, 0)), 49.97, 1e-12);
    EXPECT_NEAR(static_cast<double>(CalculTemp(100, 1)), 22.7, 1e-12);
    EXPECT_NEAR(static_cast<double>(CalculTemp(100, 2)), -24.3, 1e-12);
    // No range is defined past 2: the coldest one is kept.
    EXPECT_EQ(CalculTemp(100, 3), CalculTemp(100, 2));
    EXPECT_EQ(CalculTemp(4095, 255), CalculTemp(4095, 2));
}

TEST(CalculDewPoint, Magnus) {
    TDonneesSonde d;
    d.Temp = 20;
    d.Humid = 50;
    // 20 °C and 50 % give saturation 23.3695 and dew point 9.2701. At 100 % the dew point equals
    // the temperature.
    CalculDewPoint(d);
    EXPECT_NEAR(static_cast<double>(d.Esat), 23.3695, 1e-4);
    EXPECT_NEAR(static_cast<double>(d.DewPoint), 9.2701, 1e-4);
    d.Humid = 100;
    CalculDewPoint(d);
    EXPECT_NEAR(static_cast<double>(d.DewPoint), 20.0, 1e-9);
    // No vapour: the logarithm's stand-in gives the floor of the formula.
    d.Humid = 0;
    CalculDewPoint(d);
    EXPECT_NEAR(static_cast<double>(d.DewPoint), -243.07, 0.005);
}

TEST(CalculHeure, SourcesEtDecalage) {
    ManualClock horloge;
    // Fixed computer clock at 22:15:30.999, used when GPS time is off.
    horloge.Set({2026, 3, 4, 22, 15, 30, 999});
    TDonneesSonde d;

    // 90061000 = 86400000 + 3600000 + 60000 + 1000 ms: day 1, 1 h 1 min 1 s at offset 0.
    CalculHeure(d, 90061000, true, 0, horloge);
    EXPECT_EQ((std::vector<int>{d.Jour, d.Heure, d.Minute, d.Seconde}), (std::vector<int>{1, 1, 1, 1}));

    // The hour goes round the clock; the day stays.
    CalculHeure(d, 23 * 3600000 + 59 * 60000, true, 2, horloge);
    EXPECT_EQ((std::vector<int>{d.Jour, d.Heure, d.Minute, d.Seconde}), (std::vector<int>{0, 1, 59, 0}));
    // 01:00 with −3 wraps back to 22.
    CalculHeure(d, 3600000, true, -3, horloge);
    EXPECT_EQ(d.Heure, 22);

    // A negative GPS time changes nothing.
    CalculHeure(d, -1000, true, 0, horloge);
    EXPECT_EQ((std::vector<int>{d.Jour, d.Heure, d.Minute, d.Seconde}), (std::vector<int>{0, 22, 0, 0}));

    // Without GPS time: the computer's clock, milliseconds dropped, day untouched.
    d.Jour = 5;
    // 22 + 3 = 25 wraps to 1. Minutes and seconds 15 and 30 come from the clock, 999 ms is
    // dropped, and Jour stays 5.
    CalculHeure(d, 90061000, false, 3, horloge);
    EXPECT_EQ((std::vector<int>{d.Jour, d.Heure, d.Minute, d.Seconde}), (std::vector<int>{5, 1, 15, 30}));
}

}  // namespace
}  // namespace sondalis

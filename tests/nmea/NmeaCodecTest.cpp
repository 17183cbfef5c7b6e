// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "TestSupport.h"
#include "nmea/NmeaCodec.h"

namespace sondalis {
namespace {

// ---------------------------------------------------------------- $GPGGA out

struct CasGpgga {
    // One GPGGA emission case: time, position with its east-west letter, type, satellites,
    // altitude and the exact expected sentence.
    const char* nom;
    std::uint16_t h, m, s;
    long double lat, lon;
    const char* estOuest;
    const char* type;
    std::int32_t sats, alti;
    const char* attendu;
};

class BuildGpggaTest : public ::testing::TestWithParam<CasGpgga> {};

// Fills a fresh record from the case and requires the built sentence to match byte for byte,
// checksum included.
TEST_P(BuildGpggaTest, SentenceByteForByte) {
    const CasGpgga& c = GetParam();
    TDonneesSonde d;
    d.Heure = c.h;
    d.Minute = c.m;
    d.Seconde = c.s;
    d.Lat = c.lat;
    d.Lon = c.lon;
    d.EstOuest = c.estOuest;
    d.TypeSonde = c.type;
    d.Sats = c.sats;
    d.Alti = c.alti;
    EXPECT_EQ(BuildGpgga(d), c.attendu);
}

INSTANTIATE_TEST_SUITE_P(
    Cas, BuildGpggaTest,
    ::testing::Values(
        CasGpgga{"Worked", 9, 5, 7, 45.5L, 4.25L, "E", "M10", 7, 1234,
                 "$GPGGA,090507.00,4530.000000,N,00415.000000,E,1,07,0.1,1234,M,,,,0*2A"},
        // South and west give positive degrees and minutes with their letters,
        // from an M10 magnitude + "W" as from a signed longitude with a stale "E".
        CasGpgga{"SouthWestM10", 9, 5, 7, -45.5L, 1.5L, "W", "M10", 7, 1234,
                 "$GPGGA,090507.00,4530.000000,S,00130.000000,W,1,07,0.1,1234,M,,,,0*27"},
        CasGpgga{"SouthWestSigned", 9, 5, 7, -45.5L, -1.5L, "E", "M12", 7, 1234,
                 "$GPGGA,090507.00,4530.000000,S,00130.000000,W,1,07,0.1,1234,M,,,,0*27"},
        // Minutes rounding to 60 carry into the degrees.
        CasGpgga{"MinutesCarry", 23, 59, 59, 44.99999999999L, 179.9999999999L, "W", "M2k2", 12, -12,
                 "$GPGGA,235959.00,4500.000000,N,18000.000000,W,1,12,0.1,-12,M,,,,0*16"},
        // An hour pushed past midnight by the offset shows modulo 24.
        CasGpgga{"HourPast24SmallMinutes", 25, 0, 0, 0.0001L, 0, "", "M12", 0, 0,
                 "$GPGGA,010000.00,0000.006000,N,00000.000000,E,1,00,0.1,0,M,,,,0*17"}),
    [](const auto& info) { return std::string(info.param.nom); });

// NaN, a latitude past 90, a longitude past 180 and an infinite longitude each make BuildGpgga
// throw invalid_argument instead of writing a sentence.
TEST(BuildGpgga, RefusesAPositionNoSentenceCanCarry) {
    const long double nan = std::numeric_limits<long double>::quiet_NaN();
    for (auto [lat, lon] : {std::pair{nan, 0.0L}, {90.5L, 0.0L}, {0.0L, -180.5L}, {0.0L, INFINITY}}) {
        TDonneesSonde d;
        d.TypeSonde = "M12";
        d.Lat = lat;
        d.Lon = lon;
        // Cast to double so the failure message can print the values.
        EXPECT_THROW(BuildGpgga(d), std::invalid_argument) << static_cast<double>(lat) << " " << static_cast<double>(lon);
    }
}

// Minutes are zero-padded to two integer digits with six decimals; 0.0000004 rounds away to zero.
TEST(FormatMinutes, AlwaysTwoIntegerDigits) {
    EXPECT_EQ(FormatMinutes(5.5L), "05.500000");
    EXPECT_EQ(FormatMinutes(0), "00.000000");
    EXPECT_EQ(FormatMinutes(59.25L), "59.250000");
    EXPECT_EQ(FormatMinutes(0.0000004L), "00.000000");
}

// ---------------------------------------------------------------- checksum

TEST(NmeaChecksumOk, Rules) {
    // The sentence of the Worked case above, checksum 2A.
    const std::string worked = "$GPGGA,090507.00,4530.000000,N,00415.000000,E,1,07,0.1,1234,M,,,,0*2A";
    const std::string runTogether = "$GPGGA,1*7A$GPRMC,2";
    // A second '$' 101 characters after the first; the 99-x case puts it 100th.
    const std::string farDollar = "$" + std::string(100, 'x') + "$";
    const struct {
        std::string phrase;
        bool ok;
    } cas[] = {
        {worked, true},
        {"$GPGGA,090507.00,4530.000000,N,00415.000000,E,1,07,0.1,1234,M,,,,0*2a", true},  // either case
        {"$GPGGA,090507.00,4530.000000,N,00415.000000,E,1,07,0.1,1234,M,,,,0*2B", false},
        {"$GPGGA,090507.00,4530.000000,N,00415.000000,E,1,07,0.1,1234,M,,,,0", true},  // no checksum
        {"GPGGA,090507.00,4530.000000,N,00415.000000,E,1,07,0.1,1234,M,,,,0*2A", true},  // no "$": from the start
        {"$GPGGA,090507.00,4530.000000,N,00415.000000,E,1,07,0.1,1234,M,,,,0*2AXY", true},
        {runTogether, false},
        {"$" + std::string(99, 'x') + "$", false},  // second "$" as the 100th character after the first
        {farDollar, true},                                 // ... and as the 101st
        {"$GPGGA,1*2", false},                             // one digit is not a checksum
        {"$GPGGA,1*", false},
        {"$GPGGA,1*G1", false},
        {"*00", true},
    };
    // Per the table: the hex digits may be lower case, a missing '*' passes, text after two hex
    // digits is ignored, one digit, no digit or a non-hex digit fails, and a second '$' within 100
    // characters of the first fails; "*00" passes since the XOR of no bytes is 0.
    for (const auto& c : cas) EXPECT_EQ(NmeaChecksumOk(c.phrase), c.ok) << c.phrase;
}

// ---------------------------------------------------------------- $GPGGA in

struct CasLecture {
    // One reading case: the sentence, the expected result and what the record must hold
    // afterwards, zeros where nothing is stored.
    const char* phrase;
    bool ok;
    long double lat, lon;
    std::int32_t alti;
    std::uint16_t h, m, s;
};

class ParseGpggaTest : public ::testing::TestWithParam<CasLecture> {};

// The record is preloaded so the checks show ParseGpgga clears Sats, Pile and Tup, sets TypeSonde
// to "1111" and empties EstOuest even on the cases that return false.
TEST_P(ParseGpggaTest, FillsTheRecord) {
    const CasLecture& c = GetParam();
    TDonneesSonde d;
    d.Sats = 9;
    d.Pile = 3.1L;
    d.Tup = -40;
    SuiviGpgga suivi;
    // calcul is false here, so no vertical speed is computed.
    ASSERT_EQ(ParseGpgga(c.phrase, false, d, suivi), c.ok);
    EXPECT_EQ(d.TypeSonde, "1111");
    EXPECT_EQ(d.Sats, 0);
    EXPECT_EQ(d.Pile, 0);
    EXPECT_EQ(d.Tup, 0);
    // Lat and Lon are long double; compared as double within 1e-12.
    EXPECT_NEAR(static_cast<double>(d.Lat), static_cast<double>(c.lat), 1e-12);
    EXPECT_NEAR(static_cast<double>(d.Lon), static_cast<double>(c.lon), 1e-12);
    EXPECT_EQ(d.Alti, c.alti);
    EXPECT_EQ(d.Heure, c.h);
    EXPECT_EQ(d.Minute, c.m);
    EXPECT_EQ(d.Seconde, c.s);
    EXPECT_EQ(d.EstOuest, "");
}

// 4530.30 S reads as -(45 + 30.30 / 60) = -45.505 and 00415.6 W as -(4 + 15.6 / 60) = -4.26. The
// failing cases show the field order: altitude, then time, then position, each stored as soon as
// read, so a bad latitude leaves altitude and time, a bad time leaves only altitude, and a bad
// altitude leaves nothing.
INSTANTIATE_TEST_SUITE_P(
    Cas, ParseGpggaTest,
    ::testing::Values(
        // Altitude rounds halves to even.
        CasLecture{"$GPGGA,123456.00,4530.000000,N,00415.000000,E,1,07,0.1,1234.5,M,,,,0*3D", true, 45.5L, 4.25L,
                   1234, 12, 34, 56},
        CasLecture{"$GPGGA,123456,4530.30,S,00415.6,W,1,07,0.1,1235.5,M,,,,0*28", true, -45.505L, -4.26L, 1236, 12,
                   34, 56},
        // Only upper-case S and W change the sign.
        CasLecture{"$GPGGA,123456.00,4530.000000,s,00415.000000,w,1,07,0.1,100,M,,,,0*1C", true, 45.5L, 4.25L, 100,
                   12, 34, 56},
        // The character after the minutes' two digits goes, whatever it is.
        CasLecture{"$GPGGA,123456,4530x30,N,00415:6,E,1,07,0.1,7,M,,,,0", true, 45.505L, 4.26L, 7, 12, 34, 56},
        // No checksum at all is accepted; the third second of the day stays the third.
        CasLecture{"$GPGGA,000003,4530,N,00415,E,1,07,0.1,7,M,,,,0", true, 45.5L, 4.25L, 7, 0, 0, 3},
        // A latitude that does not convert: altitude and time are already stored.
        CasLecture{"$GPGGA,123456.00,45x0.000000,N,00415.000000,E,1,07,0.1,100,M,,,,0*58", false, 0, 0, 100, 12, 34,
                   56},
        // An empty altitude stops before the time.
        CasLecture{"$GPGGA,123456.00,4530.000000,N,00415.000000,E,1,07,0.1,,M,,,,0*22", false, 0, 0, 0, 0, 0, 0},
        // Minute 60 is no time of day.
        CasLecture{"$GPGGA,126000.00,4530.000000,N,00415.000000,E,1,07,0.1,100,M,,,,0*11", false, 0, 0, 100, 0, 0,
                   0},
        // A short sentence: the missing altitude field is empty.
        CasLecture{"$GPGGA,123456*7D", false, 0, 0, 0, 0, 0, 0}),
    [](const auto& info) { return "Cas" + std::to_string(info.index); });

// Each of these fails before any field is written: checksum mismatch, non-hex checksum, another
// sentence type, a space before '$', and a second sentence inside the first; the tracker's
// PrevFixTime stays 0 as well.
TEST(ParseGpgga, RefusedBeforeAnythingIsStored) {
    for (const char* phrase : {
             "$GPGGA,123456.00,4530.000000,N,00415.000000,E,1,07,0.1,1234.5,M,,,,0*3E",  // checksum differs
             "$GPGGA,123456.00,4530.000000,N,00415.000000,E,1,07,0.1,1234.5,M,,,,0*ZZ",  // not hexadecimal
             "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A",
             " $GPGGA,123456,4530,N,00415,E,1,07,0.1,7,M,,,,0",
             "$GPGGA,1*00$GPGGA,123456,4530,N,00415,E,1,07,0.1,7,M,,,,0",
         }) {
        TDonneesSonde d;
        d.TypeSonde = "M10";
        d.Sats = 9;
        d.Alti = 55;
        SuiviGpgga suivi;
        EXPECT_FALSE(ParseGpgga(phrase, true, d, suivi)) << phrase;
        EXPECT_EQ(d.TypeSonde, "M10") << phrase;
        EXPECT_EQ(d.Sats, 9);
        EXPECT_EQ(d.Alti, 55);
        EXPECT_EQ(suivi.PrevFixTime, 0);
    }
}

// With calcul true, Vmoc becomes 0.9 times its old value plus 0.1 times the altitude change over
// the seconds since the previous fix.
TEST(ParseGpgga, VerticalSpeedSmoothing) {
    const auto phrase = [](const std::string& heure, int alti) {
        return "$GPGGA," + heure + ",4530.00,N,00415.00,E,1,07,0.1," + std::to_string(alti) + ",M,,,,0";
    };
    TDonneesSonde d;
    // Preset to 3 so the first step shows the first sentence sets Vmoc to 0 instead of smoothing
    // from a leftover value.
    d.Vmoc = 3;
    SuiviGpgga suivi;
    const struct {
        const char* heure;
        int alti;
        bool calcul;
        double vmoc;
    } pas[] = {
        {"120000", 1000, true, 0},     // first sentence: no speed yet
        {"120001", 1005, true, 0.5},   // 0.9 x 0 + 5 m / 1 s x 0.1
        {"120001", 2000, true, 0.5},   // same time: unchanged, but the altitude is remembered
        {"120003", 2010, true, 0.95},  // 0.9 x 0.5 + 10 m / 2 s x 0.1
        {"120010", 9000, false, 0.95}, // not asked: neither the speed nor the memory moves
        {"120005", 1990, true, -0.145},  // 0.9 x 0.95 - 20 m / 2 s x 0.1
    };
    // One record and one tracker go through all steps, so each step builds on the one before.
    for (const auto& p : pas) {
        ASSERT_TRUE(ParseGpgga(phrase(p.heure, p.alti), p.calcul, d, suivi)) << p.heure;
        EXPECT_NEAR(static_cast<double>(d.Vmoc), p.vmoc, 1e-9) << p.heure;
    }
    // The last step's -0.145 is computed from 2010 m at 120003, showing the unasked step stored
    // nothing; its own 1990 m is what the tracker now holds.
    EXPECT_EQ(suivi.PrevFixAltitude, 1990);
}

// ---------------------------------------------------------------- $GPRMC in

TEST(ParseGprmc, SpeedAndCourse) {
    // Speed is knots times 0.514, so 22.4 knots gives 11.5136; the course rounds half to even,
    // 84.5 to 84 and 85.5 to 86.
    const struct {
        const char* phrase;
        bool ok;
        double vitesse;
        std::int32_t angle;
    } cas[] = {
        {"$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A", true, 22.4 * 0.514, 84},
        {"$GPRMC,123519,A,4807.038,N,01131.000,E,010.0,084.5,230394,003.1,W*6E", true, 5.14, 84},  // half to even
        {"$GPRMC,123519,A,4807.038,N,01131.000,E,010.0,085.5,230394,003.1,W*6F", true, 5.14, 86},
        {"$GPRMC,123519,A,4807.038,N,01131.000,E,010.0,,230394,003.1,W*49", false, 5.14, -1},  // speed kept
        {"$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6B", false, -1, -1},
        {"$GPGGA,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W", false, -1, -1},
    };
    for (const auto& c : cas) {
        TDonneesSonde d;
        // Preset to -1 so an untouched field shows: an empty course keeps the speed already
        // stored, and a bad checksum or another sentence type stores neither.
        d.VitesseVent = -1;
        d.AngleVent = -1;
        EXPECT_EQ(ParseGprmc(c.phrase, d), c.ok) << c.phrase;
        EXPECT_NEAR(static_cast<double>(d.VitesseVent), c.vitesse, 1e-12) << c.phrase;
        EXPECT_EQ(d.AngleVent, c.angle) << c.phrase;
    }
}

// ---------------------------------------------------------------- $EXTDA in

TEST(ParseExtda, ValuesAndRsTxt) {
    // Values are the fields after the tag up to the first empty field or the one holding '*'; each
    // goes to rs.txt followed by CRLF, then one empty line, replacing what the file held.
    const std::string rs = test::TempDir() + "/rs.txt";
    const struct {
        const char* phrase;
        std::vector<std::string> valeurs;
        const char* fichier;
    } cas[] = {
        {"$EXTDA,1,2,3*50", {"1", "2"}, "1\r\n2\r\n\r\n"},  // the field with "*" is not a value
        {"$EXTDA,1,2,3,*7C", {"1", "2", "3"}, "1\r\n2\r\n3\r\n\r\n"},
        {"$EXTDA,1,,3", {"1"}, "1\r\n\r\n"},
        {"$EXTDA,45.1,-3.2,12000", {"45.1", "-3.2", "12000"}, "45.1\r\n-3.2\r\n12000\r\n\r\n"},
        {"$EXTDA", {}, "\r\n"},
        {"$EXTDA,1,2,3*00", {"1", "2"}, "1\r\n2\r\n\r\n"},  // the checksum is not verified
    };
    for (const auto& c : cas) {
        // The preloaded vector and file show that both are replaced, not appended to.
        std::vector<std::string> valeurs{"ancienne"};
        test::WriteFile(rs, "ancien contenu");
        ASSERT_TRUE(ParseExtda(c.phrase, valeurs, rs)) << c.phrase;
        EXPECT_EQ(valeurs, c.valeurs) << c.phrase;
        EXPECT_EQ(test::ReadFile(rs), c.fichier) << c.phrase;
    }
}

// Another tag or a missing '$' returns false and leaves the values alone; a file in an absent
// directory cannot be written, so the call fails.
TEST(ParseExtda, OtherSentencesAndUnwritableFile) {
    const std::string dir = test::TempDir();
    std::vector<std::string> valeurs{"v"};
    EXPECT_FALSE(ParseExtda("$GPGGA,1,2", valeurs, dir + "/rs.txt"));
    EXPECT_FALSE(ParseExtda("EXTDA,1,2", valeurs, dir + "/rs.txt"));
    EXPECT_EQ(valeurs, std::vector<std::string>{"v"});
    EXPECT_FALSE(ParseExtda("$EXTDA,1,2", valeurs, dir + "/absent/rs.txt"));
}

// ---------------------------------------------------------------- robustness

// Arbitrary bytes, and valid sentences with bytes changed, cut or repeated: the
// readers answer true or false, never crash, and what they store is sane.
TEST(NmeaRobustness, ParsersSurviveArbitraryBytes) {
    // Fuzzes the three readers with 20000 inputs from a fixed seed, so a failure repeats
    // identically on every run.
    const std::string rs = test::TempDir() + "/rs.txt";
    const std::vector<std::string> graines = {
        "$GPGGA,123456.00,4530.000000,N,00415.000000,E,1,07,0.1,1234.5,M,,,,0*3D",
        "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A",
        "$EXTDA,1,2,3,*7C",
    };
    // Mutations draw from NMEA punctuation, digits, hex letters and sentence letters, so mutated
    // inputs still reach deep into the parsers.
    const std::string alphabet = "$*,.-+0123456789ABCDEFabcdefNSEWGPRMCXTDe \r\n\t";
    std::mt19937 rng(20170417);
    // One record and one tracker serve every input, so state left by one input feeds the next.
    TDonneesSonde d;
    SuiviGpgga suivi;
    std::vector<std::string> valeurs;
    for (int i = 0; i < 20000; ++i) {
        std::string s;
        // One input in four is up to 299 random bytes; the rest are a seed sentence with one to
        // four edits.
        if (i % 4 == 0) {
            const std::size_t n = rng() % 300;
            for (std::size_t k = 0; k < n; ++k) s.push_back(static_cast<char>(rng() % 256));
        } else {
            s = graines[rng() % graines.size()];
            const int mutations = 1 + static_cast<int>(rng() % 4);
            for (int k = 0; k < mutations && !s.empty(); ++k) {
                const std::size_t p = rng() % s.size();
                // Replace one character, erase up to five, insert a run of up to 40 copies of one
                // character, or cut off the rest.
                switch (rng() % 4) {
                    case 0: s[p] = alphabet[rng() % alphabet.size()]; break;
                    case 1: s.erase(p, 1 + rng() % 5); break;
                    case 2: s.insert(p, std::string(1 + rng() % 40, alphabet[rng() % alphabet.size()])); break;
                    default: s.resize(p); break;
                }
            }
        }
        // The result is ignored; the call must only return.
        NmeaChecksumOk(s);
        if (ParseGpgga(s, true, d, suivi)) {
            // The bounds are loose: any accepted sentence must still leave finite coordinates,
            // latitude under 100, longitude under 1000, an hour of the day and a finite Vmoc.
            ASSERT_TRUE(std::isfinite(d.Lat) && std::fabs(d.Lat) < 100) << s;
            ASSERT_TRUE(std::isfinite(d.Lon) && std::fabs(d.Lon) < 1000) << s;
            ASSERT_LT(d.Heure, 24);
            ASSERT_TRUE(std::isfinite(d.Vmoc));
        }
        ParseGprmc(s, d);
        ParseExtda(s, valeurs, rs);
    }
}

}  // namespace
}  // namespace sondalis

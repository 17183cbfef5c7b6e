// SPDX-License-Identifier: GPL-3.0-or-later
// M20 frames: the serial, the fields of a hand-built frame, both frame lengths
// and the firmware-dependent bytes.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "decode/M20.h"
#include "demod/ChecksumM10.h"
#include "util/Clock.h"

namespace sondalis {
namespace {

using Octets = std::array<std::uint8_t, 205>;

void BE(Octets& o, int pos, int n, std::uint32_t v) {
    for (int i = n - 1; i >= 0; --i, v >>= 8) o[static_cast<std::size_t>(pos + i)] = static_cast<std::uint8_t>(v);
}

// A frame of firmware fw: 51.4 N, 1.5 W, 1234.56 m, vE 3.00, vN -4.00, vUp 5.50 m/s,
// day 1 12:00:00 GPS, serial 309-3-03709, battery 170 (2.2 V).
Octets Trame(std::uint8_t fw, bool courte = false) {
    Octets o{};
    o[0] = courte ? kM20Courte : kM20Longue;
    o[1] = kM20Type;
    BE(o, 0x08, 3, 123456);
    BE(o, 0x0B, 2, 300);
    BE(o, 0x0D, 2, static_cast<std::uint16_t>(-400));
    BE(o, 0x0F, 3, 129600);
    o[0x12] = 0x2C, o[0x13] = 0xF5, o[0x14] = 0x39;
    o[0x15] = 7;
    BE(o, 0x18, 2, 550);
    BE(o, 0x1A, 2, 2345);
    BE(o, 0x1C, 4, 51400000);
    BE(o, 0x20, 4, static_cast<std::uint32_t>(-1500000));
    o[0x26] = 170;
    o[courte ? 0x41 : 0x43] = fw;
    if (fw < kM20FirmwarePression) {
        std::array<std::uint8_t, 23> bloc{};
        bloc[0] = 0x16;
        for (int i = 2; i <= 0x15; ++i) bloc[static_cast<std::size_t>(i - 1)] = o[static_cast<std::size_t>(i)];
        std::uint32_t s = 0;
        BE(o, 0x16, 2, SommeM10(bloc, 23, s));
    } else {
        // 1013.25 hPa = 4150272 / 4096: bytes 25 24 16.
        o[0x25] = 0x3F, o[0x24] = 0x54, o[0x16] = 0x00;
    }
    return o;
}

class M20Test : public ::testing::Test {
protected:
    Options options;
    TDonneesSonde donnees;
    Session session;
    ManualClock clock;
    DecodeurM20 decodeur{options, donnees, session, clock};
    std::string texte;
};

TEST(SerieM20, WorkedWords) {
    EXPECT_EQ(SerieM20(0x39F52C), "309-3-03709");
    // Every bit field at its largest: Y 9, MM 12 (bits 0..6 = 119), N 8, P 1, NNNN 8191.
    EXPECT_EQ(SerieM20((1u << 23) | (8191u << 10) | (7u << 7) | 119u), "912-8-18191");
    EXPECT_EQ(SerieM20(0), "001-1-00000");
}

TEST_F(M20Test, FieldsOfAFrame) {
    options.bHeureGPS_PC = true;
    options.CorAltitude = 0;
    ASSERT_TRUE(decodeur.DecoderM20(Trame(5), texte));
    EXPECT_EQ(texte, " J=1 12h0mn0 N51.40000 W1.50000 alti=1235  5.0m/s 143° 5.5m/s Pile=2.20 NSer=309-3-03709");
    EXPECT_EQ(donnees.TypeSonde, "M20");
    EXPECT_EQ(donnees.Lat, 51.4L);
    EXPECT_EQ(donnees.Lon, -1.5L);
    EXPECT_EQ(donnees.LonSignee(), -1.5L);
    EXPECT_EQ(donnees.Alti, 1235);
    EXPECT_EQ(donnees.Vmoc, 5.5L);
    EXPECT_EQ(donnees.AngleVent, 143);
    EXPECT_EQ(donnees.NumSer, "309-3-03709");
    EXPECT_EQ(donnees.Jour, 1);
    EXPECT_EQ(donnees.Heure, 12);
    EXPECT_EQ(donnees.Nouveau, 1);
}

// The 24-bit seconds field can hold more than a week, more even than 32-bit
// milliseconds: such a count leaves the time as the previous frame set it.
TEST_F(M20Test, SecondsPastWhatMillisecondsHoldLeaveTheTime) {
    options.bHeureGPS_PC = true;
    ASSERT_TRUE(decodeur.DecoderM20(Trame(5), texte));  // day 1 12:00:00
    const struct {
        std::uint32_t secondes;
        int jour, heure, minute, seconde;
    } cas[] = {
        {604799, 6, 23, 59, 59},   // the last second of the week
        {2147483, 24, 20, 31, 23}, // the largest count milliseconds hold
        {2147484, 24, 20, 31, 23}, // one more: unchanged
        {0xFFFFFF, 24, 20, 31, 23},
        {0, 0, 0, 0, 0},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.secondes);
        Octets o = Trame(7);
        BE(o, 0x0F, 3, c.secondes);
        ASSERT_TRUE(decodeur.DecoderM20(o, texte));
        EXPECT_EQ(donnees.Jour, c.jour);
        EXPECT_EQ(donnees.Heure, c.heure);
        EXPECT_EQ(donnees.Minute, c.minute);
        EXPECT_EQ(donnees.Seconde, c.seconde);
    }
}

TEST_F(M20Test, FirmwareDecidesWhatByte16Carries) {
    options.bHeureGPS_PC = true;
    options.bAlter = kHiddenModeKey;
    ASSERT_TRUE(decodeur.DecoderM20(Trame(5), texte));
    EXPECT_NE(texte.find(" Bloc=ok"), std::string::npos) << texte;
    EXPECT_EQ(texte.find("hPa"), std::string::npos);
    EXPECT_NE(texte.find(" Firm=5"), std::string::npos);

    Octets abime = Trame(5);
    abime[0x03] ^= 0x40;  // a PTU byte: the block check fails, the frame check decides alone
    ASSERT_TRUE(decodeur.DecoderM20(abime, texte));
    EXPECT_NE(texte.find(" Bloc=erreur"), std::string::npos);

    ASSERT_TRUE(decodeur.DecoderM20(Trame(7), texte));
    EXPECT_NE(texte.find(" P=1013.3hPa"), std::string::npos) << texte;
    EXPECT_EQ(texte.find("Bloc="), std::string::npos);

    // The short frame keeps its firmware byte at 0x41.
    ASSERT_TRUE(decodeur.DecoderM20(Trame(7, true), texte));
    EXPECT_NE(texte.find(" Firm=7"), std::string::npos);
    EXPECT_NE(texte.find(" P=1013.3hPa"), std::string::npos);
}

TEST_F(M20Test, OtherFramesAreNotDecoded) {
    Octets o = Trame(5);
    o[1] = 0x9F;
    EXPECT_FALSE(decodeur.DecoderM20(o, texte));
    o = Trame(5);
    o[0] = 100;
    EXPECT_FALSE(decodeur.DecoderM20(o, texte));
    EXPECT_EQ(texte, "");
    EXPECT_EQ(donnees.TypeSonde, "");
    EXPECT_EQ(donnees.Nouveau, 0);
}

}  // namespace
}  // namespace sondalis

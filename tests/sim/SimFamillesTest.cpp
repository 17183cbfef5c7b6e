// SPDX-License-Identifier: GPL-3.0-or-later
// M12 and iMet transmitter models: the bytes of their frames and the signal
// on the air. That the station reads these signals back is proven in
// tests/families.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/SimImet.h"
#include "sim/SimM12.h"

namespace sondalis {
namespace {

template <typename Modulateur>
std::vector<std::int16_t> Tout(Modulateur& m, std::int32_t bloc = 1 << 20) {
    std::vector<std::int16_t> v(static_cast<std::size_t>(m.NbEchantillons()));
    std::size_t fait = 0;
    while (const std::int32_t n =
               m.Generer(v.data() + fait, std::min<std::int32_t>(bloc, static_cast<std::int32_t>(v.size() - fait))))
        fait += static_cast<std::size_t>(n);
    EXPECT_EQ(fait, v.size());
    return v;
}

// ---- M12 -------------------------------------------------------------------

TEST(TrameM12Sim, FieldsAtTheirOffsetsUnderAModbusCrc) {
    TelemetrieM12 t;
    t.lat = -12.5;
    t.lon = 200;  // east of the antimeridian: -160
    t.alt = 1234.56;
    t.vEst = -1.5;
    t.vNord = 2.25;
    t.vMontee = -3;
    t.gpsMs = 0x01020304;
    t.sats = 9;
    const TrameM12 b = ConstruireTrameM12(t);
    const std::vector<std::uint8_t> attendu = {
        0x01, 9,    0,    0xFF, 0x41, 0x43, 0xE0,  // 01, sats, 0, lat -12500000
        0xF6, 0x76, 0x98, 0x00,                   // lon -160000000
        0x00, 0x01, 0xE2, 0x40,                   // alt 123456 cm
        0xFF, 0x6A, 0x00, 0xE1, 0xFE, 0xD4,       // vE -150, vN 225, vUp -300 cm/s
        0x01, 0x02, 0x03, 0x04,                   // GPS ms
    };
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin(), b.begin() + 25), attendu);
    for (int i = 25; i < 45; ++i) EXPECT_EQ(b[static_cast<std::size_t>(i)], 0) << i;
    // CRC-16/MODBUS over AA AA AA and bytes 0..44, high byte first.
    std::uint16_t c = 0xFFFF;
    std::vector<std::uint8_t> couverts = {0xAA, 0xAA, 0xAA};
    couverts.insert(couverts.end(), b.begin(), b.begin() + 45);
    for (const std::uint8_t o : couverts) {
        c ^= o;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xA001 : c >> 1;
    }
    EXPECT_EQ(b[45], c >> 8);
    EXPECT_EQ(b[46], c & 0xFF);
}

TEST(TrameM12Sim, RefusesValuesItsFieldsCannotCarry) {
    const std::vector<std::function<void(TelemetrieM12&)>> cas = {
        [](TelemetrieM12& t) { t.lat = 90.5; },      [](TelemetrieM12& t) { t.sats = 256; },
        [](TelemetrieM12& t) { t.vEst = 328; },      [](TelemetrieM12& t) { t.gpsMs = -1; },
        [](TelemetrieM12& t) { t.gpsMs = 604800000; }, [](TelemetrieM12& t) { t.alt = 3e7; },
    };
    for (std::size_t i = 0; i < cas.size(); ++i) {
        TelemetrieM12 t;
        cas[i](t);
        EXPECT_THROW(ConstruireTrameM12(t), std::invalid_argument) << i;
    }
}

TEST(SignalM12Sim, AsynchronousBytesAtBitCentresIdleHighBetween) {
    for (const bool inverse : {false, true}) {
        SCOPED_TRACE(inverse);
        SignalM12 s;
        s.canal.passeBas = 0;
        s.canal.amplitude = 1000;
        s.canal.inverse = inverse;
        s.nbTrames = 2;
        ModulateurM12 m(s, PisteM12{});
        const std::vector<std::int16_t> v = Tout(m);
        const double echParBit = 44100 / 4800.0;
        for (int k = 0; k < 2; ++k) {
            const double debut = m.DebutTrame(k);
            std::string vu;
            for (int j = 0; j < 10 * (3 + 47); ++j) {
                const int x = v[static_cast<std::size_t>(std::lround(debut + (j + 0.5) * echParBit))] * (inverse ? -1 : 1);
                vu += x == 1000 ? '1' : x == -1000 ? '0' : '?';
            }
            // 0xAA: start, 01010101, stop; 0x01: start, 10000000, stop.
            EXPECT_EQ(vu.substr(0, 40), "0010101011" "0010101011" "0010101011" "0100000001") << k;
            const TrameM12& t = m.Trame(k);
            for (int o = 0; o < 47; ++o) {
                int octet = 0;
                for (int i = 0; i < 8; ++i) octet |= (vu[static_cast<std::size_t>(30 + 10 * o + 1 + i)] == '1') << i;
                EXPECT_EQ(octet, t[static_cast<std::size_t>(o)]) << o;
            }
            // The idle line before and after the burst.
            const int haut = inverse ? -1000 : 1000;
            EXPECT_EQ(v[static_cast<std::size_t>(debut) - 2], haut);
            EXPECT_EQ(v[static_cast<std::size_t>(debut + m.DureeTrame() * 44100) + 2], haut);
        }
    }
}

TEST(SignalM12Sim, SameSeedSameSamplesAndOnlyWholeFrames) {
    SignalM12 s;
    s.canal.snrDb = 10;
    s.nbTrames = 3;
    ModulateurM12 a(s, PisteM12{}), b(s, PisteM12{});
    EXPECT_EQ(Tout(a), Tout(b, 997));
    s.duree = 2.25;  // frames at 0.2 and 1.2 s; the one at 2.2 s would be cut
    EXPECT_EQ(ModulateurM12(s, PisteM12{}).NbTrames(), 2);
    s.nbSync = 101;  // more sync bytes than a frame takes
    EXPECT_THROW(ModulateurM12(s, PisteM12{}), std::invalid_argument);
}

// ---- iMet ------------------------------------------------------------------

TEST(PaquetImetSim, LayoutCheckByteAndDoubled0x10) {
    TelemetrieImet t;
    t.numero = 0x1010;
    t.serie = "AB\x10" "CD";  // a 0x10 in the data part
    t.gpsS = 0x00020010;
    const PaquetImet p = ConstruirePaquetImet(t);
    EXPECT_EQ(std::vector<std::uint8_t>(p.begin(), p.begin() + 10),
              (std::vector<std::uint8_t>{0x69, 0x69, 0x69, 0x69, 0x69, 0x10, 0xB9, 0x01, 0x10, 0x10}));
    EXPECT_EQ(p[192], 0x10);
    EXPECT_EQ(p[193], 0x03);
    std::uint8_t x = 0;
    for (int i = 5; i < 194; ++i)
        if (p[static_cast<std::size_t>(i)] != 0x10) x ^= p[static_cast<std::size_t>(i)];
    EXPECT_EQ(p[194], x);
    // On the air: the header's and the trailer's 0x10 once, each data 0x10 twice.
    const std::vector<std::uint8_t> emis = OctetsEmisImet(p);
    EXPECT_EQ(emis.size(), 195u + 4);  // frame number (two), serial, time
    EXPECT_EQ(std::vector<std::uint8_t>(emis.begin() + 5, emis.begin() + 12),
              (std::vector<std::uint8_t>{0x10, 0xB9, 0x01, 0x10, 0x10, 0x10, 0x10}));
    EXPECT_EQ(std::vector<std::uint8_t>(emis.end() - 3, emis.end()), (std::vector<std::uint8_t>{0x10, 0x03, p[194]}));
}

TEST(PaquetImetSim, RefusesValuesItsFieldsCannotCarry) {
    const std::vector<std::function<void(TelemetrieImet&)>> cas = {
        [](TelemetrieImet& t) { t.lat = -90.5; },  [](TelemetrieImet& t) { t.serie = "ABCD"; },
        [](TelemetrieImet& t) { t.vMontee = -164; }, [](TelemetrieImet& t) { t.gpsS = 604800; },
        [](TelemetrieImet& t) { t.alt = 2.2e6; },
    };
    for (std::size_t i = 0; i < cas.size(); ++i) {
        TelemetrieImet t;
        cas[i](t);
        EXPECT_THROW(ConstruirePaquetImet(t), std::invalid_argument) << i;
    }
}

// Lengths in samples between upward zero crossings.
std::vector<int> Periodes(const std::vector<std::int16_t>& v, std::size_t debut, std::size_t fin) {
    std::vector<int> p;
    std::size_t dernier = 0;
    for (std::size_t i = debut + 1; i < fin; ++i) {
        if (v[i - 1] < 0 && v[i] >= 0) {
            if (dernier) p.push_back(static_cast<int>(i - dernier));
            dernier = i;
        }
    }
    return p;
}

TEST(SignalImetSim, ToneCyclesCarryTheBytes) {
    SignalImet s;
    s.canal.rate = 48000;  // 10 samples a 4800 Hz cycle
    s.canal.passeBas = 0;
    s.nbTrames = 1;
    ModulateurImet m(s, PisteImet{});
    const std::vector<std::int16_t> v = Tout(m);
    // 0.2 s of 1200 Hz, then 0x69 = 1001 0110: bits 1,0,0,1,0,1,1,0, then one long cycle.
    const std::vector<int> p = Periodes(v, 0, 48000);
    ASSERT_GT(p.size(), 300u);
    std::size_t i = 0;
    while (p[i] == 40) ++i;
    EXPECT_GE(i, 230u);
    EXPECT_EQ(std::vector<int>(p.begin() + static_cast<std::ptrdiff_t>(i), p.begin() + static_cast<std::ptrdiff_t>(i) + 12),
              (std::vector<int>{10, 10, 20, 20, 10, 10, 20, 10, 10, 10, 10, 20}));
    EXPECT_EQ(p[i + 12], 40);
    // The closing byte after the last packet, then the tone goes on.
    EXPECT_EQ(m.NbEchantillons(), std::lround((0.2 + 1 + ModulateurImet::kDureeFermeture) * 48000));
    const std::vector<int> fin = Periodes(v, 57600 - 200, v.size());
    EXPECT_EQ(std::count(fin.begin(), fin.end(), 10), 8);  // the four 1 bits of 0x69
}

TEST(SignalImetSim, OnlyPacketsHandedOverWithinTheFileAreSent) {
    SignalImet s;
    s.nbTrames = 5;
    s.duree = 3.1;  // packets at 0.2, 1.2, 2.2 s; the one at 2.2 s is closed at 3.2 s
    EXPECT_EQ(ModulateurImet(s, PisteImet{}).NbTrames(), 2);
    s.duree.reset();
    PaquetImet plein = ConstruirePaquetImet(PisteImet{}.depart);
    std::fill(plein.begin() + 23, plein.begin() + 132, std::uint8_t{0x10});  // 109 doubled bytes: too long for a second
    EXPECT_THROW(ModulateurImet(s, std::vector<PaquetImet>{plein}), std::invalid_argument);
}

}  // namespace
}  // namespace sondalis

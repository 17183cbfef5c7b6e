// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <memory>

#include "app/ScopeGeometry.h"

namespace sondalis {
namespace {

using P = PointScope;

// Returns the first polyline of that colour. It throws when there is none, so a missing curve
// fails the test instead of reading nothing.
const PolyligneScope& Courbe(const DessinScope& d, Couleur c) {
    for (const auto& p : d.courbes)
        if (p.couleur == c) return p;
    throw std::runtime_error("no curve of that colour");
}

// Texts are picked by their y row, in drawing order. These tests use 0 for the top band, 10 for
// ticks, 155 for bit characters and 170 for bytes.
std::vector<TexteScope> TextesEn(const DessinScope& d, std::int32_t y) {
    std::vector<TexteScope> r;
    for (const auto& t : d.textes)
        if (t.y == y) r.push_back(t);
    return r;
}

class ScopeGeometryTest : public ::testing::Test {
protected:
    // A 1000 × 300 view with zoom and gain left at their defaults. At 5 pixels a sample it shows
    // 200 samples.
    ScopeGeometryTest() : slot(std::make_unique<TTrame>()) {
        scope.largeur = 1000;
        scope.hauteur = 300;  // mid = 150
    }
    TScope scope;
    std::unique_ptr<TTrame> slot;
};

TEST_F(ScopeGeometryTest, SamplesAndTraceAreFivePixelSteps) {
    // At gain 1 a sample moves 300 units a pixel: 3000 gives y 140. A correlation value moves one
    // unit a pixel: 85 gives y 65.
    slot->Echantillons[0] = 3000;  // 10 pixels up
    slot->Echantillons[1] = -299;  // less than a pixel: division toward zero
    slot->Trace[0] = 85;
    slot->Trace[1] = 10;
    const DessinScope d = DessinerScope(scope, *slot, 44100, false);

    // Each sample adds two points: across to its x at the previous height, then up or down to its
    // own height. That is why sample 0 gives (0,150) then (0,140). Sample 200 ends the curve at x
    // 1000.
    const auto& vert = Courbe(d, Couleur::Vert).points;
    ASSERT_EQ(vert.size(), 1u + 2u * 201u);  // the start, then two points for each of samples 0..200
    EXPECT_EQ(std::vector<P>(vert.begin(), vert.begin() + 5), (std::vector<P>{{0, 150}, {0, 150}, {0, 140}, {5, 140}, {5, 150}}));
    const auto& rouge = Courbe(d, Couleur::Rouge).points;
    EXPECT_EQ(std::vector<P>(rouge.begin(), rouge.begin() + 5), (std::vector<P>{{0, 150}, {0, 150}, {0, 65}, {5, 65}, {5, 140}}));
    EXPECT_EQ(vert.back(), (P{1000, 150}));

    // An M12 decision level is in sample units: drawn on the samples' scale.
    slot->Trace[0] = 6000;
    // With the M12 flag the red level uses the samples' 300 units a pixel, so 6000 is 20 pixels
    // up, at y 130.
    const DessinScope m12 = DessinerScope(scope, *slot, 44100, false, true);
    EXPECT_EQ(Courbe(m12, Couleur::Rouge).points[2], (P{0, 130}));
}

TEST_F(ScopeGeometryTest, GridAndOneTickPerMillisecond) {
    const DessinScope d = DessinerScope(scope, *slot, 44100, false);
    ASSERT_GE(d.traits.size(), 2u);
    // The grid lines lie 100 pixels above and below the middle line.
    EXPECT_EQ(d.traits[0].a, (P{0, 50}));
    EXPECT_EQ(d.traits[0].b, (P{1000, 50}));
    EXPECT_EQ(d.traits[1].a, (P{0, 250}));
    // 1000 pixels are 200 samples = 4.535 ms: ticks at 0..4 ms, 220.5 pixels apart, halves to even.
    const auto ticks = TextesEn(d, 10);
    ASSERT_EQ(ticks.size(), 5u);
    const std::int32_t xs[] = {0, 220, 441, 662, 882};
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        EXPECT_EQ(ticks[i].x, xs[i]);
        EXPECT_EQ(ticks[i].texte, std::to_string(i) + ".00");
        EXPECT_EQ(ticks[i].couleur, Couleur::Blanc);
    }
}

TEST_F(ScopeGeometryTest, MarkersSoftValuesAndBytesInHiddenMode) {
    // Markers at samples 10 and 20 sit at x 50 and 100. Soft values use 3000 units a pixel, so
    // 6000 gives y 148. Bytes at samples 30 and 38 are drawn at x 150 and 190 as two upper-case
    // hexadecimal digits.
    slot->NbBits = 2;
    slot->Marques[0] = {10, '1', 6000.0L};
    slot->Marques[1] = {20, '0', -4500.0L};  // -1.5 pixels rounds to -2
    slot->NbOctets = 2;
    slot->Octets[0] = 0x64;
    slot->Octets[1] = 0x9F;
    slot->PosOctets[0] = 30;
    slot->PosOctets[1] = 38;

    const DessinScope d = DessinerScope(scope, *slot, 44100, true);
    std::vector<P> marques;
    for (const auto& t : d.traits)
        if (t.couleur == Couleur::Rouge) marques.push_back(t.a);
    EXPECT_EQ(marques, (std::vector<P>{{50, 150}, {100, 150}}));
    const auto caracteres = TextesEn(d, 155);
    ASSERT_EQ(caracteres.size(), 2u);
    EXPECT_EQ(caracteres[0].texte, "1");
    EXPECT_EQ(caracteres[1].x, 100);
    EXPECT_EQ(Courbe(d, Couleur::Jaune).points,
              (std::vector<P>{{0, 150}, {50, 150}, {50, 148}, {100, 148}, {100, 152}}));
    const auto octets = TextesEn(d, 170);
    ASSERT_EQ(octets.size(), 2u);
    EXPECT_EQ(octets[0].texte, "64");
    EXPECT_EQ(octets[0].x, 150);
    EXPECT_EQ(octets[1].texte, "9F");
    EXPECT_EQ(octets[1].x, 190);

    // Without hidden mode no byte row is drawn.
    EXPECT_TRUE(TextesEn(DessinerScope(scope, *slot, 44100, false), 170).empty());
}

TEST_F(ScopeGeometryTest, FinOnAnEmptySlotLeavesTheCurvesEmptyButShiftsMarkers) {
    // With EchFin 0, FinClick puts the end in the middle of the 200 shown samples, so the position
    // becomes -100. The curves then get only their start point, yet the marker at sample 10 is
    // drawn at (10 + 100) × 5 = 550.
    slot->EchFin = 0;
    slot->NbBits = 1;
    slot->Marques[0] = {10, '1', 0.0L};
    scope.FinClick(slot->EchFin);
    EXPECT_EQ(scope.position, -100);

    const DessinScope d = DessinerScope(scope, *slot, 44100, false);
    EXPECT_EQ(Courbe(d, Couleur::Vert).points.size(), 1u);
    EXPECT_EQ(Courbe(d, Couleur::Rouge).points.size(), 1u);
    EXPECT_EQ(TextesEn(d, 155).at(0).x, 550);

    // DebClick brings the view back to the start, where the curves have samples again.
    scope.DebClick();
    EXPECT_GT(Courbe(DessinerScope(scope, *slot, 44100, false), Couleur::Vert).points.size(), 1u);
}

// The gain stretches the signal curves (samples, M12 decision level, soft
// values) but not the correlation in percent; the zoom stretches time, and
// the ticks thin out or close up so their labels keep apart.
TEST_F(ScopeGeometryTest, GainAndZoomStretchTheView) {
    slot->Echantillons[0] = 3000;
    slot->Trace[0] = 85;
    slot->NbBits = 1;
    slot->Marques[0] = {10, '1', 6000.0L};
    scope.zoom = 2;
    scope.gain = 4;
    // Zoom 2 gives 10 pixels a sample and 100 samples. Gain 4 turns 3000 into 40 pixels (y 110)
    // and the soft value 6000 into 8 pixels (y 142). The correlation 85 stays at y 65, and the
    // marker moves to x 100.
    DessinScope d = DessinerScope(scope, *slot, 44100, false);

    const auto& vert = Courbe(d, Couleur::Vert).points;
    ASSERT_EQ(vert.size(), 1u + 2u * 101u);  // 100 samples shown, 10 pixels each
    EXPECT_EQ(std::vector<P>(vert.begin(), vert.begin() + 5), (std::vector<P>{{0, 150}, {0, 150}, {0, 110}, {10, 110}, {10, 150}}));
    EXPECT_EQ(Courbe(d, Couleur::Rouge).points[2], (P{0, 65}));
    EXPECT_EQ(Courbe(d, Couleur::Jaune).points, (std::vector<P>{{0, 150}, {100, 150}, {100, 142}}));
    EXPECT_EQ(TextesEn(d, 155).at(0).x, 100);
    // 441 pixels a millisecond: a tick every 0.2 ms up to 2.27 ms.
    auto ticks = TextesEn(d, 10);
    ASSERT_EQ(ticks.size(), 12u);
    EXPECT_EQ(ticks[1].x, 88);
    EXPECT_EQ(ticks[1].texte, "0.20");
    EXPECT_EQ(ticks[11].texte, "2.20");
    EXPECT_EQ(TextesEn(d, 0).at(0).texte, "ms  zoom x2  gain x4");

    slot->Trace[0] = 6000;  // an M12 decision level is a signal: the gain applies
    // 6000 × 4 / 300 is 80 pixels up, at y 70.
    EXPECT_EQ(Courbe(DessinerScope(scope, *slot, 44100, false, true), Couleur::Rouge).points[2], (P{0, 70}));

    // A quarter: 1.25 pixels a sample, 55 a millisecond, a tick every 2 ms.
    scope.zoom = 0.25;
    scope.gain = 0.5;
    // 1.25 pixels a sample shows 800 samples, and gain 0.5 turns 3000 into 5 pixels. 55.125 pixels
    // a millisecond puts the 2 ms tick at 110.25, drawn at 110.
    d = DessinerScope(scope, *slot, 44100, false);
    ASSERT_EQ(Courbe(d, Couleur::Vert).points.size(), 1u + 2u * 801u);
    EXPECT_EQ(Courbe(d, Couleur::Vert).points[2], (P{0, 145}));
    EXPECT_EQ(Courbe(d, Couleur::Vert).points[3], (P{1, 145}));  // 1.25 rounds to 1
    ticks = TextesEn(d, 10);
    ASSERT_EQ(ticks.size(), 10u);  // 0 to 18 ms of 18.1
    EXPECT_EQ(ticks[1].x, 110);
    EXPECT_EQ(ticks[1].texte, "2.00");

    // The plain view says its unit and nothing more; the band is there at every zoom.
    scope.zoom = 1;
    scope.gain = 1;
    d = DessinerScope(scope, *slot, 44100, false);
    // The band height stays kBandeHaut, and at zoom 1 and gain 1 the top text is only the unit,
    // drawn right-aligned.
    EXPECT_EQ(d.bandeHaut, kBandeHaut);
    EXPECT_EQ(TextesEn(d, 0).at(0).texte, "ms");
    EXPECT_TRUE(TextesEn(d, 0).at(0).aDroite);
}

TEST(ScopeGeometry, ZoomKeepsTheSampleUnderTheMouseAndTheControlsFollowIt) {
    TScope scope;
    scope.position = 100;
    // x 500 is 100 samples past position 100 at 5 pixels a sample, so sample 200 is under the
    // mouse. At 10 pixels a sample that sample stays under x 500 when the position is 200 − 50 =
    // 150. The readout time is 200 / 44.1 − 1 ms.
    ASSERT_TRUE(ZoomerScope(scope, 500, 1));  // sample 200 under x = 500
    EXPECT_EQ(scope.zoom, 2);
    EXPECT_EQ(scope.position, 150);
    EXPECT_EQ(LectureSouris(scope, 500, 44100), "200 T=3.535147ms");
    GlisserScope(scope, 100, 50);  // 50 pixels are 5 samples now
    EXPECT_EQ(scope.position, 155);
    // SuivClick and PrecClick move by the 100 samples shown at zoom 2.
    scope.FinClick(1000);  // the end in the middle: half of 1000 pixels is 50 samples
    EXPECT_EQ(scope.position, 950);
    scope.SuivClick(2000);
    EXPECT_EQ(scope.position, 1050);
    scope.PrecClick();
    EXPECT_EQ(scope.position, 950);

    // Zoom stops at kZoomMax and a further zoom in returns false. Zooming out from position 10
    // would put the start before sample 0, so the position is held at 0.
    EXPECT_TRUE(ZoomerScope(scope, 0, 10));
    EXPECT_EQ(scope.zoom, TScope::kZoomMax);
    EXPECT_FALSE(ZoomerScope(scope, 0, 1));
    scope.position = 10;
    EXPECT_TRUE(ZoomerScope(scope, 500, -10));  // out from near the start: never before sample 0
    EXPECT_EQ(scope.zoom, TScope::kZoomMin);
    EXPECT_EQ(scope.position, 0);

    // Each step doubles the gain: three steps take 1 to 8. The gain is held at kGainMin, and a
    // step that changes nothing returns false.
    EXPECT_TRUE(GainScope(scope, 3));
    EXPECT_EQ(scope.gain, 8);
    EXPECT_TRUE(GainScope(scope, -20));
    EXPECT_EQ(scope.gain, TScope::kGainMin);
    EXPECT_FALSE(GainScope(scope, -1));
    VueNormaleScope(scope);
    EXPECT_EQ(scope.gain, 1);
    EXPECT_EQ(scope.zoom, 1);
}

// Drawing may change scope.position itself: a view whose last read sample would pass kEchMax is
// moved back. A negative position is left as it is.
struct CasRetrait {
    std::int32_t largeur, position, attendue;
};
class PullBack : public ::testing::TestWithParam<CasRetrait> {};

TEST_P(PullBack, TheViewNeverReadsPastTheLastSample) {
    const CasRetrait c = GetParam();
    auto slot = std::make_unique<TTrame>();
    TScope scope;
    scope.largeur = c.largeur;
    scope.hauteur = 300;
    scope.position = c.position;
    const DessinScope d = DessinerScope(scope, *slot, 44100, false);
    EXPECT_EQ(scope.position, c.attendue);
    // The last step of the curve is the last sample read.
    const std::int32_t lu = scope.position + Courbe(d, Couleur::Vert).points.back().x / 5;
    EXPECT_LE(lu, kEchMax);
}
INSTANTIATE_TEST_SUITE_P(ScopeGeometry, PullBack,
                         ::testing::Values(CasRetrait{1000, 48439, 48439},   // ends at 48639: left alone
                                           CasRetrait{1000, 48440, 48440},   // ends on 48640: put back in place
                                           CasRetrait{1000, 60000, 48440},
                                           CasRetrait{1003, 48500, 48439},   // 200.6 samples shown
                                           CasRetrait{1000, -5, -5}));

struct CasLecture {
    std::int32_t position, x, rate;
    const char* texte;
};
class MouseReadout : public ::testing::TestWithParam<CasLecture> {};

TEST_P(MouseReadout, SampleAndTimeUnderTheMouse) {
    const CasLecture c = GetParam();
    TScope scope;
    scope.position = c.position;
    EXPECT_EQ(LectureSouris(scope, c.x, c.rate), c.texte);
}
INSTANTIATE_TEST_SUITE_P(ScopeGeometry, MouseReadout,
                         ::testing::Values(CasLecture{0, 0, 44100, "0 T=-1.000000ms"},
                                           CasLecture{100, 50, 44100, "110 T=1.494331ms"},
                                           CasLecture{4800, 0, 48000, "4800 T=99.000000ms"},
                                           CasLecture{-100, 3, 44100, "-99 T=-3.253968ms"}));

TEST(ScopeGeometry, DraggingLeftMovesForwardAndNeverBelowZero) {
    struct Cas {
        std::int32_t position, enfonce, relache, attendue;
    } const cas[] = {{0, 100, 50, 10}, {5, 0, 100, 0}, {100, 10, 12, 100}, {100, 10, 17, 99}, {-100, 0, 0, 0}};
    for (const Cas& c : cas) {
        TScope scope;
        scope.position = c.position;
        GlisserScope(scope, c.enfonce, c.relache);
        EXPECT_EQ(scope.position, c.attendue) << c.position << " " << c.enfonce << "->" << c.relache;
    }
}

TEST(ScopeGeometry, RawBufferIsDrawnOneSamplePerPixelFromTheTop) {
    const std::int16_t s[] = {-32767, 0, 32767, 0, 0, 0, 0, 0, 0, 0};
    // With 3 samples, 6 and 100: -32767 maps to y 0, 0 to y 50 and 32767 to y 100, at x 0, 2 and 4
    // after the start point. 10 samples with 4 give 5 points, and 0 samples give no curve.
    const DessinScope court = DessinerTamponBrut(s, 3, 6, 100);
    ASSERT_EQ(court.courbes.size(), 1u);
    EXPECT_EQ(court.courbes[0].points, (std::vector<P>{{0, 0}, {0, 0}, {2, 50}, {4, 100}}));
    EXPECT_EQ(DessinerTamponBrut(s, 10, 4, 100).courbes[0].points.size(), 5u);
    EXPECT_TRUE(DessinerTamponBrut(s, 0, 4, 100).courbes.empty());
}

}  // namespace
}  // namespace sondalis

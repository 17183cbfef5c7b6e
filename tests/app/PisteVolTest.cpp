// SPDX-License-Identifier: GPL-3.0-or-later
// The flight track: one point per decoded frame of every family, taken from
// the record as the frame left it, emptied at each session start.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "app/Station.h"
#include "decode/PisteVol.h"
#include "sim/SimImet.h"
#include "sim/SimM10.h"
#include "sim/SimM12.h"
#include "sim/SimM20.h"
#include "util/Clock.h"

namespace sondalis {
namespace {

// The start point of every simulated flight: a negative longitude puts it west. The expected
// altitude of frame k is kAlt + kMontee·k, for example 1210 m at k = 2.
constexpr long double kLat = 48.3901, kLon = -4.4861, kAlt = 1200, kMontee = 5;

// Tirer drains a modulator. It asks for 65536-sample blocks until Generer returns 0 and appends
// the n samples each call produced.
template <typename M>
std::vector<std::int16_t> Tirer(M&& m) {
    std::vector<std::int16_t> v, bloc(65536);
    while (const std::int32_t n = m.Generer(bloc.data(), static_cast<std::int32_t>(bloc.size())))
        v.insert(v.end(), bloc.begin(), bloc.begin() + n);
    return v;
}

// A flight west of Greenwich, climbing at 5 m/s from 1200 m, one frame a second.
std::vector<std::int16_t> Vol(Famille f, int nbTrames) {
    // All families start from the same point and climb rate. M20 reuses SignalM10, with bauds set
    // to 4800.
    switch (f) {
        case Famille::M10: {
            SignalM10 s;
            s.nbTrames = nbTrames;
            PisteM10 p;
            p.depart.lat = kLat, p.depart.lon = kLon, p.depart.alt = kAlt, p.depart.vMontee = kMontee;
            return Tirer(ModulateurM10(s, p));
        }
        case Famille::M12: {
            SignalM12 s;
            s.nbTrames = nbTrames;
            PisteM12 p;
            p.depart.lat = kLat, p.depart.lon = kLon, p.depart.alt = kAlt, p.depart.vMontee = kMontee;
            return Tirer(ModulateurM12(s, p));
        }
        case Famille::Imet: {
            SignalImet s;
            s.nbTrames = nbTrames;
            PisteImet p;
            p.depart.lat = kLat, p.depart.lon = kLon, p.depart.alt = kAlt, p.depart.vMontee = kMontee;
            return Tirer(ModulateurImet(s, p));
        }
        case Famille::M20: {
            SignalM10 s;
            s.bauds = 4800;
            s.nbTrames = nbTrames;
            PisteM20 p;
            p.depart.lat = kLat, p.depart.lon = kLon, p.depart.alt = kAlt, p.depart.vMontee = kMontee;
            return Tirer(ModulateurM20(s, p));
        }
    }
    // This return is reached only for a Famille value outside the four cases; it returns no
    // samples.
    return {};
}

class PisteVolTest : public ::testing::Test {
protected:
    // Each start clears the readings and builds a new station in a fresh directory, with
    // bHeureGPS_PC=1 and CorAltitude=0 ahead of the case's own lines. The zero correction keeps
    // each point's altitude equal to the simulated one.
    void Demarrer(const std::string& ini) {
        view.releves.clear();
        station = test::DemarrerStation(view, clock, test::TempDir(), "[Option]\r\nbHeureGPS_PC=1\r\nCorAltitude=0\r\n" + ini);
        view.station = station.get();
        station->DemarrerEcoute();
    }
    void Ecouter(const std::vector<std::int16_t>& v) {
        // The samples go in 22050 at a time (half a second at 44100), and the last block is
        // shorter. BufferAudio gets twice the count of 16-bit samples.
        for (std::size_t i = 0; i < v.size(); i += 22050) {
            const auto n = static_cast<std::int32_t>(std::min<std::size_t>(22050, v.size() - i));
            station->BufferAudio(v.data() + i, 2 * n);
        }
    }

    test::VueReleves view;
    ManualClock clock;
    std::unique_ptr<Station> station;
};

TEST_F(PisteVolTest, OnePointPerDecodedFrameOfEveryFamily) {
    struct Cas {
        const char* nom;
        Famille famille;
        const char* ini;
        std::uint8_t mesures;  // what every point carries besides its fix
        // The expected battery value, checked only on points whose mesures carry MesurePile.
        double pile;
    } const cas[] = {
        {"M10", Famille::M10, "", MesurePile, 5.5},
        {"M10 hidden mode", Famille::M10, "bAlter=63185\r\n", MesureTemp | MesureHumid | MesurePile, 5.5},
        {"M12", Famille::M12, "bM12=1\r\n", 0, 0},
        {"iMet", Famille::Imet, "bImet=1\r\n", 0, 0},
        {"M20", Famille::M20, "bM20=1\r\n", MesurePile, 3.0},
    };
    constexpr int kTrames = 6;
    // Each case restarts the station, so the readings and the track start empty.
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        Demarrer(c.ini);
        Ecouter(Vol(c.famille, kTrames));
        // There is one reading per frame and one track point per reading, and points are matched
        // to readings by index.
        ASSERT_EQ(view.releves.size(), static_cast<std::size_t>(kTrames));
        const PisteVol& piste = station->piste;
        ASSERT_EQ(piste.Taille(), view.releves.size());
        for (std::size_t k = 0; k < piste.Taille(); ++k) {
            const PointVol& p = piste.Points()[k];
            const TDonneesSonde& d = view.releves[k];
            EXPECT_EQ(p.alt, d.Alti);
            EXPECT_NEAR(p.alt, kAlt + kMontee * static_cast<double>(k), 1.0);
            EXPECT_NEAR(p.vz, kMontee, 0.05);
            EXPECT_NEAR(p.lat, static_cast<double>(d.Lat), 1e-9);
            EXPECT_LT(p.lon, -4.48);  // west: negative whatever the family's way of storing it
            EXPECT_NEAR(p.lon, kLon, 0.01);
            // The expected time of day is 43200 + k seconds, that is noon plus one second per
            // frame.
            EXPECT_EQ(p.secondeJour, 12 * 3600 + static_cast<int>(k));
            EXPECT_EQ(p.mesures, c.mesures);
            if (p.A(MesurePile)) {
                EXPECT_NEAR(p.pile, c.pile, 0.05);
            }
            if (p.A(MesureHumid)) {
                EXPECT_NEAR(p.humid, 50, 1);
            }
            if (p.A(MesureTemp)) {
                EXPECT_NEAR(p.temp, 17.35, 0.1);
            }
            // One frame a second from 0.2 s into the session.
            EXPECT_NEAR(p.t, 0.2 + static_cast<double>(k), 0.1);
        }
        EXPECT_EQ(piste.A(MesurePile), (c.mesures & MesurePile) != 0);
        EXPECT_EQ(piste.A(MesureTemp), (c.mesures & MesureTemp) != 0);

        // A new session empties the track and clears its measure flags. It also changes
        // Generation, so anything holding the old generation can see the change.
        const std::uint32_t generation = piste.Generation();
        station->DemarrerEcoute();
        EXPECT_TRUE(piste.Vide());
        EXPECT_FALSE(piste.A(MesurePile));
        EXPECT_NE(piste.Generation(), generation);
    }
}

// Bad frames and frames whose fields are refused add no point.
TEST_F(PisteVolTest, OnlyAcceptedFramesCount) {
    Demarrer("");
    // 52920 samples are 1.2 s at 44100. Negating samples 56920 to 58919 ruins that frame, leaving
    // 3 of the 4 frames.
    std::vector<std::int16_t> v = Vol(Famille::M10, 4);
    // Spoil the second burst (1.2 s in): its checksum fails.
    for (std::size_t i = 52920 + 4000; i < 52920 + 6000; ++i) v[i] = static_cast<std::int16_t>(-v[i]);
    Ecouter(v);
    // A refused frame adds neither a reading nor a point, so the two counts stay equal.
    EXPECT_EQ(station->piste.Taille(), view.releves.size());
    EXPECT_EQ(station->piste.Taille(), 3u);
}

// Past 2^31 samples of listening the session's count starts again from 0:
// the track's times go on increasing.
TEST_F(PisteVolTest, TimesGoOnWhenTheSampleCountRestarts) {
    Demarrer("");
    const std::vector<std::int16_t> v = Vol(Famille::M10, 4);
    Ecouter(v);
    ASSERT_EQ(station->piste.Taille(), 4u);
    // 2147439548 is 2^31 − 44100, one second short of the wrap. The second 4 s of signal therefore
    // crosses it, and pts[4].t must still follow from the count set here.
    const std::int64_t saut = 2147439548;
    station->session.EchSession = saut;
    Ecouter(v);
    const auto& pts = station->piste.Points();
    ASSERT_EQ(pts.size(), 8u);
    for (std::size_t k = 1; k < pts.size(); ++k) EXPECT_GT(pts[k].t, pts[k - 1].t);
    EXPECT_NEAR(pts[4].t, static_cast<double>(saut) / 44100 + 0.2, 0.1);
}

TEST(PisteVol, APointPastTheLimitDropsTheOldestHalf) {
    // The track is limited to 4 points. The fifth Ajouter drops the two oldest, leaving t = 2, 3,
    // 4. MesureTemp was carried only by t = 0, so the flag is gone and Generation changes.
    PisteVol piste(4);
    for (int k = 0; k < 4; ++k) piste.Ajouter({.t = double(k), .mesures = static_cast<std::uint8_t>(k == 0 ? MesureTemp : 0)});
    EXPECT_TRUE(piste.A(MesureTemp));
    const std::uint32_t g = piste.Generation();
    piste.Ajouter({.t = 4});
    ASSERT_EQ(piste.Taille(), 3u);
    EXPECT_EQ(piste.Points().front().t, 2);
    EXPECT_EQ(piste.Points().back().t, 4);
    EXPECT_FALSE(piste.A(MesureTemp));  // it went with the point that carried it
    EXPECT_NE(piste.Generation(), g);
}

}  // namespace
}  // namespace sondalis

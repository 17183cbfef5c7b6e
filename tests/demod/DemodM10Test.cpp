// The M10 demodulator fed with simulated signals, sample by sample.
#include <gtest/gtest.h>

#include <random>

#include "TestSupport.h"
#include "app/Station.h"
#include "sim/SimM10.h"

namespace sondalis {
namespace {

std::vector<std::int16_t> Signal(SignalM10 s, const PisteM10& piste = {}) {
    ModulateurM10 m(s, piste);
    std::vector<std::int16_t> v(static_cast<std::size_t>(m.NbEchantillons()));
    m.Generer(v.data(), static_cast<std::int32_t>(v.size()));
    return v;
}

class DemodM10Test : public ::testing::Test {
protected:
    void Ouvrir(const std::string& ini = "") {
        const std::string dir = test::TempDir();
        test::WriteFile(dir + "/Sondalis.ina", "[Option]\nbHeureGPS_PC=1\n" + ini);
        station = std::make_unique<Station>(view, clock);
        station->FormShow(dir + "/Sondalis.ina");
    }
    void Alimenter(const std::vector<std::int16_t>& v, std::int32_t rate = 44100, std::size_t bloc = 22050) {
        station->IniRecTrame(rate);
        for (std::size_t i = 0; i < v.size(); i += bloc)
            station->TraitementBuffer(v.data() + i, static_cast<std::int32_t>(std::min(bloc, v.size() - i)));
    }
    int Verrous() const {
        int n = 0;
        for (const auto& e : station->m10.StatCor) n += e.nbTrame;
        return n;
    }
    test::RecordingView view;
    ManualClock clock;
    std::unique_ptr<Station> station;
};

TEST_F(DemodM10Test, RunningSumsGiveTheCorrelationOfTheWindowItself) {
    // Every correlation traced during the sync search equals the walk over the
    // window of samples stored up to that point.
    for (std::int32_t rate : {44100, 48000, 22050}) {
        Ouvrir();
        SignalM10 s;
        s.rate = rate;
        s.nbTrames = 2;
        s.snrDb = 4;
        s.inverse = rate == 48000;
        const std::vector<std::int16_t> v = Signal(s);
        station->IniRecTrame(rate);
        int comparees = 0;
        for (std::int16_t x : v) {
            TTrame& t = station->trames.Courante();
            std::int32_t attendu = 0;
            const bool recherche = station->m10.Etat() == 2;
            const std::int32_t n = t.NbEch;
            if (recherche) {
                t.Echantillons[static_cast<std::size_t>(n)] = x;  // where the demodulator stores it
                attendu = station->m10.CorrelSynchro(t);
            }
            station->TraitementBuffer(&x, 1);
            if (recherche && station->m10.Etat() != 0) {
                ASSERT_EQ(station->trames.Courante().Trace[static_cast<std::size_t>(n)], attendu) << rate << " " << n;
                ++comparees;
            }
        }
        EXPECT_GT(comparees, 500) << rate;
    }
}

TEST_F(DemodM10Test, SameFramesWhateverTheBufferBoundaries) {
    SignalM10 s;
    s.nbTrames = 6;
    s.snrDb = 9;
    s.graine = 5;
    const std::vector<std::int16_t> v = Signal(s);
    Ouvrir();
    Alimenter(v, 44100, 100000);  // the WAV analysis' blocks
    struct Releve {
        std::int32_t ok, trames, cor;
        std::int64_t debut;
        std::array<std::uint8_t, kOctetsMax> octets;
    };
    auto releve = [&] {
        return Releve{station->trames.NbTramesOk, station->trames.NbTrames, station->trames[1].Cor,
                      station->trames[1].EchDebut, station->trames[1].Octets};
    };
    const Releve entier = releve();
    EXPECT_GE(entier.trames, 5);
    std::mt19937 alea(3);
    for (int essai = 0; essai < 3; ++essai) {
        station->IniRecTrame(44100);
        for (std::size_t i = 0; i < v.size();) {
            const std::size_t n = std::min<std::size_t>(1 + alea() % 5000, v.size() - i);
            station->TraitementBuffer(v.data() + i, static_cast<std::int32_t>(n));
            i += n;
        }
        const Releve morceaux = releve();
        EXPECT_EQ(morceaux.ok, entier.ok);
        EXPECT_EQ(morceaux.trames, entier.trames);
        EXPECT_EQ(morceaux.cor, entier.cor);
        EXPECT_EQ(morceaux.debut, entier.debut);
        EXPECT_EQ(morceaux.octets, entier.octets);
    }
}

TEST_F(DemodM10Test, AcceptedFramesAdvanceTheStoreAndWrapAfter100) {
    SignalM10 s;
    s.nbTrames = 101;
    Ouvrir();
    Alimenter(Signal(s));
    EXPECT_EQ(station->trames.NbTrames, 101);
    EXPECT_EQ(station->trames.IndexTrame, 1);
    EXPECT_EQ(station->trames[0].Octets[98], 100);  // frame counter of the 101st frame
    EXPECT_EQ(station->trames[1].NbEch, 0);          // cleared for the next frame
    EXPECT_EQ(station->trames[99].Octets[98], 99);
    EXPECT_EQ(station->trames.IndexAffiche, 0);      // automatic view on the last accepted frame
}

TEST_F(DemodM10Test, RejectedFramesStayInTheSameSlot) {
    SignalM10 s;
    s.nbTrames = 3;
    Ouvrir("LgTrame=99\nAffHexa=1\n");
    Alimenter(Signal(s));
    EXPECT_EQ(Verrous(), 3);
    EXPECT_EQ(station->trames.NbTrames, 0);
    EXPECT_EQ(station->trames.IndexTrame, 0);
    ASSERT_EQ(view.lignes.size(), 3u);
    EXPECT_EQ(view.lignes[0].substr(0, 27), " 0 N=0 Erreur Lg 100 99 Cor");
}

TEST_F(DemodM10Test, ALockIsCountedEvenWhenTheFrameIsCutShort) {
    SignalM10 s;
    s.nbTrames = 1;
    std::vector<std::int16_t> v = Signal(s);
    // Silence from the middle of the frame on: the bit reading runs out of room.
    const std::size_t milieu = static_cast<std::size_t>(0.2 * 44100 + 0.1 * 44100);
    std::fill(v.begin() + static_cast<std::ptrdiff_t>(milieu), v.end(), 0);
    v.resize(v.size() + 60000, 0);
    Ouvrir();
    Alimenter(v);
    EXPECT_EQ(Verrous(), 1);
    EXPECT_EQ(station->trames.NbTramesOk, 0);
    EXPECT_EQ(station->m10.Etat(), 0);
    EXPECT_EQ(station->trames[0].NbEch, 0);  // abandoned and cleared
}

TEST_F(DemodM10Test, AutomaticViewPlacesTheScopeAtTheFrameEnd) {
    SignalM10 s;
    s.nbTrames = 2;
    Ouvrir();
    station->scope.largeur = 800;
    station->scope.ancre = 1;
    Alimenter(Signal(s));
    ASSERT_EQ(station->trames.NbTrames, 2);
    EXPECT_EQ(station->trames.IndexAffiche, 1);
    EXPECT_EQ(station->scope.position, station->trames[1].EchFin - 80);
    // Measured rate of a frame sent at the nominal rate, and the running average.
    EXPECT_NEAR(static_cast<double>(station->m10.BaudsMesure), 4807.5, 8.0);
    EXPECT_EQ(station->LabelText(Label::Label5).substr(0, 6), "Bauds=");

    Ouvrir("AffAutomScope=0\n");
    Alimenter(Signal(s));
    EXPECT_EQ(station->trames.NbTrames, 2);
    EXPECT_EQ(station->trames.IndexAffiche, 0);  // left where the session start put it
}

TEST_F(DemodM10Test, BitRateChangesFollowAtOnceButTablesWaitForTheNextSession) {
    Ouvrir();
    station->IniRecTrame(44100);
    ASSERT_TRUE(station->Bauds1Change("4000"));
    EXPECT_EQ(station->m10.IntervalleNominal(), 18);
    EXPECT_EQ(station->m10.Fenetre(), 147);
    EXPECT_NEAR(static_cast<double>(station->m10.EchParBit()), 11.025, 1e-12);
    station->IniRecTrame(44100);
    EXPECT_EQ(station->m10.IntervalleNominal(), 22);
    // A bit rate lowered in the middle of a frame never reads past the filter table.
    SignalM10 s;
    s.nbTrames = 2;
    const std::vector<std::int16_t> v = Signal(s);
    station->Bauds1Change("4807.5");
    station->IniRecTrame(44100);
    const std::int32_t a = 44100 / 4, b = 44100 * 3 / 10;  // inside the first frame's bits
    station->TraitementBuffer(v.data(), a);
    station->Bauds1Change("882");
    station->TraitementBuffer(v.data() + a, b - a);
    station->Bauds1Change("4807.5");
    station->TraitementBuffer(v.data() + b, static_cast<std::int32_t>(v.size()) - b);
    EXPECT_EQ(station->trames.NbTramesOk, 1);  // the second frame
}

}  // namespace
}  // namespace sondalis

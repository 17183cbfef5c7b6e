// SPDX-License-Identifier: GPL-3.0-or-later
// A session keeps its family and its samples per bit from start to end:
// reloading the options, switching family or sending commands in the middle
// of a WAV analysis never leaves the station in a mixed state. The sample
// path holds at every sample rate a recording may have.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "app/MenuModel.h"
#include "app/Station.h"
#include "sim/SimImet.h"
#include "sim/SimM10.h"
#include "sim/SimM12.h"
#include "sim/SimM20.h"
#include "sim/WavWriter.h"
#include "util/Clock.h"
#include "util/Format.h"

namespace sondalis {
namespace {

// Samples of a simulated flight of the given family.
std::vector<std::int16_t> Vol(Famille f, std::int32_t rate, int nbTrames, double passeBas = 7500) {
    std::vector<std::int16_t> v;
    std::vector<std::int16_t> bloc(65536);
    auto tirer = [&](auto& m) {
        while (const std::int32_t n = m.Generer(bloc.data(), static_cast<std::int32_t>(bloc.size())))
            v.insert(v.end(), bloc.begin(), bloc.begin() + n);
    };
    Canal canal;
    canal.rate = rate;
    canal.passeBas = passeBas;
    switch (f) {
        case Famille::M10: {
            SignalM10 s;
            s.rate = rate;
            s.passeBas = passeBas;
            s.nbTrames = nbTrames;
            ModulateurM10 m(s, PisteM10{});
            tirer(m);
            break;
        }
        case Famille::M12: {
            SignalM12 s;
            s.canal = canal;
            s.nbTrames = nbTrames;
            ModulateurM12 m(s, PisteM12{});
            tirer(m);
            break;
        }
        case Famille::Imet: {
            SignalImet s;
            s.canal = canal;
            s.nbTrames = nbTrames;
            ModulateurImet m(s, PisteImet{});
            tirer(m);
            break;
        }
        case Famille::M20: {
            SignalM10 s;
            s.bauds = 4800;
            s.rate = rate;
            s.passeBas = passeBas;
            s.nbTrames = nbTrames;
            ModulateurM20 m(s, PisteM20{});
            tirer(m);
            break;
        }
    }
    return v;
}

const char* IniDe(Famille f) {
    switch (f) {
        case Famille::M12: return "bM12=1\r\n";
        case Famille::Imet: return "bImet=1\r\n";
        case Famille::M20: return "bM20=1\r\n";
        case Famille::M10: break;
    }
    return "";
}

constexpr Famille kFamilles[] = {Famille::M10, Famille::M12, Famille::Imet, Famille::M20};

// A view that can run commands while the station runs pending events, as a
// user clicking during an analysis would.
class VueCommandes : public test::RecordingView {
public:
    void TraiterEvenements() override {
        RecordingView::TraiterEvenements();
        if (pendant) {
            auto f = std::move(pendant);
            pendant = nullptr;
            f();
        }
    }
    void Progression(std::int64_t, std::int64_t) override {
        if (aChaqueBloc) aChaqueBloc();
    }
    std::function<void()> pendant;
    std::function<void()> aChaqueBloc;
};

class SessionFamilleTest : public ::testing::Test {
protected:
    void Demarrer(const std::string& ini) {
        dir = test::TempDir();
        station = test::DemarrerStation(view, clock, dir, "[Option]\r\nbHeureGPS_PC=1\r\n" + ini);
    }
    // Live buffers of 22050 samples, with something to do between two of them.
    void Ecouter(const std::vector<std::int16_t>& v, const std::function<void(std::size_t)>& entre = {}) {
        for (std::size_t i = 0, k = 0; i < v.size(); i += 22050, ++k) {
            if (entre) entre(k);
            const auto n = static_cast<std::int32_t>(std::min<std::size_t>(22050, v.size() - i));
            station->BufferAudio(v.data() + i, 2 * n);
        }
    }
    std::string EcrireWav(const std::vector<std::int16_t>& v, std::int32_t rate) {
        const std::string f = dir + "/vol.wav";
        WavWriter w;
        EXPECT_TRUE(w.Ouvrir(f, rate)) << w.erreur();
        EXPECT_TRUE(w.Ecrire(v.data(), static_cast<std::int32_t>(v.size()))) << w.erreur();
        EXPECT_TRUE(w.Fermer()) << w.erreur();
        return f;
    }

    std::string dir;
    VueCommandes view;
    ManualClock clock;
    std::unique_ptr<Station> station;
};

TEST_F(SessionFamilleTest, ReloadingTheOptionsKeepsEveryFamilyDecoding) {
    for (const Famille f : kFamilles) {
        SCOPED_TRACE(std::string(LigneDe(f).nom));
        Demarrer(IniDe(f));
        station->DemarrerEcoute();
        view.decodees.clear();
        const auto v = Vol(f, 44100, 6);
        // The options editor closes every other buffer.
        Ecouter(v, [&](std::size_t k) {
            if (k % 2) station->LoadOptions();
        });
        EXPECT_EQ(view.decodees.size(), 6u);
    }
}

TEST_F(SessionFamilleTest, AFamilyChangeWaitsForTheNextStart) {
    Demarrer("");
    station->DemarrerEcoute();
    const auto m10 = Vol(Famille::M10, 44100, 4);
    Ecouter(m10, [&](std::size_t k) {
        if (k != 2) return;
        test::WriteFile(station->ConfigFileName, "[Option]\r\nbHeureGPS_PC=1\r\nbM12=1\r\n");
        station->LoadOptions();
    });
    // The M10 session went on to its end; the caption already names the new family.
    EXPECT_EQ(view.decodees.size(), 4u);
    EXPECT_EQ(station->FamilleSession().famille, Famille::M10);
    EXPECT_EQ(station->Caption().substr(0, 14), "Sondalis(M12) ");
    EXPECT_NE(std::find(view.lignes.begin(), view.lignes.end(),
                        "Famille M12 : prise en compte au prochain demarrage (Start Ecoute, analyse)"),
              view.lignes.end());

    station->DemarrerEcoute();
    EXPECT_EQ(station->FamilleSession().famille, Famille::M12);
    view.decodees.clear();
    Ecouter(Vol(Famille::M12, 44100, 3));
    EXPECT_EQ(view.decodees.size(), 3u);
}

// The demodulation mode follows the family's rule: the menu check item and a
// reloaded option both wait for the next start, which says so once.
TEST_F(SessionFamilleTest, ADemodulationModeChangeWaitsForTheNextStart) {
    const std::string ligne = "Démodulation sensible : prise en compte au prochain demarrage (Start Ecoute, analyse)";
    auto lignes = [&] { return std::count(view.lignes.begin(), view.lignes.end(), ligne); };
    Demarrer("");
    station->DemarrerEcoute();
    const auto m10 = Vol(Famille::M10, 44100, 4);
    Ecouter(m10, [&](std::size_t k) {
        if (k == 1) ExecuterMenu(*station, "DemodSensible");
    });
    EXPECT_EQ(view.decodees.size(), 4u);
    EXPECT_FALSE(station->session.sensible);
    EXPECT_TRUE(EtatEntree(*station, "DemodSensible")->checked);
    EXPECT_EQ(lignes(), 1);

    station->DemarrerEcoute();
    EXPECT_TRUE(station->session.sensible);
    view.decodees.clear();
    Ecouter(m10);
    EXPECT_EQ(view.decodees.size(), 4u);
    // Back to the exact mode through the file: the reload says so, the start takes it.
    test::WriteFile(station->ConfigFileName, "[Option]\r\nbHeureGPS_PC=1\r\nDemodSensible=0\r\n");
    station->LoadOptions();
    EXPECT_TRUE(station->session.sensible);
    EXPECT_EQ(lignes(), 2);
    station->DemarrerEcoute();
    EXPECT_FALSE(station->session.sensible);
    // A session started in the mode the options hold says nothing.
    station->LoadOptions();
    EXPECT_EQ(lignes(), 2);
}

TEST_F(SessionFamilleTest, TheBitRateBoxDrivesTheM10AloneAndAtOnce) {
    Demarrer("bImet=1\r\n");
    station->DemarrerEcoute();
    const long double imet = station->imet.EchParBit;
    EXPECT_TRUE(station->Bauds1Change("4800"));
    EXPECT_EQ(station->imet.EchParBit, imet);
    EXPECT_EQ(station->session.Bauds, 4800.0L);

    Demarrer("");
    station->DemarrerEcoute();
    EXPECT_TRUE(station->Bauds1Change("4900"));
    EXPECT_EQ(station->m10.EchParBit(), 44100 / 4900.0L);
}

// Commands that would reset the session, clicked between two frames of an
// analysis: each is refused with a line, and the analysis ends as it would
// have without them.
TEST_F(SessionFamilleTest, AnAnalysisRefusesEveryCommandThatWouldResetIt) {
    Demarrer("");
    const std::string wav = EcrireWav(Vol(Famille::M10, 48000, 5), 48000);
    test::WriteFile(dir + "/NmeaTest.txt", "$GPGGA,120000.00,4848.0000,N,00218.0000,E,1,08,1.0,1000.0,M,0.0,M,,*00\r\n");
    station->nmeaUnit.FichierNmeaTest = dir + "/NmeaTest.txt";

    station->options.FichierWav = wav;
    ASSERT_TRUE(station->AnalyseFichierWav());
    const std::vector<int> attendu = view.decodees;
    const std::string resume = station->LabelText(Label::LbTrame);
    ASSERT_EQ(attendu.size(), 5u);

    const std::vector<std::pair<const char*, std::function<void()>>> commandes = {
        {"Start Ecoute", [&] { EXPECT_FALSE(station->PreparerEcoute()); station->DemarrerEcoute(); }},
        {"Start Ecoute (menu)", [&] { EXPECT_EQ(ExecuterMenu(*station, "StartEcoute"), ResultatMenu::Desactive); }},
        {"Reception Nmea", [&] { ExecuterMenu(*station, "ComReceptionNmea"); }},
        {"NMEA test replay", [&] { EXPECT_FALSE(station->nmeaUnit.LectureFichierNmeaTest()); }},
        {"Analyse", [&] { EXPECT_FALSE(station->AnalyseFichierWav()); }},
        {"Analyse (menu)", [&] { EXPECT_EQ(ExecuterMenu(*station, "AnalyseFichierWav"), ResultatMenu::Desactive); }},
        {"Options editor", [&] {
             test::WriteFile(station->ConfigFileName, "[Option]\r\nbHeureGPS_PC=1\r\nbImet=1\r\nLgTrame=50\r\n");
             station->LoadOptions();
         }},
    };
    for (const auto& [nom, commande] : commandes) {
        SCOPED_TRACE(nom);
        test::WriteFile(station->ConfigFileName, "[Option]\r\nbHeureGPS_PC=1\r\n");
        station->LoadOptions();
        station->options.FichierWav = wav;
        view.decodees.clear();
        view.lignes.clear();
        view.pendant = commande;
        ASSERT_TRUE(station->AnalyseFichierWav()) << (view.erreurs.empty() ? "" : view.erreurs.back());
        EXPECT_EQ(view.decodees, attendu);
        EXPECT_FALSE(station->menus.ReceptionNmea.checked);
        EXPECT_EQ(station->LabelText(Label::LbTrame).substr(0, 20), resume.substr(0, 20));
        const bool refusee = std::any_of(view.lignes.begin(), view.lignes.end(), [](const std::string& l) {
            return l.find("refuse : analyse du fichier Wav en cours") != std::string::npos ||
                   l == "Options relues a la fin de l'analyse en cours";
        });
        // A greyed menu entry refuses silently; a direct call says why.
        if (std::string(nom).find("(menu)") == std::string::npos) {
            EXPECT_TRUE(refusee);
        }
    }
    // The options the editor wrote during the analysis are read once it is over.
    EXPECT_TRUE(station->options.bImet);
    EXPECT_EQ(station->options.LgTrame, 50);
    EXPECT_FALSE(station->Occupe());
}

// The report closes with good frames over locked frames, for every family;
// a stopped run says so.
TEST_F(SessionFamilleTest, TheReportSaysGoodOverLockedAndWhetherItWasStopped) {
    for (const Famille f : kFamilles) {
        SCOPED_TRACE(LigneDe(f).nom);
        Demarrer(IniDe(f));
        station->options.FichierWav = EcrireWav(Vol(f, 44100, 4), 44100);
        view.lignes.clear();
        ASSERT_TRUE(station->AnalyseFichierWav());
        ASSERT_GE(view.lignes.size(), 3u);
        EXPECT_EQ(station->TramesBonnes(), 4);
        EXPECT_EQ(view.lignes[view.lignes.size() - 2],
                  Format("4 bonnes / %d verrouillées", {station->TramesVerrouillees()}));
        EXPECT_GE(station->TramesVerrouillees(), 4);
        EXPECT_EQ(view.lignes.back().rfind("Niveau : crête ", 0), 0u);

        // Stopped after the first frame: what was found, then the stop.
        view.lignes.clear();
        view.pendant = [&] { station->session.ArretDemande = 1; };
        ASSERT_TRUE(station->AnalyseFichierWav());
        EXPECT_EQ(view.lignes.back(), "Analyse interrompue");
        EXPECT_LT(station->TramesBonnes(), 4);
    }
}

// The summary's computing time comes from the station's clock.
TEST_F(SessionFamilleTest, TheSummaryTimesTheAnalysisWithTheStationsClock) {
    Demarrer("");
    const auto v = Vol(Famille::M10, 44100, 5);
    station->options.FichierWav = EcrireWav(v, 44100);
    int blocs = 0;
    view.aChaqueBloc = [&] {
        ++blocs;
        clock.AdvanceMs(250);
    };
    ASSERT_TRUE(station->AnalyseFichierWav());
    ASSERT_EQ(blocs, 3);  // 5.2 s of samples: two full blocks and the short one that ends the file
    EXPECT_EQ(station->LabelText(Label::LbTrame),
              " NbOk =100 % iWav2=" + std::to_string(v.size()) + " TCalcul=0.750s ");
}

// Every family's sample path at every rate from 8 kHz to 384 kHz, fed a
// flight, noise and full-scale steps, with the longest M10 frame a slot can
// take. Nothing is checked but that it runs: the sanitizer build watches every index.
TEST_F(SessionFamilleTest, EverySampleRateRunsEveryFamilySafely) {
    std::vector<std::int16_t> bruit(30000);
    std::uint32_t graine = 12345;
    for (auto& x : bruit) {
        graine = graine * 1664525u + 1013904223u;
        x = static_cast<std::int16_t>(graine >> 16);
    }
    std::vector<std::int16_t> marches(30000);
    for (std::size_t i = 0; i < marches.size(); ++i) marches[i] = (i / 7) % 2 ? 32767 : -32768;

    for (const Famille f : kFamilles) {
        for (const std::int32_t rate : {8000, 11025, 16000, 22050, 32000, 44100, 48000, 96000, 192000, 384000}) {
            for (const char* mode : {"", "DemodSensible=1\r\n"}) {
                SCOPED_TRACE(std::string(LigneDe(f).nom) + " " + std::to_string(rate) + " Hz " + mode);
                Demarrer(std::string(IniDe(f)) + "LgTrame=204\r\n" + mode);
                station->IniRecTrame(rate);
                // The simulators stop at 192 kHz: above, each sample is held twice.
                const std::int32_t simRate = std::min(rate, 192000);
                // Below what a family's signal needs, the simulator refuses: noise and steps only.
                std::vector<std::int16_t> v;
                try {
                    v = Vol(f, simRate, 2, std::min(7500.0, 0.4 * simRate));
                } catch (const std::invalid_argument&) {
                }
                if (rate > simRate) {
                    std::vector<std::int16_t> double_(2 * v.size());
                    for (std::size_t i = 0; i < v.size(); ++i) double_[2 * i] = double_[2 * i + 1] = v[i];
                    v.swap(double_);
                }
                v.insert(v.end(), bruit.begin(), bruit.end());
                v.insert(v.end(), marches.begin(), marches.end());
                for (std::size_t i = 0; i < v.size(); i += 4096)
                    station->TraitementBuffer(v.data() + i,
                                              static_cast<std::int32_t>(std::min<std::size_t>(4096, v.size() - i)));
                EXPECT_GE(station->session.EchSession, 0);
            }
        }
    }
}

}  // namespace
}  // namespace sondalis

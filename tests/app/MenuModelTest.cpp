// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <set>

#include "TestSupport.h"
#include "app/MenuModel.h"
#include "app/Station.h"

namespace sondalis {
namespace {

// A view that answers input boxes from a script and remembers what it was asked.
class ScriptView : public test::RecordingView {
public:
    // Each call is logged in demandes as caption|prompt|value and then answered with the next
    // scripted reply. An exhausted script answers nullopt, as a cancelling user would, and so does
    // a nullopt queued in reponses.
    std::optional<std::string> InputBox(const std::string& caption, const std::string& prompt,
                                        const std::string& value) override {
        demandes.push_back(caption + "|" + prompt + "|" + value);
        if (reponses.empty()) return std::nullopt;
        auto r = reponses.front();
        reponses.pop_front();
        return r;
    }
    void MessageBox(const std::string& text) override { messages.push_back(text); }
    void OuvrirPage(const std::string& url) override { pages.push_back(url); }
    void AffichageReduit(bool reduit) override { reduits.push_back(reduit); }
    // Filter, directory and proposed name are ignored. The dialog returns whatever the test put in
    // enregistrerSous, and its default nullopt acts as a cancel.
    std::optional<std::string> SaveFileDialog(const std::string&, const std::string&, const std::string&) override {
        return enregistrerSous;
    }
    std::optional<std::string> enregistrerSous;

    // Replies are used front first, one for each InputBox call, so their order is the order of the
    // prompts.
    std::deque<std::optional<std::string>> reponses;
    std::vector<std::string> demandes, messages, pages;
    std::vector<bool> reduits;
};

class MenuModelTest : public ::testing::Test {
protected:
    // Each test gets a fresh temporary directory and a newly started station whose ini sets
    // OpenHttp. PagesDialogsAndWindowCommands expects that exact URL back from OuvrirSite.
    void SetUp() override {
        dir = test::TempDir();
        station = test::DemarrerStation(view, clock, dir, "[Option]\nOpenHttp=http://carte.test/js/sondalis10.php\n");
    }
    // The value() call makes a name with no menu entry fail the test instead of comparing a
    // caption against nothing.
    std::string Libelle(std::string_view nom) { return EtatEntree(*station, nom).value().libelle; }

    std::string dir;
    ScriptView view;
    ManualClock clock;
    std::unique_ptr<Station> station;
};

// The tree is walked in order, so a parent must come before its children: an entry whose parent
// name is not yet in noms fails. An empty parent string marks a top-level entry.
TEST_F(MenuModelTest, EveryEntryHasAUniqueNameAKnownParentAndACommand) {
    std::set<std::string> noms;
    for (const DefinitionMenu& d : ArbreMenus()) {
        EXPECT_TRUE(*d.parent == 0 || noms.count(d.parent)) << d.nom << " under " << d.parent;
        // insert(...).second is false when the name was already seen, which catches duplicate
        // names.
        EXPECT_TRUE(noms.insert(d.nom).second) << d.nom;
        // Every entry a user can see does something.
        if (d.genre == GenreMenu::Commande && !d.cache) {
            EXPECT_TRUE(d.commande || d.fenetre) << d.nom << " has no command";
        }
    }
    // EtatMenus must give exactly one state for each definition of ArbreMenus.
    EXPECT_EQ(EtatMenus(*station).size(), ArbreMenus().size());
}

// The timeout is shown divided by ten with one decimal: 10 gives 1.0s, 15 gives 1.5s and -5 gives
// -0.5s, so a negative value under one still keeps its sign.
TEST_F(MenuModelTest, CaptionsShowTheCurrentSettings) {
    struct Cas {
        std::int32_t timeout;
        const char* forcage;
    } const cas[] = {{10, "TimeOut Forcage GPGGA= 1.0s"}, {15, "TimeOut Forcage GPGGA= 1.5s"},
                     {0, "TimeOut Forcage GPGGA= 0.0s"}, {-5, "TimeOut Forcage GPGGA= -0.5s"}};
    for (const Cas& c : cas) {
        station->options.TimeOutForcageGPGGA = c.timeout;
        EXPECT_EQ(Libelle("ForcageGPGGA"), c.forcage);
    }
    // These captions come from the station's defaults: COM1, a 48 m correction and the display
    // list "0 1 2 3".
    EXPECT_EQ(Libelle("ComPortSel"), "Com = COM1");
    EXPECT_EQ(Libelle("Correctionaltitude"), "Correction altitude = 48m");
    EXPECT_EQ(Libelle("ListeAffichage"), "Liste Affichage =0 1 2 3");
    EXPECT_EQ(Libelle("Apropos"), "V89 17 avril 2017");
}

TEST_F(MenuModelTest, AltitudeCorrectionTakesOnlyAnInteger) {
    // Four runs use the four replies. "abc" is refused, "-12" is taken, nullopt cancels, and the
    // oversized number is refused as well, so CorAltitude stays -12. The box always proposes the
    // current value: 48 first and -12 at the last prompt.
    view.reponses = {"abc", "-12", std::nullopt, "99999999999"};
    for (int i = 0; i < 4; ++i) ExecuterMenu(*station, "Correctionaltitude");
    EXPECT_EQ(view.demandes.front(), "saisie correction altitude|Invite|48");
    EXPECT_EQ(view.demandes.back(), "saisie correction altitude|Invite|-12");
    EXPECT_EQ(station->options.CorAltitude, -12);
    EXPECT_EQ(Libelle("Correctionaltitude"), "Correction altitude = -12m");
}

TEST_F(MenuModelTest, DisplayListIsTakenAsTyped) {
    // The list is not checked: "zz" is stored as typed. The box has an empty prompt and proposes
    // the current list.
    view.reponses = {"19 16 zz"};
    ExecuterMenu(*station, "ListeAffichage");
    EXPECT_EQ(view.demandes.at(0), "Liste Affichage||0 1 2 3");
    EXPECT_EQ(station->options.ListAff, "19 16 zz");
    EXPECT_EQ(Libelle("ListeAffichage"), "Liste Affichage =19 16 zz");
}

TEST_F(MenuModelTest, TogglesFlipTheirSettingAndWhatDependsOnIt) {
    // AffAutomScope starts checked, so a single run clears both the option and the check mark.
    ExecuterMenu(*station, "AffAutomScope");
    EXPECT_FALSE(station->options.AffAutomScope);
    EXPECT_FALSE(EtatEntree(*station, "AffAutomScope")->checked);

    // The log is cleared so that only the two runs below count. They show that each run flips
    // reduced display and tells the view.
    view.reduits.clear();
    ExecuterMenu(*station, "AffReduit");
    ExecuterMenu(*station, "AffReduit");
    EXPECT_EQ(view.reduits, (std::vector<bool>{true, false}));

    // Turning Scanning on disables both NMEA serial entries.
    ExecuterMenu(*station, "Scanning1");
    EXPECT_TRUE(station->options.Scanning);
    EXPECT_FALSE(EtatEntree(*station, "EmissionNmeaCom")->enabled);  // the serial port is the receiver's now
    EXPECT_FALSE(EtatEntree(*station, "ComReceptionNmea")->enabled);

    ExecuterMenu(*station, "EmissionSite");
    EXPECT_TRUE(EtatEntree(*station, "EmissionSite")->checked);
}

TEST_F(MenuModelTest, PagesDialogsAndWindowCommands) {
    // Each command opens its page through OuvrirPage, and the pages arrive in the same order as
    // the names.
    for (const char* nom : {"OuvrirSite", "Verifierversion1", "tlchargementnouvelleversion1", "Aide2"})
        EXPECT_EQ(ExecuterMenu(*station, nom), ResultatMenu::Fait);
    EXPECT_EQ(view.pages, (std::vector<std::string>{"http://carte.test/js/sondalis10.php", kPageVersion,
                                                    kPageTelechargement, station->options.AideGuide}));
    EXPECT_NE(std::string(kPageVersion).find("/radiosonde/sondalis.ina"), std::string::npos);

    // TestWave1 reports through MessageBox, and this is the only message that run produces.
    ExecuterMenu(*station, "TestWave1");
    EXPECT_EQ(view.messages, (std::vector<std::string>{"Everything seems OK!"}));

    // These entries hand over to a window and answer Fenetre rather than Fait; a name with no
    // entry answers Inconnu.
    for (const char* nom : {"StartEcoute", "EditerOptions", "Aide1"})
        EXPECT_EQ(ExecuterMenu(*station, nom), ResultatMenu::Fenetre) << nom;
    EXPECT_EQ(ExecuterMenu(*station, "Inexistant"), ResultatMenu::Inconnu);
}

TEST_F(MenuModelTest, DisabledEntriesDoNothing) {
    // Running: the session commands are disabled, Stop is the one way out.
    station->SetRunning(true);
    station->options.FichierWav = dir + "/absent.wav";
    view.erreurs.clear();
    for (const char* nom : {"AnalyseFichierWav", "SelectionnerWav", "OuvrirFichEnr", "StartEcoute"})
        EXPECT_EQ(ExecuterMenu(*station, nom), ResultatMenu::Desactive) << nom;
    EXPECT_TRUE(view.erreurs.empty());  // no analysis was even tried
    // Stop answers Fenetre only while running and Desactive once the station is idle.
    EXPECT_EQ(ExecuterMenu(*station, "Stop"), ResultatMenu::Fenetre);
    station->SetRunning(false);
    EXPECT_EQ(ExecuterMenu(*station, "Stop"), ResultatMenu::Desactive);
}

TEST_F(MenuModelTest, CancelledWavDialogAnalysesThePreviousFile) {
    // Cancelling the dialog keeps FichierWav and analyses it anyway. The missing file then gives
    // exactly one error naming it, and the station ends idle with StartEcoute enabled.
    station->options.FichierWav = dir + "/absent.wav";
    view.erreurs.clear();
    ExecuterMenu(*station, "SelectionnerWav");  // the script view cancels every dialog
    ASSERT_EQ(view.erreurs.size(), 1u);
    EXPECT_NE(view.erreurs[0].find("absent.wav"), std::string::npos);
    EXPECT_TRUE(EtatEntree(*station, "StartEcoute")->enabled);  // back to idle
}

// The save dialog's extension chooses the format; a cancelled dialog writes nothing.
TEST_F(MenuModelTest, TrackExportWritesTheChosenFormat) {
    // The first run has enregistrerSous still at nullopt, which is a cancel. The second run has a
    // name but an empty track, so it writes no file.
    ExecuterMenu(*station, "ExporterTrace");  // cancelled
    view.enregistrerSous = dir + "/vide.gpx";
    ExecuterMenu(*station, "ExporterTrace");  // no track yet: a line, no file
    EXPECT_FALSE(std::filesystem::exists(dir + "/vide.gpx"));
    // A single point at 44.5, -1.25 and 3000 m. The extension of each name picks KML or GPX, and
    // GPX writes coordinates with seven decimals.
    PointVol p;
    p.lat = 44.5;
    p.lon = -1.25;
    p.alt = 3000;
    station->piste.Ajouter(p);
    for (const char* nom : {"/t.kml", "/t.gpx"}) {
        view.enregistrerSous = dir + nom;
        EXPECT_EQ(ExecuterMenu(*station, "ExporterTrace"), ResultatMenu::Fait);
    }
    EXPECT_NE(test::ReadFile(dir + "/t.kml").find("<kml"), std::string::npos);
    EXPECT_NE(test::ReadFile(dir + "/t.gpx").find("lat=\"44.5000000\" lon=\"-1.2500000\""), std::string::npos);
}

TEST_F(MenuModelTest, BitRateBoxKeepsOnlyAUsableText) {
    // An accepted text goes into both options.Bauds (as text) and session.Bauds (as a number). An
    // empty or refused text leaves both at their previous 4810.
    EXPECT_TRUE(ChangerBauds(*station, "4810"));
    EXPECT_EQ(station->options.Bauds, "4810");
    EXPECT_EQ(station->session.Bauds, 4810.0L);
    EXPECT_FALSE(ChangerBauds(*station, ""));
    EXPECT_FALSE(ChangerBauds(*station, "12"));  // 3675 samples per bit
    EXPECT_EQ(station->options.Bauds, "4810");
    EXPECT_EQ(station->session.Bauds, 4810.0L);

    // The Bauds1 entry is shown until bImet is set.
    EXPECT_TRUE(Bauds1Visible(*station));
    station->options.bImet = true;
    EXPECT_FALSE(Bauds1Visible(*station));
}

}  // namespace
}  // namespace sondalis

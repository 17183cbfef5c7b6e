// SPDX-License-Identifier: GPL-3.0-or-later
// The web host misbehaving in the middle of uploads (pyftpdlib in its fault
// modes, the station's libcurl client): each failure is told in the message
// list, the session comes back once the server does, the markers of every
// call made meanwhile reach the server with the next markers.xml, and no
// local file is ever left cut short.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ServeurFtpSupport.h"
#include "TestSupport.h"
#include "app/Station.h"
#include "platform/FtpCurl.h"
#include "util/Clock.h"

namespace sondalis {
namespace {

using test::Contient;
using test::LignesEntieres;

namespace fs = std::filesystem;

struct Panne {
    const char* mode;
    const char* nom;
    bool dialogue = true;  // AffEmissionSite: the FTP dialogue shown in the list
};

class PannesFtp : public ::testing::TestWithParam<Panne> {
protected:
    void SetUp() override {
        ASSERT_TRUE(serveur.Demarrer());
        clock.Set({2026, 7, 14, 12, 0, 0, 0});
        test::WriteFile(dir + "/ftp.log", "");
        station = test::DemarrerStation(view, clock, dir,
                                        "[Option]\r\n" + serveur.Config() +
                                            "AffEmissionSite=" + std::string(GetParam().dialogue ? "1" : "0") + "\r\nTpEmissionSite=0\r\nCptMarkers=1\r\nCptFichierMarkers=2\r\n"
                                            "NomFichierMsgSite=" + dir + "/ftp.log\r\nNomFichierListMsg=" + dir + "/liste\r\n");
        station->StartSiteSession();
        client.delaiMs = 2000;
        station->SetFtp(&client);
        station->menus.EmissionSite.checked = true;
    }
    void TearDown() override { station.reset(); }

    // One site call for a new fix (altitude 1000 + call number); its upload waited for.
    void Appel() {
        ++appels;
        station->donnees.Alti = 1000 + appels;
        station->donnees.Lat = 45.0L + appels / 1000.0L;
        station->donnees.Seconde = appels % 60;
        clock.Set({2026, 7, 14, 12, appels / 60, appels % 60, 0});
        station->EmitSite();
        ASSERT_TRUE(station->siteWeb.AttendreEnvois(60000));
    }
    // The last markers.xml the server took whole, waiting a moment for the
    // server to archive what it answered 226 to.
    std::string DernierMarkers(std::size_t apres) {
        for (int essai = 0; essai < 100; ++essai) {
            const auto recus = serveur.Recus();
            for (std::size_t i = recus.size(); i-- > apres;)
                if (Contient(recus[i].first, "markers") && !Contient(recus[i].first, "INCOMPLET")) return recus[i].second;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return {};
    }
    std::size_t NbLignesVues(const std::string& morceau, std::size_t depuis) const {
        std::size_t n = 0;
        for (std::size_t i = depuis; i < view.lignes.size(); ++i) n += Contient(view.lignes[i], morceau);
        return n;
    }
    std::string FichierListe() const {
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().rfind("liste", 0) == 0) return test::ReadFile(e.path().string());
        return {};
    }

    std::string dir = test::TempDir();
    test::ServeurFtp serveur{dir};
    FtpCurl client;
    test::RecordingView view;
    ManualClock clock;
    std::unique_ptr<Station> station;
    int appels = 0;
};

TEST_P(PannesFtp, EachFailedUploadIsToldAndTheNextMarkersCarryEveryFix) {
    // Running: comment.txt, markers.xml, rs.txt.
    for (int i = 0; i < 3; ++i) Appel();
    ASSERT_TRUE(Contient(DernierMarkers(0), "alt=\"1002\"")) << test::ReadFile(dir + "/ftp.log");

    // The fault: two rs.txt and two markers.xml uploads, each of them fails
    // and says so; with the dialogue hidden, the first failure alone is told.
    serveur.Panne(GetParam().mode);
    const std::size_t debutPanne = view.lignes.size();
    for (int i = 0; i < 4; ++i) {
        const std::size_t avant = view.lignes.size();
        Appel();
        if (GetParam().dialogue) {
            EXPECT_GE(NbLignesVues("erreur Put ", avant), 1u) << "call " << appels << "\n" << test::ReadFile(dir + "/ftp.log");
            EXPECT_GE(NbLignesVues("FtpClientError ", avant), 1u) << "call " << appels;
        }
    }
    if (!GetParam().dialogue) {
        EXPECT_EQ(NbLignesVues("Emission site en echec : rs.txt non envoye (", debutPanne), 1u)
            << ::testing::PrintToString(view.lignes);
        EXPECT_EQ(view.lignes.size(), debutPanne + 1);
    }

    // The server behaves again: within a few calls a markers.xml goes through,
    // holding the fix of every call, the ones made during the fault included.
    serveur.Panne("");
    const std::size_t recusAvant = serveur.Recus().size();
    std::string envoye;
    for (int i = 0; i < 4 && envoye.empty(); ++i) {
        Appel();
        if (station->site.FileCounter == 0) envoye = DernierMarkers(recusAvant);
    }
    ASSERT_FALSE(envoye.empty()) << test::ReadFile(dir + "/ftp.log");
    if (!GetParam().dialogue) {
        EXPECT_EQ(view.lignes.back(), "Emission site : envois de nouveau reussis") << ::testing::PrintToString(view.lignes);
    }
    EXPECT_EQ(envoye, test::ReadFile(dir + "/markers.xml"));
    std::vector<std::string> lignes;
    ASSERT_TRUE(LignesEntieres(envoye, lignes));
    ASSERT_EQ(lignes.size(), static_cast<std::size_t>(appels) + 2) << envoye;
    EXPECT_EQ(lignes.front(), "<markers>");
    EXPECT_EQ(lignes.back(), "</markers>");
    for (int a = 1; a <= appels; ++a) EXPECT_TRUE(Contient(lignes[a], "alt=\"" + std::to_string(1000 + a) + "\"")) << lignes[a];

    // The local files are whole.
    ASSERT_TRUE(LignesEntieres(test::ReadFile(dir + "/rs.txt"), lignes));
    EXPECT_EQ(lignes.size(), 13u);
    EXPECT_EQ(lignes[4], std::to_string(1000 + appels - 1));  // the last call sent markers.xml, the one before rs.txt
    ASSERT_TRUE(LignesEntieres(test::ReadFile(dir + "/comment.txt"), lignes));
    EXPECT_EQ(lignes.size(), 4u);
    EXPECT_TRUE(LignesEntieres(test::ReadFile(dir + "/ftp.log"), lignes));
    const std::string liste = FichierListe();
    EXPECT_TRUE(LignesEntieres(liste, lignes));
    EXPECT_TRUE(Contient(liste, GetParam().dialogue ? "erreur Put markers.xml" : "Emission site en echec")) << liste;
    EXPECT_FALSE(Contient(test::ReadFile(dir + "/ftp.log"), serveur.kMotDePasse));
}

INSTANTIATE_TEST_SUITE_P(Modes, PannesFtp,
                         ::testing::Values(Panne{"coupe-controle", "ControleCoupe"}, Panne{"coupe-donnees", "DonneesCoupees"},
                                           Panne{"421", "Reponse421"}, Panne{"muet", "ServeurMuet"},
                                           Panne{"gel-donnees", "TransfertGele"},
                                           Panne{"coupe-controle", "ControleCoupeDialogueCache", false}),
                         [](const auto& info) { return std::string(info.param.nom); });

}  // namespace
}  // namespace sondalis

// SPDX-License-Identifier: GPL-3.0-or-later
// The working folder filling up or turning read-only under a live station
// (listen --stdin fed a flight at twice real-time pace, publishing on): the
// failure is told by a line, decoding goes on, every file the station keeps
// there stays whole, the markers of the frames decoded meanwhile come back in
// the next markers.xml, and a configuration save that fails leaves the old
// file as it was.
//
// Two ways of making the folder fail, the same checks for both: a small tmpfs
// of the test's own (filled with a ballast file, or remounted read-only), when
// this machine lets the test mount one; and everywhere, a shim loaded into the
// station (LD_PRELOAD) that makes the calls into that folder fail.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CliSupport.h"
#include "ServeurFtpSupport.h"
#include "TestSupport.h"
#include "app/Station.h"
#include "util/Clock.h"

namespace sondalis {
namespace {

using test::Contient;
using test::LignesEntieres;
using test::PhraseEntiere;

namespace fs = std::filesystem;
using Horloge = std::chrono::steady_clock;

constexpr int kTrames = 14;

int Shell(const std::string& cmd) {
    const int r = std::system(cmd.c_str());
    return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

enum class Moyen { Tmpfs, Shim };
enum class Panne { Plein, LectureSeule };

struct Cas {
    Moyen moyen;
    Panne panne;
    const char* nom;
};

class PannesDisque : public ::testing::TestWithParam<Cas> {
protected:
    void SetUp() override {
        travail = fs::canonical(base).string() + "/travail";
        fs::create_directories(travail);
        if (GetParam().moyen == Moyen::Tmpfs) {
            if (Shell("mount -t tmpfs -o size=2m,mode=0755 sondalis-panne '" + travail + "' 2>/dev/null") != 0)
                GTEST_SKIP() << "this machine does not let the test mount a tmpfs (needs root with CAP_SYS_ADMIN); "
                                "the shim cases cover the same checks";
            monte = true;
        }
        // A flight at 48 kHz, its samples without the WAV header, outside the failing folder.
        std::string out;
        ASSERT_EQ(test::ExecuterCli("synth m10 -o " + base + "/vol.wav --frames " + std::to_string(kTrames) +
                                        " --rate 48000 --snr 25 --alt 12000 --climb 5",
                                    out),
                  0)
            << out;
        const std::string wav = test::ReadFile(base + "/vol.wav");
        const std::size_t data = wav.find("data");
        ASSERT_NE(data, std::string::npos);
        test::WriteFile(base + "/vol.raw", wav.substr(data + 8));
        ASSERT_TRUE(serveur.Demarrer());
        ini = "[Option]\r\n" + serveur.Config() +
              "bHeureGPS_PC=1\r\nEnregistrementNmea=1\r\nFichTrameDest=" + travail + "/nmea.txt\r\nNomFichierListMsg=" +
              travail + "/liste\r\nNomFichierMsgSite=" + travail + "/ftp.log\r\nTpEmissionSite=0\r\nCptMarkers=1\r\n"
              "CptFichierMarkers=2\r\n";
        test::WriteFile(travail + "/Sondalis.ina", ini);
        test::WriteFile(travail + "/ftp.log", "");
    }
    void TearDown() override {
        Retablir();
        if (monte) Shell("umount -l '" + travail + "'");
    }

    // What runs sondalis-cli: with the shim loaded when the case uses it.
    std::string Cli() const {
        std::string c = SONDALIS_CLI;
        if (GetParam().moyen == Moyen::Shim)
            c = "env LD_PRELOAD='" SONDALIS_PANNE_DISQUE "' SONDALIS_PANNE_DOSSIER='" + travail +
                "' SONDALIS_PANNE_ETAT='" + base + "/etat' " + c;
        return c;
    }

    void Provoquer() {
        if (GetParam().moyen == Moyen::Shim) {
            test::WriteFile(base + "/etat", GetParam().panne == Panne::Plein ? "ENOSPC" : "EROFS");
        } else if (GetParam().panne == Panne::Plein) {
            // dd stops at the first refused write: the folder is full.
            Shell("dd if=/dev/zero of='" + travail + "/lest' bs=4096 2>/dev/null");
        } else {
            // The station holds no file open between its writes; a busy moment is tried again.
            for (int i = 0; i < 50 && Shell("mount -o remount,ro '" + travail + "' 2>/dev/null") != 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        enPanne = true;
    }
    void Retablir() {
        if (!enPanne) return;
        enPanne = false;
        if (GetParam().moyen == Moyen::Shim) {
            test::WriteFile(base + "/etat", "");
        } else if (GetParam().panne == Panne::Plein) {
            fs::remove(travail + "/lest");
        } else {
            Shell("mount -o remount,rw '" + travail + "'");
        }
    }

    // The frames listen counted so far (its status lines on stderr).
    int Trames() const {
        const std::string err = test::ReadFile(base + "/err.txt");
        const std::size_t p = err.rfind("| trames ");
        return p == std::string::npos ? 0 : std::atoi(err.c_str() + p + 9);
    }
    bool AttendreTrames(int n, int secondes) const {
        const auto fin = Horloge::now() + std::chrono::seconds(secondes);
        while (Trames() < n) {
            if (Horloge::now() > fin) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    std::string FichierListe() const {
        for (const auto& e : fs::directory_iterator(travail))
            if (e.path().filename().string().rfind("liste", 0) == 0) return test::ReadFile(e.path().string());
        return {};
    }

    std::string base = test::TempDir();
    std::string travail, ini;
    test::ServeurFtp serveur{base};
    bool monte = false, enPanne = false;
};

TEST_P(PannesDisque, TheFailureIsToldDecodingGoesOnAndEveryFileStaysWhole) {
    const std::string raison = GetParam().panne == Panne::Plein ? "No space left on device" : "Read-only file system";
    const pid_t pid = ::fork();
    if (pid == 0) {
        const std::string cmd = "cd '" + travail + "' && /usr/bin/python3 '" SONDALIS_TESTS_DIR
                                "/integration/rythme_pcm.py' '" + base + "/vol.raw' 48000 2 | " + Cli() +
                                " listen --stdin --rate 48000 --config Sondalis.ina --status 1 --publish > '" + base +
                                "/out.txt' 2> '" + base + "/err.txt'";
        ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_TRUE(AttendreTrames(3, 30)) << test::ReadFile(base + "/err.txt");
    Provoquer();
    // Saving the configuration now fails, and says why; the file stays as it was.
    const int codeSauve = Shell("cd '" + travail + "' && " + Cli() + " options --config Sondalis.ina --save > '" + base +
                                "/sauve.txt' 2>&1");
    EXPECT_EQ(codeSauve, 1);
    EXPECT_TRUE(Contient(test::ReadFile(base + "/sauve.txt"), "Options non enregistrees : Impossible d'ecrire Sondalis.ina (" + raison + ")"))
        << test::ReadFile(base + "/sauve.txt");
    EXPECT_EQ(test::ReadFile(travail + "/Sondalis.ina"), ini);
    const int avant = Trames();
    ASSERT_TRUE(AttendreTrames(avant + 4, 30));
    Retablir();
    int statut = 0;
    ASSERT_EQ(::waitpid(pid, &statut, 0), pid);
    const std::string out = test::ReadFile(base + "/out.txt");
    EXPECT_TRUE(WIFEXITED(statut) && WEXITSTATUS(statut) == 0) << test::ReadFile(base + "/err.txt");

    // Every frame decoded; each file the disk refused told once, with the
    // reason, and told again when it was written anew.
    EXPECT_EQ(Trames(), kTrames) << test::ReadFile(base + "/err.txt");
    std::vector<std::string> refuses;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) {
        const std::string debut = "Ecriture impossible : ";
        if (l.rfind(debut, 0) != 0) continue;
        const std::size_t p = l.rfind(" (");
        ASSERT_NE(p, std::string::npos) << l;
        EXPECT_EQ(l.substr(p), " (" + raison + ")");
        refuses.push_back(l.substr(debut.size(), p - debut.size()));
    }
    ASSERT_FALSE(refuses.empty()) << out;
    // A full tmpfs still takes a short line into a file's last page; elsewhere
    // the recording and the message list are refused too.
    if (GetParam().moyen == Moyen::Shim || GetParam().panne == Panne::LectureSeule) {
        EXPECT_NE(std::find(refuses.begin(), refuses.end(), travail + "/nmea.txt"), refuses.end()) << out;
    }
    EXPECT_FALSE(Contient(test::ReadFile(base + "/err.txt"), "Erreur")) << test::ReadFile(base + "/err.txt");
    for (const std::string& f : refuses) {
        EXPECT_EQ(std::count(refuses.begin(), refuses.end(), f), 1) << f;
        if (f != "comment.txt") {
            EXPECT_TRUE(Contient(out, "Ecriture de nouveau possible : " + f + "\n")) << f << "\n" << out;
        }
    }

    // Whole files: the NMEA recording, the message list, the site files.
    std::vector<std::string> lignes;
    ASSERT_TRUE(LignesEntieres(test::ReadFile(travail + "/nmea.txt"), lignes));
    for (const std::string& l : lignes) EXPECT_TRUE(PhraseEntiere(l)) << l;
    EXPECT_GE(lignes.size(), 3u);
    EXPECT_TRUE(LignesEntieres(FichierListe(), lignes));
    EXPECT_TRUE(LignesEntieres(test::ReadFile(travail + "/ftp.log"), lignes));
    ASSERT_TRUE(LignesEntieres(test::ReadFile(travail + "/rs.txt"), lignes));
    EXPECT_EQ(lignes.size(), 13u);
    ASSERT_TRUE(LignesEntieres(test::ReadFile(travail + "/comment.txt"), lignes));
    EXPECT_EQ(lignes.size(), 4u);
    // The markers of every frame, those decoded during the failure too.
    const std::string markers = test::ReadFile(travail + "/markers.xml");
    ASSERT_TRUE(LignesEntieres(markers, lignes));
    ASSERT_GE(lignes.size(), 2u);
    EXPECT_EQ(lignes.front(), "<markers>");
    EXPECT_EQ(lignes.back(), "</markers>");
    EXPECT_GE(lignes.size(), static_cast<std::size_t>(kTrames)) << markers;
    for (const auto& e : fs::directory_iterator(travail)) EXPECT_NE(e.path().extension(), ".tmp") << e.path();

    // The configuration is saved once the folder behaves again.
    EXPECT_EQ(Shell("cd '" + travail + "' && " + Cli() + " options --config Sondalis.ina --save > /dev/null 2>&1"), 0);
    EXPECT_TRUE(Contient(test::ReadFile(travail + "/Sondalis.ina"), "CptFichierMarkers=2"));
    EXPECT_NE(test::ReadFile(travail + "/Sondalis.ina"), ini);
}

INSTANTIATE_TEST_SUITE_P(Moyens, PannesDisque,
                         ::testing::Values(Cas{Moyen::Tmpfs, Panne::Plein, "TmpfsPlein"},
                                           Cas{Moyen::Tmpfs, Panne::LectureSeule, "TmpfsLectureSeule"},
                                           Cas{Moyen::Shim, Panne::Plein, "ShimPlein"},
                                           Cas{Moyen::Shim, Panne::LectureSeule, "ShimLectureSeule"}),
                         [](const auto& info) { return std::string(info.param.nom); });

// A long pause starts a new track while the folder is read-only: the old
// markers.xml cannot be set aside then, and the new track must not overwrite
// it once the folder is writable again.
TEST(PannesDisqueTrace, AnOldTrackNotSetAsideIsNeverOverwrittenByTheNewOne) {
    const std::string dossier = test::TempDir() + "/travail";
    fs::create_directories(dossier);
    if (Shell("mount -t tmpfs -o size=1m sondalis-panne '" + dossier + "' 2>/dev/null") != 0)
        GTEST_SKIP() << "this machine does not let the test mount a tmpfs (needs root with CAP_SYS_ADMIN)";
    struct Demontage {
        std::string d;
        ~Demontage() { Shell("umount -l '" + d + "'"); }
    } demontage{dossier};
    test::RecordingView view;
    ManualClock clock;
    clock.Set({2026, 7, 14, 12, 0, 0, 0});
    auto station = test::DemarrerStation(view, clock, dossier,
                                         "[Option]\nTpEmissionSite=0\nCptMarkers=1\nCptFichierMarkers=1\nEcrasementMarkerMn=10\n");
    station->StartSiteSession();
    for (int i = 1; i <= 3; ++i) {
        station->donnees.Alti = 1000 + i;
        clock.Set({2026, 7, 14, 12, 0, i, 0});
        station->EmitSite();
    }
    const std::string ancienne = test::ReadFile(dossier + "/markers.xml");
    ASSERT_TRUE(Contient(ancienne, "alt=\"1003\"")) << ancienne;

    ASSERT_EQ(Shell("mount -o remount,ro '" + dossier + "'"), 0);
    station->donnees.Alti = 2001;
    clock.Set({2026, 7, 14, 12, 30, 0, 0});
    station->EmitSite();
    station->donnees.Alti = 2002;
    clock.Set({2026, 7, 14, 12, 30, 1, 0});
    station->EmitSite();
    ASSERT_EQ(Shell("mount -o remount,rw '" + dossier + "'"), 0);
    station->donnees.Alti = 2003;
    clock.Set({2026, 7, 14, 12, 30, 2, 0});
    station->EmitSite();

    // The old track set aside whole, the new one in markers.xml with all its fixes.
    std::vector<std::string> misesDeCote;
    for (const auto& e : fs::directory_iterator(dossier))
        if (e.path().filename().string().rfind("Markers", 0) == 0) misesDeCote.push_back(test::ReadFile(e.path().string()));
    ASSERT_EQ(misesDeCote.size(), 1u);
    EXPECT_EQ(misesDeCote[0], ancienne);
    const std::string nouvelle = test::ReadFile(dossier + "/markers.xml");
    EXPECT_TRUE(Contient(nouvelle, "alt=\"2001\"") && Contient(nouvelle, "alt=\"2003\"")) << nouvelle;
    EXPECT_FALSE(Contient(nouvelle, "alt=\"1003\"")) << nouvelle;
    std::size_t refus = 0;
    for (const std::string& l : view.lignes) refus += Contient(l, "Ecriture impossible : " + dossier + "/markers.xml (");
    EXPECT_EQ(refus, 1u) << ::testing::PrintToString(view.lignes);
    EXPECT_NE(std::find(view.lignes.begin(), view.lignes.end(), "Ecriture de nouveau possible : " + dossier + "/markers.xml"),
              view.lignes.end())
        << ::testing::PrintToString(view.lignes);
}

}  // namespace
}  // namespace sondalis

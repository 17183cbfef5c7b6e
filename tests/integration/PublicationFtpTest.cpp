// SPDX-License-Identifier: GPL-3.0-or-later
// Site publishing against a real FTP server (pyftpdlib on 127.0.0.1, started
// here): a replayed flight through sondalis-cli, and the station's own FTP
// session through the libcurl client while the server drops, closes with 421
// or freezes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "CliSupport.h"
#include "TestSupport.h"
#include "app/Station.h"
#include "platform/FtpCurl.h"
#include "util/Clock.h"

#ifndef SONDALIS_TESTS_DIR
#define SONDALIS_TESTS_DIR "."
#endif

namespace sondalis {
namespace {

using test::Contient;

namespace fs = std::filesystem;
using Horloge = std::chrono::steady_clock;

const char* kMotDePasse = "Mdp-s3cret";

// pyftpdlib, with every upload archived in arrival order.
class ServeurFtp {
public:
    explicit ServeurFtp(const std::string& dir) : racine(dir + "/serveur"), archive(dir + "/recus") {
        fs::create_directories(racine + "/js");
        fs::create_directories(archive);
    }
    ~ServeurFtp() { Arreter(); }

    // Starts it (on the given port, 0: any free one); false when it did not listen in time.
    bool Demarrer(int portVoulu = 0, double inactif = 0) {
        fs::remove(archive + "/port");
        pid_ = ::fork();
        if (pid_ == 0) {
            const int nul = ::open("/dev/null", O_WRONLY);
            ::dup2(nul, 1);
            ::dup2(nul, 2);
            const std::string script = std::string(SONDALIS_TESTS_DIR) + "/integration/serveur_ftp.py";
            const std::string p = std::to_string(portVoulu), i = std::to_string(inactif);
            ::execl("/usr/bin/python3", "python3", script.c_str(), "--root", racine.c_str(), "--archive",
                    archive.c_str(), "--port", p.c_str(), "--idle", i.c_str(), "--password", kMotDePasse,
                    sansMotDePasse ? "--sans-mot-de-passe" : static_cast<char*>(nullptr), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto fin = Horloge::now() + std::chrono::seconds(20);
        while (!fs::exists(archive + "/port")) {
            if (Horloge::now() > fin) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        port = std::stoi(test::ReadFile(archive + "/port"));
        return true;
    }
    void Arreter() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGCONT);
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    void Geler() { ::kill(pid_, SIGSTOP); }
    void Degeler() { ::kill(pid_, SIGCONT); }

    // The uploads received, oldest first: archive name and bytes.
    std::vector<std::pair<std::string, std::string>> Recus() const {
        std::vector<std::pair<std::string, std::string>> r;
        for (const auto& e : fs::directory_iterator(archive)) {
            const std::string nom = e.path().filename().string();
            if (nom != "port") r.emplace_back(nom, test::ReadFile(e.path().string()));
        }
        std::sort(r.begin(), r.end());
        return r;
    }

    std::string racine, archive;
    int port = 0;
    bool sansMotDePasse = false;  // USER alone logs in (230)

private:
    pid_t pid_ = -1;
};

std::string Config(int port, bool passif, const std::string& plus = "") {
    return "[Option]\nHostName=127.0.0.1:" + std::to_string(port) + "\nUserName=sonde\nPassWord=" + kMotDePasse +
           "\nFtpPassif=" + (passif ? "1" : "0") + "\nAffEmissionSite=1\nNomFichierMsgSite=ftp.log\n" + plus;
}

class PublicationRejouee : public ::testing::TestWithParam<bool> {};

TEST_P(PublicationRejouee, AReplayedFlightUploadsEachFileInTurnByteForByte) {
    const bool passif = GetParam();
    const std::string dir = test::TempDir();
    ServeurFtp serveur(dir);
    ASSERT_TRUE(serveur.Demarrer());
    const std::string station = dir + "/station";
    fs::create_directories(station);
    std::string sortie;
    ASSERT_EQ(test::ExecuterCli("synth m10 -o " + station + "/vol.wav --frames 12 --lon -1.5", sortie), 0) << sortie;
    test::WriteFile(station + "/Sondalis.ina", Config(serveur.port, passif, "TpEmissionSite=0\n"));
    test::WriteFile(station + "/ftp.log", "");
    ASSERT_EQ(test::ExecuterCli("analyse vol.wav --publish", sortie, true, station), 0) << sortie;

    // Twelve frames, each passing: comment first, then four tracks and the markers, in turn.
    const auto recus = serveur.Recus();
    std::vector<std::string> noms;
    for (const auto& r : recus) noms.push_back(r.first.substr(4));
    EXPECT_EQ(noms, (std::vector<std::string>{"_js_comment.txt", "_js_rs.txt", "_js_rs.txt", "_js_rs.txt", "_js_rs.txt",
                                              "_js_markers.xml", "_js_rs.txt", "_js_rs.txt", "_js_rs.txt", "_js_rs.txt",
                                              "_js_markers.xml", "_js_rs.txt"}));
    // Each markers.xml sent is whole: the track so far and its closing line.
    const std::string local = test::ReadFile(station + "/markers.xml");
    const std::string fermeture = "</markers>\r\n";
    const std::string trace = local.substr(0, local.size() - fermeture.size());
    std::size_t precedent = 0;
    for (const auto& [nom, octets] : recus) {
        if (!Contient(nom, "markers")) continue;
        ASSERT_GE(octets.size(), fermeture.size());
        EXPECT_EQ(octets.substr(octets.size() - fermeture.size()), fermeture) << nom;
        const std::string corps = octets.substr(0, octets.size() - fermeture.size());
        EXPECT_EQ(trace.substr(0, corps.size()), corps) << nom;
        EXPECT_GT(corps.size(), precedent);
        precedent = corps.size();
    }
    EXPECT_EQ(recus.back().second, test::ReadFile(station + "/rs.txt"));
    EXPECT_EQ(recus.front().second, test::ReadFile(station + "/comment.txt"));
    EXPECT_TRUE(Contient(test::ReadFile(station + "/rs.txt"), "\r\n-1.4"));

    // The data connections as asked for, never their extended forms; the password nowhere.
    const std::string journal = test::ReadFile(station + "/ftp.log");
    EXPECT_TRUE(Contient(journal, passif ? "> PASV" : "> PORT 127,0,0,1,")) << journal;
    EXPECT_FALSE(Contient(journal, "EPSV") || Contient(journal, "EPRT"));
    EXPECT_TRUE(Contient(journal, "> PASS ****"));
    EXPECT_TRUE(Contient(journal, "> STOR js/markers.xml"));
    EXPECT_TRUE(Contient(journal, "> QUIT"));
    EXPECT_FALSE(Contient(journal, kMotDePasse));
    EXPECT_FALSE(Contient(sortie, kMotDePasse));
    EXPECT_FALSE(Contient(sortie, "not ready"));
}

INSTANTIATE_TEST_SUITE_P(PassifEtActif, PublicationRejouee, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Passif" : "Actif"; });

// The station's FTP session through libcurl, site calls made one by one.
class SessionFtpReelle : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(serveur.Demarrer());
        clock.Set({2026, 7, 14, 12, 0, 0, 0});
        test::WriteFile(dir + "/ftp.log", "");
        station = test::DemarrerStation(view, clock, dir,
                                        Config(serveur.port, true, "TpEmissionSite=0\nNomFichierMsgSite=" + dir + "/ftp.log\n"));
        client.delaiMs = 3000;
        station->SetFtp(&client);
        station->menus.EmissionSite.checked = true;
    }
    void TearDown() override { station.reset(); }

    // One site call; its upload waited for (bounded well beyond the time limits).
    void Appel() {
        station->EmitSite();
        ASSERT_TRUE(station->siteWeb.AttendreEnvois(60000));
    }
    std::string Journal() { return test::ReadFile(dir + "/ftp.log"); }
    // The server archives an upload just after its last reply: give it a moment.
    std::size_t NbRecus(std::size_t attendus = 0) {
        const auto fin = Horloge::now() + std::chrono::seconds(10);
        std::size_t n = serveur.Recus().size();
        while (n < attendus && Horloge::now() < fin) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            n = serveur.Recus().size();
        }
        return n;
    }

    std::string dir = test::TempDir();
    ServeurFtp serveur{dir};
    FtpCurl client;
    test::RecordingView view;
    ManualClock clock;
    std::unique_ptr<Station> station;
};

TEST_F(SessionFtpReelle, AServerThatWentAwayIsReportedAndTheNextCallsReconnect) {
    Appel();
    ASSERT_EQ(NbRecus(1), 1u);
    const int port = serveur.port;
    serveur.Arreter();
    Appel();
    EXPECT_TRUE(Contient(Journal(), "FtpClientError STOR/APPE: not connected")) << Journal();
    EXPECT_TRUE(Contient(Journal(), "erreur Put rs.txt"));
    EXPECT_TRUE(station->site.ConnectNeeded);
    ASSERT_TRUE(serveur.Demarrer(port));
    Appel();
    EXPECT_EQ(NbRecus(2), 2u) << Journal();
    EXPECT_FALSE(Contient(Journal(), kMotDePasse));
}

TEST_F(SessionFtpReelle, A421FromTheServerReopensTheSession) {
    const int port = serveur.port;
    serveur.Arreter();
    ASSERT_TRUE(serveur.Demarrer(port, 1.0));
    Appel();
    ASSERT_EQ(NbRecus(1), 1u);
    // The server closes the idle session with a 421.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    // The call that finds the 421 fails and marks the session; the next one reopens it.
    Appel();
    EXPECT_TRUE(station->site.ConnectNeeded) << Journal();
    Appel();
    EXPECT_EQ(NbRecus(2), 2u) << Journal();
    EXPECT_TRUE(Contient(Journal(), "< 421 ")) << Journal();
}

TEST_F(SessionFtpReelle, AFrozenServerTimesOutWithoutHoldingTheCallerAndIsUsedAgainWhenItWakes) {
    Appel();
    serveur.Geler();
    station->EmitSite();
    // The call returned while the upload still waits for the frozen server.
    EXPECT_TRUE(station->siteWeb.ftp.Occupe());
    ASSERT_TRUE(station->siteWeb.AttendreEnvois(60000));
    EXPECT_TRUE(Contient(Journal(), "< 426 Timeout")) << Journal();
    EXPECT_TRUE(Contient(Journal(), "erreur Put rs.txt"));
    serveur.Degeler();
    for (int i = 0; i < 3; ++i) {
        Appel();
        if (NbRecus(2) >= 2) break;
    }
    EXPECT_EQ(NbRecus(2), 2u) << Journal();
    for (const auto& r : serveur.Recus()) EXPECT_FALSE(Contient(r.first, "INCOMPLET")) << r.first;
}

// A server that lets the user in on USER alone (230): no password is sent.
class SessionSansMotDePasse : public SessionFtpReelle {
protected:
    void SetUp() override {
        serveur.sansMotDePasse = true;
        SessionFtpReelle::SetUp();
    }
};

TEST_F(SessionSansMotDePasse, AUserLetInOnUSERAloneUploadsWithoutSendingThePassword) {
    Appel();
    Appel();
    EXPECT_EQ(NbRecus(2), 2u) << Journal();
    const auto recus = serveur.Recus();
    ASSERT_EQ(recus.size(), 2u);
    EXPECT_EQ(recus[0].first.substr(4), "_js_comment.txt");
    EXPECT_EQ(recus[1].first.substr(4), "_js_rs.txt");
    const std::string journal = Journal();
    EXPECT_TRUE(Contient(journal, "> USER sonde")) << journal;
    EXPECT_TRUE(Contient(journal, "< 230 Login successful."));
    EXPECT_FALSE(Contient(journal, "> PASS"));
    EXPECT_FALSE(Contient(journal, "FtpClientError"));
    EXPECT_FALSE(Contient(journal, kMotDePasse));
}

}  // namespace
}  // namespace sondalis

// SPDX-License-Identifier: GPL-3.0-or-later
// listen --stdin: a simulated flight piped in at real-time pace goes through
// the live path with its outputs, and a SIGTERM in the middle of it leaves
// every file whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CliSupport.h"
#include "ServeurFtpSupport.h"
#include "TestSupport.h"

namespace sondalis {
namespace {

using test::PhraseEntiere;

namespace fs = std::filesystem;
using Horloge = std::chrono::steady_clock;

std::vector<std::string> Lignes(const std::string& texte) {
    std::vector<std::string> r;
    std::istringstream in(texte);
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        r.push_back(l);
    }
    return r;
}

// A raw PCM flight (48 kHz) and the configuration: NMEA file, message-list
// file, and what plus adds (the FTP host).
struct Vol {
    explicit Vol(int trames) : dir(test::TempDir()) {
        std::string out;
        EXPECT_EQ(test::ExecuterCli("synth m10 -o " + dir + "/vol.wav --frames " + std::to_string(trames) +
                                        " --rate 48000 --snr 25 --alt 12000 --climb 5",
                                    out),
                  0)
            << out;
        // The WAV's samples without its header.
        const std::string wav = test::ReadFile(dir + "/vol.wav");
        const std::size_t data = wav.find("data");
        EXPECT_NE(data, std::string::npos);
        test::WriteFile(dir + "/vol.raw", wav.substr(data + 8));
        Configurer("");
    }
    void Configurer(const std::string& plus) {
        test::WriteFile(dir + "/Sondalis.ina", "[Option]\r\nbHeureGPS_PC=1\r\nEnregistrementNmea=1\r\nFichTrameDest=" +
                                                   dir + "/nmea.txt\r\nNomFichierListMsg=" + dir + "/liste\r\n" + plus);
    }
    // Runs listen fed at real-time pace; its pid once it started.
    pid_t Lancer(bool publier = false) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            const std::string cmd = "cd '" + dir + "' && /usr/bin/python3 '" + SONDALIS_TESTS_DIR +
                                    "/integration/rythme_pcm.py' vol.raw 48000 | sh -c 'echo $$ > pid; exec " +
                                    SONDALIS_CLI + " listen --stdin --rate 48000 --config Sondalis.ina --status 1" +
                                    (publier ? " --publish" : "") + "'" +
                                    " > out.txt 2> err.txt";
            ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return pid;
    }
    pid_t PidListen() {
        const auto fin = Horloge::now() + std::chrono::seconds(10);
        while (Horloge::now() < fin) {
            const std::string p = fs::exists(dir + "/pid") ? test::ReadFile(dir + "/pid") : "";
            if (!p.empty() && p.back() == '\n') return std::stoi(p);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
    // The exit status of the shell (that of listen), -1 if it took longer than the limit.
    int Attendre(pid_t pid, int secondes) {
        const auto fin = Horloge::now() + std::chrono::seconds(secondes);
        int status = 0;
        while (Horloge::now() < fin) {
            if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }
    std::string FichierListe() const {
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().rfind("liste", 0) == 0) return test::ReadFile(e.path().string());
        return {};
    }
    void VerifierFichiersEntiers() const {
        const std::string nmea = test::ReadFile(dir + "/nmea.txt");
        EXPECT_TRUE(nmea.empty() || nmea.back() == '\n');
        for (const std::string& l : Lignes(nmea)) EXPECT_TRUE(PhraseEntiere(l)) << l;
        const std::string liste = FichierListe();
        EXPECT_TRUE(liste.empty() || liste.back() == '\n');
        const std::string markers = test::ReadFile(dir + "/markers.xml");
        if (!markers.empty()) {
            EXPECT_NE(markers.find("</markers>"), std::string::npos) << markers;
        }
    }
    std::string dir;
};

TEST(ListenCli, RealTimePipeDecodesEveryFrameAndEndsWithTheInput) {
    constexpr int kTrames = 6;
    Vol vol(kTrames);
    test::ServeurFtp serveur(vol.dir);
    ASSERT_TRUE(serveur.Demarrer());
    vol.Configurer(serveur.Config() + "TpEmissionSite=0\r\nCptMarkers=1\r\nCptFichierMarkers=2\r\n");
    std::string analyse;
    ASSERT_EQ(test::ExecuterCli("analyse " + vol.dir + "/vol.wav --config " + vol.dir + "/Sondalis.ina", analyse, false), 0);
    const std::string nmeaAnalyse = test::ReadFile(vol.dir + "/nmea.txt");
    fs::remove(vol.dir + "/nmea.txt");

    const auto debut = Horloge::now();
    fs::remove(vol.dir + "/markers.xml");
    const pid_t pid = vol.Lancer(true);
    EXPECT_EQ(vol.Attendre(pid, 30), 0) << test::ReadFile(vol.dir + "/err.txt");
    const double duree = std::chrono::duration<double>(Horloge::now() - debut).count();
    EXPECT_GT(duree, kTrames - 0.5);  // it went at the pace of the input

    const std::vector<std::string> lignes = Lignes(test::ReadFile(vol.dir + "/out.txt"));
    int trames = 0;
    for (const std::string& l : lignes)
        if (analyse.find(l) != std::string::npos && l.find('s') != std::string::npos) ++trames;
    EXPECT_EQ(trames, kTrames) << test::ReadFile(vol.dir + "/out.txt");
    // The same sentences as the analysis of the recording wrote.
    const std::string nmea = test::ReadFile(vol.dir + "/nmea.txt");
    EXPECT_EQ(Lignes(nmea).size(), static_cast<std::size_t>(kTrames));
    EXPECT_EQ(nmea, nmeaAnalyse);
    // Status lines while it ran, the last one counting every frame.
    const std::string err = test::ReadFile(vol.dir + "/err.txt");
    EXPECT_NE(err.find("| trames " + std::to_string(kTrames) + "\n"), std::string::npos) << err;
    EXPECT_NE(vol.FichierListe().find(" 5 "), std::string::npos);
    vol.VerifierFichiersEntiers();
    // An upload a frame (comment.txt first), each whole. Live, a site call
    // that finds the previous upload still running skips its own (the audio
    // must not wait): on a loaded machine one may be missing.
    const auto recus = serveur.Recus();
    EXPECT_GE(recus.size(), static_cast<std::size_t>(kTrames - 2));
    EXPECT_LE(recus.size(), static_cast<std::size_t>(kTrames));
    ASSERT_FALSE(recus.empty());
    EXPECT_NE(recus.front().first.find("comment.txt"), std::string::npos);
    std::string dernierMarkers;
    for (const auto& [nom, octets] : recus) {
        EXPECT_EQ(nom.find("INCOMPLET"), std::string::npos) << nom;
        if (nom.find("markers") != std::string::npos) dernierMarkers = octets;
    }
    // The markers sent are the station's own, in its order.
    const std::string local = test::ReadFile(vol.dir + "/markers.xml");
    const std::vector<std::string> envoyees = Lignes(dernierMarkers), locales = Lignes(local);
    ASSERT_GE(envoyees.size(), 3u) << dernierMarkers;
    ASSERT_LE(envoyees.size(), locales.size());
    for (std::size_t i = 0; i + 1 < envoyees.size(); ++i) EXPECT_EQ(envoyees[i], locales[i]);
    EXPECT_EQ(envoyees.back(), "</markers>");
}

TEST(ListenCli, SigtermMidFlightStopsCleanlyWithWholeFiles) {
    Vol vol(12);
    const pid_t pid = vol.Lancer();
    const pid_t listen = vol.PidListen();
    ASSERT_GT(listen, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(4500));
    ::kill(listen, SIGTERM);
    const auto arret = Horloge::now();
    EXPECT_EQ(vol.Attendre(pid, 15), 0) << test::ReadFile(vol.dir + "/err.txt");
    EXPECT_LT(std::chrono::duration<double>(Horloge::now() - arret).count(), 5.0);
    const std::string err = test::ReadFile(vol.dir + "/err.txt");
    EXPECT_NE(err.find("SIGTERM"), std::string::npos) << err;
    // Stopped in the middle: some frames, not all.
    const std::size_t phrases = Lignes(test::ReadFile(vol.dir + "/nmea.txt")).size();
    EXPECT_GE(phrases, 2u);
    EXPECT_LT(phrases, 12u);
    vol.VerifierFichiersEntiers();
}

}  // namespace
}  // namespace sondalis

// SPDX-License-Identifier: GPL-3.0-or-later
// NMEA over a real serial line: a pty pair made by socat, the station's Qt
// serial adapter (in this process or in sondalis-cli) at one end, the test
// playing the mapping program or the other decoder at the other.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CliSupport.h"
#include "QtSupport.h"
#include "SerieSupport.h"
#include "TestSupport.h"
#include "app/Station.h"
#include "nmea/NmeaCodec.h"
#include "platform/SerialPortQt.h"
#include "util/UtilitairesGen.h"

namespace sondalis {
namespace {

using Horloge = std::chrono::steady_clock;

// Runs Qt events until pred holds or ms have passed.
bool Pomper(const std::function<bool()>& pred, int ms) {
    const auto fin = Horloge::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (Horloge::now() > fin) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The pty pair with its end b held open by the test, playing the mapping
// program or the other decoder.
class PaireSocat : public test::PairePty {
public:
    using PairePty::PairePty;
    ~PaireSocat() { Arreter(); }

    bool Demarrer() {
        if (!PairePty::Demarrer()) return false;
        fd_ = ::open(b.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        return fd_ >= 0;
    }

    void Arreter() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        PairePty::Arreter();
    }

    // The other decoder sends.
    void Envoyer(const std::string& texte) {
        std::size_t fait = 0;
        while (fait < texte.size()) {
            const ssize_t n = ::write(fd_, texte.data() + fait, texte.size() - fait);
            if (n > 0)
                fait += static_cast<std::size_t>(n);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // The mapping program reads until pred holds on what came, or ms have passed.
    std::string Recevoir(const std::function<bool(const std::string&)>& pred, int ms, bool pomperQt) {
        const auto fin = Horloge::now() + std::chrono::milliseconds(ms);
        while (!pred(recu_) && Horloge::now() < fin) {
            if (pomperQt) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 10) > 0 && (p.revents & POLLIN)) {
                char buf[4096];
                const ssize_t n = ::read(fd_, buf, sizeof buf);
                if (n > 0) recu_.append(buf, static_cast<std::size_t>(n));
            }
        }
        std::string r;
        r.swap(recu_);
        return r;
    }

private:
    int fd_ = -1;
    std::string recu_;
};

int NbLignes(const std::string& s) {
    int n = 0;
    for (std::size_t p = 0; (p = s.find("\r\n", p)) != std::string::npos; p += 2) ++n;
    return n;
}

// The record as an M10 frame in the southern and western hemispheres leaves it.
void Position(TDonneesSonde& d) {
    d.TypeSonde = "M10";
    d.Heure = 12;
    d.Minute = 34;
    d.Seconde = 50;
    d.Lat = -33.5L;
    d.Lon = 70.75L;
    d.EstOuest = "W";
    d.Sats = 7;
    d.Alti = 1234;
}

class NmeaSerieTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::AppQt(); }
    void SetUp() override {
        dir = test::TempDir();
        static int compteur = 0;
        paire = std::make_unique<PaireSocat>(dir, "nmea" + std::to_string(::getpid()) + "_" +
                                                      std::to_string(++compteur));
        ASSERT_TRUE(paire->Demarrer()) << "socat did not make the pty pair";
    }

    std::string dir;
    std::unique_ptr<PaireSocat> paire;
};

// A station with NMEA emission on the given serial port and the position above in its record.
struct StationEmettrice {
    explicit StationEmettrice(const std::string& port) {
        st.SetComPort(&serie);
        st.options.ComPort = port;
        st.options.EmissionNmeaCom = true;
        Position(st.donnees);
    }
    test::RecordingView vue;
    ManualClock horloge;
    SerialPortQt serie;
    Station st{vue, horloge};
};

const std::string kPhrase1 = "$GPGGA,123450.00,3330.000000,S,07045.000000,W,1,07,0.1,1234,M,,,,0*28\r\n";
const std::string kPhrase2 = "$GPGGA,123451.00,3330.000000,S,07045.000000,W,1,07,0.1,1234,M,,,,0*29\r\n";
const std::string kPhrase3 = "$GPGGA,123452.00,3330.000000,S,07045.000000,W,1,07,0.1,1234,M,,,,0*2A\r\n";

TEST_F(NmeaSerieTest, EmissionSendsGpggaLinesAt4800AndForcingRepeatsThem) {
    StationEmettrice e(paire->a);
    Station& st = e.st;
    st.options.TimeOutForcageGPGGA = 10;

    st.nmeaUnit.EmitNmeaOutputs();
    ASSERT_TRUE(e.serie.IsOpen()) << (e.vue.erreurs.empty() ? "" : e.vue.erreurs[0]);
    EXPECT_EQ(paire->Recevoir([](const std::string& r) { return NbLignes(r) >= 1; }, 3000, true), kPhrase1);

    // The line is set as a GPS receiver's: 4800 bit/s, 8 data bits, no parity, one stop bit, no flow control.
    // (The adapter holds the port exclusively; only a privileged process may look.)
    const int fd = ::open(paire->a.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
        termios t{};
        ASSERT_EQ(::tcgetattr(fd, &t), 0);
        EXPECT_EQ(::cfgetospeed(&t), B4800);
        EXPECT_EQ(::cfgetispeed(&t), B4800);
        EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
        ::close(fd);
    }

    // Ten ticks without a position: nothing; the eleventh repeats it a second later.
    for (int i = 0; i < 10; ++i) st.Timer2Timer();
    EXPECT_EQ(paire->Recevoir([](const std::string&) { return false; }, 300, true), "");
    st.Timer2Timer();
    for (int i = 0; i < 11; ++i) st.Timer2Timer();
    EXPECT_EQ(paire->Recevoir([](const std::string& r) { return NbLignes(r) >= 2; }, 3000, true),
              kPhrase2 + kPhrase3);
    EXPECT_TRUE(e.vue.erreurs.empty());
}

TEST_F(NmeaSerieTest, EmissionRecoversFromAPortThatGoesAway) {
    StationEmettrice e(paire->a);
    Station& st = e.st;
    st.nmeaUnit.EmitNmeaOutputs();
    ASSERT_EQ(paire->Recevoir([](const std::string& r) { return NbLignes(r) >= 1; }, 3000, true), kPhrase1);

    paire->Arreter();
    ASSERT_TRUE(Pomper([&] { return !e.vue.erreurs.empty(); }, 5000)) << "the loss was not reported";
    EXPECT_EQ(e.vue.erreurs[0].rfind("Port " + paire->a + " perdu : ", 0), 0u) << e.vue.erreurs[0];
    EXPECT_FALSE(e.serie.IsOpen());
    EXPECT_FALSE(st.nmea.PortOpenedByNmea);
    // Frames while the line is gone: one message, no crash.
    st.nmeaUnit.EmitNmeaOutputs();
    st.nmeaUnit.EmitNmeaOutputs();
    Pomper([] { return false; }, 200);
    EXPECT_EQ(e.vue.erreurs.size(), 2u);

    ASSERT_TRUE(paire->Demarrer());
    st.donnees.Seconde = 51;
    st.nmeaUnit.EmitNmeaOutputs();
    EXPECT_EQ(paire->Recevoir([](const std::string& r) { return NbLignes(r) >= 1; }, 3000, true), kPhrase2);
    EXPECT_EQ(e.vue.lignes.back(), "Port " + paire->a + " ouvert");
}

const std::string kGga = "$GPGGA,123456.00,4530.000000,N,00415.000000,E,1,07,0.1,1234.5,M,,,,0*3D";
const std::string kRmc = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A";
const std::string kExtda = "$EXTDA,45.1,-3.2,12000,*45";

class NmeaListenTest : public NmeaSerieTest {
protected:
    void Lancer() {
        test::WriteFile(dir + "/Sondalis.ina", "[Option]\r\nComPort=" + paire->a + "\r\n");
        ASSERT_TRUE(cli.Lancer({SONDALIS_CLI, "nmea-listen", "--config", dir + "/Sondalis.ina", "--seconds", "60"},
                               dir));
        ASSERT_TRUE(cli.Attendre([&] { return cli.erreurs.find("reception sur") != std::string::npos; }, 10000))
            << cli.erreurs;
    }
    bool AttendreLignes(std::size_t n) {
        return cli.Attendre([&] { return cli.LignesSortie().size() >= n; }, 5000);
    }
    test::ProcessusFils cli;
};

TEST_F(NmeaListenTest, ListsExactlyTheLinesTheSenderSent) {
    ASSERT_NO_FATAL_FAILURE(Lancer());
    // Sentences split across writes, a bad checksum, an empty line and noise.
    const std::string mauvaise = kGga.substr(0, kGga.size() - 2) + "00";
    paire->Envoyer(kExtda.substr(0, 9));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    paire->Envoyer(kExtda.substr(9) + "\r\n" + kGga.substr(0, 30));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    paire->Envoyer(kGga.substr(30) + "\r\n" + mauvaise + "\r\n" + kRmc + "\n\r" + "\r\n" + "bruit\r\n");
    ASSERT_TRUE(AttendreLignes(6)) << cli.sortie << cli.erreurs;
    EXPECT_EQ(cli.Terminer(true, 5000), 0);
    EXPECT_EQ(cli.LignesSortie(), (std::vector<std::string>{"-> " + kExtda, "-> " + kGga, "   " + mauvaise,
                                                            "-> " + kRmc, "   ", "   bruit"}));
    EXPECT_EQ(test::ReadFile(dir + "/rs.txt"), "45.1\r\n-3.2\r\n12000\r\n\r\n");
}

TEST_F(NmeaListenTest, APortThatDisappearsIsReportedAndReopened) {
    ASSERT_NO_FATAL_FAILURE(Lancer());
    paire->Envoyer(kGga + "\r\n");
    ASSERT_TRUE(AttendreLignes(1)) << cli.erreurs;

    // The other decoder goes away with its line: socat ends, its links are removed.
    paire->Arreter();
    ::unlink(paire->a.c_str());
    ::unlink(paire->b.c_str());
    ASSERT_TRUE(cli.Attendre([&] { return cli.erreurs.find(" perdu : ") != std::string::npos; }, 5000))
        << cli.erreurs;
    // Gone for a while: the retries do not flood the user, nor spin.
    const double cpu = test::TempsCpu(cli.Pid());
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_LT(test::TempsCpu(cli.Pid()) - cpu, 0.5);
    ASSERT_TRUE(paire->Demarrer());
    ASSERT_TRUE(AttendreLignes(2)) << cli.sortie << cli.erreurs;
    EXPECT_EQ(cli.LignesSortie()[1], "Port " + paire->a + " ouvert");
    paire->Envoyer(kRmc + "\r\n");
    ASSERT_TRUE(AttendreLignes(3)) << cli.sortie << cli.erreurs;
    EXPECT_EQ(cli.LignesSortie()[2], "-> " + kRmc);
    EXPECT_EQ(cli.Terminer(true, 5000), 0);

    int messages = 0;
    std::istringstream in(cli.erreurs);
    for (std::string l; std::getline(in, l);) messages += l.find("Port ") != std::string::npos;
    EXPECT_LE(messages, 2) << cli.erreurs;  // the loss, and at most one failed reopen
}

// ---------------------------------------------------------------- the line goes away mid-flight

// listen fed a flight at real-time pace sends a $GPGGA per frame; the line
// goes away (socat killed, its links removed) for a few seconds and comes back
// under the same names. The station says so once each way, keeps decoding and
// recording every sentence, waits without spinning, and sends again.
TEST_F(NmeaSerieTest, ListenOutputSurvivesTheLineGoingAwayAndComingBack) {
    constexpr int kTrames = 12;
    std::string sortie;
    ASSERT_EQ(test::ExecuterCli("synth m10 -o " + dir + "/vol.wav --frames " + std::to_string(kTrames), sortie), 0)
        << sortie;
    const std::string wav = test::ReadFile(dir + "/vol.wav");
    test::WriteFile(dir + "/vol.raw", wav.substr(wav.find("data") + 8));
    const std::string commun = "[Option]\r\nbHeureGPS_PC=1\r\nEnregistrementNmea=1\r\n";
    // The sentences of the whole flight, as the analysis of the file records them.
    test::WriteFile(dir + "/ref.ina", commun + "FichTrameDest=" + dir + "/ref.txt\r\n");
    ASSERT_EQ(test::ExecuterCli("analyse " + dir + "/vol.wav --config " + dir + "/ref.ina", sortie, false), 0);
    const std::string reference = test::ReadFile(dir + "/ref.txt");
    ASSERT_EQ(NbLignes(reference), kTrames);

    test::WriteFile(dir + "/Sondalis.ina", commun + "FichTrameDest=" + dir + "/vol.txt\r\nComPort=" + paire->a +
                                               "\r\nEmissionNmeaCom=1\r\n");
    test::ProcessusFils cli;
    ASSERT_TRUE(cli.Lancer({"/bin/sh", "-c",
                            "/usr/bin/python3 " SONDALIS_TESTS_DIR "/integration/rythme_pcm.py vol.raw 44100 | "
                            "sh -c 'echo $$ > pid; exec " SONDALIS_CLI
                            " listen --stdin --config Sondalis.ina --status 0'"},
                           dir));
    const auto lire = [&](int ms) {
        std::string r;
        const auto fin = Horloge::now() + std::chrono::milliseconds(ms);
        while (Horloge::now() < fin && !cli.Fini()) {
            r += paire->Recevoir([](const std::string&) { return false; }, 20, false);
            cli.Attendre([] { return false; }, 20);
        }
        return r;
    };
    const std::string avant = lire(4000);
    const pid_t listen = std::stoi(test::ReadFile(dir + "/pid"));

    paire->Arreter();
    ::unlink(paire->a.c_str());
    ::unlink(paire->b.c_str());
    const double cpu = test::TempsCpu(listen);
    const auto debutPanne = Horloge::now();
    ASSERT_TRUE(cli.Attendre([&] { return cli.erreurs.find(" perdu : ") != std::string::npos; }, 3000))
        << cli.erreurs;
    cli.Attendre([] { return false; }, 3000);
    const double panne = std::chrono::duration<double>(Horloge::now() - debutPanne).count();
    const double cpuPanne = test::TempsCpu(listen) - cpu;

    ASSERT_TRUE(paire->Demarrer());
    std::string apres;
    while (!cli.Fini()) apres += lire(100);
    ASSERT_EQ(cli.Terminer(false, 1000), 0) << cli.erreurs;
    apres += paire->Recevoir([](const std::string&) { return false; }, 300, false);

    // Decoding went on at its own pace, far from a busy loop.
    EXPECT_LT(cpuPanne, 0.6 * panne) << cpuPanne << " s of processor in " << panne << " s";
    // Every sentence is in the record; those sent before and after are whole and in order.
    EXPECT_EQ(test::ReadFile(dir + "/vol.txt"), reference);
    EXPECT_GE(NbLignes(avant), 2) << avant;
    EXPECT_GE(NbLignes(apres), 2) << apres;
    ASSERT_EQ(apres.substr(apres.size() - 2), "\r\n");
    EXPECT_NE(reference.find(avant), std::string::npos) << avant;
    EXPECT_EQ(reference.substr(reference.size() - apres.size()), apres);
    // Said once when lost (and once more at most, for the first failed open), once when back.
    int pannes = 0;
    std::istringstream err(cli.erreurs);
    for (std::string l; std::getline(err, l);) pannes += l.find("Port " + paire->a) != std::string::npos;
    EXPECT_GE(pannes, 1);
    EXPECT_LE(pannes, 2) << cli.erreurs;
    const std::vector<std::string> lignes = cli.LignesSortie();
    EXPECT_EQ(std::count(lignes.begin(), lignes.end(), "Port " + paire->a + " ouvert"), 1) << cli.sortie;
}

// ---------------------------------------------------------------- a whole flight

TEST_F(NmeaSerieTest, AnalysedFlightGoesOutAsOneGpggaPerDecodedFrame) {
    const std::string wav = dir + "/vol.wav";
    std::string sortie;
    ASSERT_EQ(test::ExecuterCli("synth m10 -o " + wav + " --frames 8 --lat -33.5 --lon -70.75 --alt 1200 --climb 5", sortie), 0)
        << sortie;
    test::WriteFile(dir + "/Sondalis.ina", "[Option]\r\nComPort=" + paire->a +
                                               "\r\nEmissionNmeaCom=1\r\nEnregistrementNmea=1\r\nFichTrameDest=" +
                                               dir + "/vol.txt\r\nbHeureGPS_PC=1\r\n");
    test::ProcessusFils cli;
    ASSERT_TRUE(cli.Lancer({SONDALIS_CLI, "analyse", wav, "--config", dir + "/Sondalis.ina", "--json"}, dir));
    std::string nmea;
    while (!cli.Fini()) {
        nmea += paire->Recevoir([](const std::string&) { return false; }, 20, false);
        cli.Attendre([] { return false; }, 20);
    }
    EXPECT_EQ(cli.Terminer(false, 1000), 0) << cli.erreurs;
    nmea += paire->Recevoir([](const std::string&) { return false; }, 300, false);

    std::vector<std::string> json;
    for (const std::string& l : cli.LignesSortie())
        if (!l.empty() && l.front() == '{') json.push_back(l);
    ASSERT_GE(json.size(), 6u) << cli.erreurs;
    ASSERT_EQ(NbLignes(nmea), static_cast<int>(json.size())) << nmea;
    ASSERT_EQ(nmea.substr(nmea.size() - 2), "\r\n");
    EXPECT_EQ(test::ReadFile(dir + "/vol.txt"), nmea);

    std::istringstream in(nmea);
    std::size_t i = 0;
    for (std::string ligne; std::getline(in, ligne); ++i) {
        ASSERT_EQ(ligne.back(), '\r');
        ligne.pop_back();
        ASSERT_TRUE(ligne.find('*') == ligne.size() - 3 && NmeaChecksumOk(ligne)) << ligne;
        TDonneesSonde d;
        SuiviGpgga suivi;
        ASSERT_TRUE(ParseGpgga(ligne, false, d, suivi)) << ligne;
        const std::string& j = json[i];
        EXPECT_NEAR(static_cast<double>(d.Lat), test::ValeurJson(j, "lat"), 2e-7) << ligne << "\n" << j;
        EXPECT_NEAR(static_cast<double>(d.Lon), test::ValeurJson(j, "lon"), 2e-7) << ligne << "\n" << j;
        EXPECT_LT(d.Lat, -33);
        EXPECT_LT(d.Lon, -70);
        EXPECT_EQ(d.Alti, test::ValeurJson(j, "alt"));
        EXPECT_EQ(d.Heure, static_cast<int>(test::ValeurJson(j, "hour")) % 24);
        EXPECT_EQ(d.Minute, test::ValeurJson(j, "minute"));
        EXPECT_EQ(d.Seconde, test::ValeurJson(j, "second"));
    }
}

}  // namespace
}  // namespace sondalis

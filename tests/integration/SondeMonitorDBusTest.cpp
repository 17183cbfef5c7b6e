// SPDX-License-Identifier: GPL-3.0-or-later
// The SondeMonitor bridge over a real session bus: a private dbus-daemon, the
// station in this process with its D-Bus adapter, and sondalis-cli
// sondemonitor-provider replaying a track as the other decoder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QTimer>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "CliSupport.h"
#include "QtSupport.h"
#include "TestSupport.h"
#include "app/MenuModel.h"
#include "app/Station.h"
#include "platform/SondeMonitorDBus.h"

namespace sondalis {
namespace {

using Horloge = std::chrono::steady_clock;

long long MsDepuis(Horloge::time_point t0) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Horloge::now() - t0).count();
}

// A program started with its stderr in a file, stopped by SIGINT.
class Enfant {
public:
    Enfant(const std::vector<std::string>& args, const std::string& journal) {
        pid_ = ::fork();
        if (pid_ == 0) {
            const int fd = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            std::vector<char*> argv;
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~Enfant() { Arreter(); }
    // A crash: SIGKILL, no chance to leave the bus in order.
    void Tuer() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // The exit status after SIGINT; -1 when it had to be killed.
    int Arreter() {
        if (pid_ <= 0) return statut_;
        ::kill(pid_, SIGINT);
        int st = 0;
        for (int i = 0; i < 100 && ::waitpid(pid_, &st, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (::waitpid(pid_, &st, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &st, 0);
            statut_ = -1;
        } else {
            statut_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        }
        pid_ = -1;
        return statut_;
    }

private:
    pid_t pid_ = -1;
    int statut_ = -1;
};

// Counts the calls that reach the real adapter.
class Compteur final : public FournisseurSondeMonitor {
public:
    explicit Compteur(FournisseurSondeMonitor& f) : f_(f) {}
    bool Creer(std::string& r) override { return f_.Creer(r); }
    ReponseSM GetSondeData(std::int32_t i, std::int32_t d) override {
        ++appels;
        return f_.GetSondeData(i, d);
    }
    void Liberer() override {
        ++liberations;
        f_.Liberer();
    }
    int appels = 0, liberations = 0;

private:
    FournisseurSondeMonitor& f_;
};

// Keeps the wind direction of the record with each line; the upload's own
// lines (no web host in these tests) apart.
class VueVent : public test::RecordingView {
public:
    void LigneAjoutee(const std::string& text) override {
        if (text.rfind("Emission site", 0) == 0) {
            site.push_back(text);
            return;
        }
        RecordingView::LigneAjoutee(text);
        angles.push_back(station ? station->donnees.AngleVent : -1);
    }
    Station* station = nullptr;
    std::vector<int> angles;
    std::vector<std::string> site;
};

std::string Json(int seconde, double lat, double cap) {
    return "{\"slot\":1,\"type\":\"M10\",\"serial\":\"ME9876543\",\"day\":3,\"hour\":10,\"minute\":0,\"second\":" +
           std::to_string(seconde) + ",\"lat\":" + std::to_string(lat) +
           ",\"lon\":-5.5,\"alt\":1200,\"speed\":7.25,\"heading\":" + std::to_string(cap) +
           ",\"climb\":5.24,\"sats\":8,\"battery\":3.1,\"temp\":-10.5,\"humidity\":55}\n";
}

class SondeMonitorDBusTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::AppQt();
        run_ = new std::string(test::TempDir());
        adresse_ = new std::string("unix:path=" + *run_ + "/bus");
        const std::string socket = *run_ + "/bus";
        bus_ = new Enfant({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + *adresse_},
                          *run_ + "/dbus.log");
        struct stat st {};
        for (int i = 0; i < 100 && ::stat(socket.c_str(), &st) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The provider started by the tests finds the private bus here.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", adresse_->c_str(), 1);
    }
    static void TearDownTestSuite() {
        delete bus_;
        bus_ = nullptr;
    }

    void SetUp() override {
        ASSERT_EQ(::access((*run_ + "/bus").c_str(), F_OK), 0) << "dbus-daemon did not start";
        dir = test::TempDir();
        station = test::DemarrerStation(vue, clock, dir);
        vue.station = station.get();
        station->SetFournisseurSondeMonitor(&compteur);
    }
    void TearDown() override { station->SetFournisseurSondeMonitor(nullptr); }

    // The provider replaying `piste`; true once its name has an owner.
    bool Fournisseur(const std::string& piste, const std::vector<std::string>& options = {}) {
        const std::string f = dir + "/piste.json";
        test::WriteFile(f, piste);
        std::vector<std::string> args = {SONDALIS_CLI, "sondemonitor-provider", f};
        args.insert(args.end(), options.begin(), options.end());
        fournisseur = std::make_unique<Enfant>(args, dir + "/provider.log");
        SondeMonitorDBus sonde(QString::fromStdString(*adresse_));
        std::string raison;
        for (int i = 0; i < 100; ++i) {
            if (sonde.Creer(raison)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        raisonFournisseur = raison;
        return false;
    }
    // One poll's worth of timer ticks, driven directly.
    void Releve() {
        for (int i = 0; i < PontSondeMonitor::kTicksParReleve; ++i) station->Timer1Timer();
    }
    void Attendre(int ms) {
        const auto fin = Horloge::now() + std::chrono::milliseconds(ms);
        while (Horloge::now() < fin) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    static inline std::string* run_ = nullptr;
    static inline std::string* adresse_ = nullptr;
    static inline Enfant* bus_ = nullptr;

    std::string dir;
    VueVent vue;
    SystemClock clock;
    SondeMonitorDBus dbus{QString::fromStdString(*adresse_)};
    Compteur compteur{dbus};
    std::unique_ptr<Station> station;
    std::unique_ptr<Enfant> fournisseur;
    std::string raisonFournisseur;  // why the last provider was not reached
};

TEST_F(SondeMonitorDBusTest, ATrackIsPolledListedOncePerFixAndPublished) {
    // Headings 270, 0 and 179.6 are sent as the wind's directions 90, 180 and 359.6;
    // the last fix, at 0.4 degrees of latitude, gives no line.
    const std::string piste = Json(1, 45.1234567, 270) + Json(2, 45.2, 0) + Json(3, 45.3, 179.6) + Json(4, 0.4, 10);
    ASSERT_TRUE(Fournisseur(piste, {"--interval", "1.5"}));
    station->menus.EmissionSite.checked = true;
    ASSERT_EQ(ExecuterMenu(*station, "SondeMonitor"), ResultatMenu::Fait);
    ASSERT_TRUE(vue.erreurs.empty()) << vue.erreurs.front();

    // Polled every 200 ms: each fix is seen several times.
    const auto t0 = Horloge::now();
    while (station->sondeMonitor.DernierHorodatage.find("10:00:04") == std::string::npos && MsDepuis(t0) < 20000) {
        Releve();
        Attendre(200);
    }
    EXPECT_EQ(vue.lignes, (std::vector<std::string>{"10:00:01 1200m 45.12346 -5.50000 5.2m/s",
                                                    "10:00:02 1200m 45.20000 -5.50000 5.2m/s",
                                                    "10:00:03 1200m 45.30000 -5.50000 5.2m/s"}));
    EXPECT_EQ(vue.angles, (std::vector<int>{270, 0, 180}));
    EXPECT_EQ(station->site.NbEmissions, 3);
    // No web host: the first upload's failure is told, once.
    EXPECT_EQ(vue.site, (std::vector<std::string>{
                            "Emission site en echec : comment.txt non envoye (Connect: no FTP client), nouvel essai aux appels suivants"}));
    const TDonneesSonde& d = station->donnees;
    EXPECT_DOUBLE_EQ(static_cast<double>(d.Lat), 0.4);
    EXPECT_EQ(d.TypeSonde, "M10");
    EXPECT_EQ(d.TexteSM, "ME9876");
    EXPECT_EQ(d.Humid, 55);
    EXPECT_DOUBLE_EQ(static_cast<double>(d.Temp), -10.5);
    EXPECT_TRUE(vue.erreurs.empty());
}

TEST_F(SondeMonitorDBusTest, TheProviderAnswersEveryItemWithItsType) {
    ASSERT_TRUE(Fournisseur(Json(1, 45, 90)));
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(*adresse_), "types");
    std::string signatures;
    for (int i = 0; i <= 13; ++i) {
        QDBusMessage m = QDBusMessage::createMethodCall(kServiceSondeMonitor, kCheminSondeMonitor, kInterfaceSondeMonitor,
                                                        "GetSondeData");
        m << i;
        const QDBusMessage r = bus.call(m, QDBus::Block, 2000);
        if (r.type() != QDBusMessage::ReplyMessage) {
            signatures += 'E';
            continue;
        }
        ASSERT_EQ(r.signature(), "v");
        const QVariant v = qvariant_cast<QDBusVariant>(r.arguments().constFirst()).variant();
        signatures += v.userType() == QMetaType::QString ? 's' : v.userType() == QMetaType::Double ? 'd'
                      : v.userType() == QMetaType::Int                                          ? 'i'
                                                                                                : '?';
    }
    EXPECT_EQ(signatures, "sdddddsiddisdE");
}

TEST_F(SondeMonitorDBusTest, MissingProviderGivesActiverSondeMonitorAndLeavesTheMenus) {
    const std::vector<EtatMenu> avant = EtatMenus(*station);
    EXPECT_EQ(ExecuterMenu(*station, "SondeMonitor"), ResultatMenu::Fait);
    EXPECT_EQ(vue.erreurs, (std::vector<std::string>{"Activer SondeMonitor"}));
    const std::vector<EtatMenu> apres = EtatMenus(*station);
    for (std::size_t i = 0; i < avant.size(); ++i) {
        EXPECT_EQ(avant[i].enabled, apres[i].enabled) << avant[i].nom;
        EXPECT_EQ(avant[i].checked, apres[i].checked) << avant[i].nom;
    }

    std::string out;
    EXPECT_EQ(test::ExecuterCli("sondemonitor --config " + dir + "/Sondalis.ina", out), 1);
    EXPECT_NE(out.find("Activer SondeMonitor"), std::string::npos) << out;
}

TEST_F(SondeMonitorDBusTest, ASlowOrHangingProviderIsReportedWithinTheBoundWhileTimersRun) {
    struct Cas {
        const char* delai;
        const char* item;  // the call that runs out of time
        long long maxMs;
    };
    // 300 ms a call: the 2 s of the poll run out at item 5. No answer at all: item 0 after 500 ms.
    for (const Cas& c : {Cas{"300", "GetSondeData(5)", 3500}, Cas{"60000", "GetSondeData(0)", 1500}}) {
        SCOPED_TRACE(c.delai);
        vue.lignes.clear();
        ASSERT_TRUE(Fournisseur(Json(1, 45, 90), {"--reply-delay", c.delai}));
        ASSERT_EQ(ExecuterMenu(*station, "SondeMonitor"), ResultatMenu::Fait);
        int ticksFenetre = 0;
        QTimer autre;
        QObject::connect(&autre, &QTimer::timeout, [&] { ++ticksFenetre; });
        autre.start(50);
        const auto t0 = Horloge::now();
        Releve();
        const long long ms = MsDepuis(t0);
        ASSERT_EQ(vue.lignes.size(), 1u);
        EXPECT_NE(vue.lignes[0].find(std::string("SondeMonitor ne repond pas (") + c.item), std::string::npos)
            << vue.lignes[0];
        EXPECT_LT(ms, c.maxMs);
        EXPECT_GE(ticksFenetre, 3);  // the other timers ran while the calls waited
        EXPECT_TRUE(vue.erreurs.empty());
        EXPECT_TRUE(station->sondeMonitor.DernierHorodatage.empty());
        station->ArreterEcoute();
        fournisseur->Arreter();
    }
}

TEST_F(SondeMonitorDBusTest, AProviderCrashingMidPollIsToldOnceAndPollingResumesWhenItReturns) {
    // 100 ms an answer: a poll lasts about 1.2 s, the crash falls inside it.
    ASSERT_TRUE(Fournisseur(Json(1, 45.1, 90), {"--interval", "0", "--reply-delay", "100"}))
        << raisonFournisseur << "\n" << test::ReadFile(dir + "/provider.log");
    station->menus.EmissionSite.checked = true;
    ASSERT_EQ(ExecuterMenu(*station, "SondeMonitor"), ResultatMenu::Fait);
    Releve();
    ASSERT_EQ(vue.lignes, (std::vector<std::string>{"10:00:01 1200m 45.10000 -5.50000 5.2m/s"}));

    std::thread crash([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(450));
        fournisseur->Tuer();
    });
    auto t0 = Horloge::now();
    Releve();
    crash.join();
    EXPECT_LT(MsDepuis(t0), 2600);  // the poll's own bound, and a little
    // While it is away, each poll ends at once; the absence is told once, as a line, never as an error box.
    for (int i = 0; i < 3; ++i) {
        t0 = Horloge::now();
        Releve();
        EXPECT_LT(MsDepuis(t0), 1000);
    }
    EXPECT_TRUE(vue.erreurs.empty()) << vue.erreurs.front();
    ASSERT_GE(vue.lignes.size(), 2u);
    std::size_t absences = 0;
    for (const std::string& l : vue.lignes) absences += l.find("SondeMonitor absent") != std::string::npos;
    EXPECT_EQ(absences, 1u) << ::testing::PrintToString(vue.lignes);
    EXPECT_TRUE(station->menus.SondeMonitor.checked);

    // Back with the next fix: the bridge, still polling, takes it up and says so.
    ASSERT_TRUE(Fournisseur(Json(2, 45.2, 90), {"--interval", "0"}));
    Releve();
    ASSERT_GE(vue.lignes.size(), 2u);
    EXPECT_EQ(vue.lignes[vue.lignes.size() - 2], "SondeMonitor de nouveau joignable") << ::testing::PrintToString(vue.lignes);
    EXPECT_EQ(vue.lignes.back(), "10:00:02 1200m 45.20000 -5.50000 5.2m/s");
    EXPECT_EQ(station->site.NbEmissions, 2);
    EXPECT_TRUE(vue.erreurs.empty());
}

TEST_F(SondeMonitorDBusTest, StopReleasesTheObjectAndUnchecksTheEntry) {
    ASSERT_TRUE(Fournisseur(Json(1, 45, 90), {"--interval", "0"}));
    ASSERT_EQ(ExecuterMenu(*station, "SondeMonitor"), ResultatMenu::Fait);
    Releve();
    ASSERT_EQ(vue.lignes.size(), 1u);
    EXPECT_EQ(compteur.appels, 12);
    station->ArreterEcoute();
    EXPECT_FALSE(station->menus.SondeMonitor.checked);
    EXPECT_TRUE(station->menus.SondeMonitor.enabled);
    EXPECT_EQ(compteur.liberations, 1);
    EXPECT_FALSE(dbus.Tenu());
    for (int i = 0; i < 3; ++i) Releve();
    EXPECT_EQ(compteur.appels, 12);
}

TEST_F(SondeMonitorDBusTest, CommandLineTwinFollowsTheProviderAndStopsOnInterrupt) {
    ASSERT_TRUE(Fournisseur(Json(7, 46.5, 90), {"--interval", "0"}));
    std::string out;
    // The first poll comes 5.1 s after the start.
    const int rc = test::ExecuterCli("sondemonitor --publish --config " + dir + "/Sondalis.ina 2>&1 & p=$!; sleep 7.5; kill -INT $p; wait $p", out);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("10:00:07 1200m 46.50000 -5.50000 5.2m/s\n"), std::string::npos) << out;
    EXPECT_NE(out.find("1 emission(s) site"), std::string::npos) << out;
}

}  // namespace
}  // namespace sondalis

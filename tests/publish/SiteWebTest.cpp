// SPDX-License-Identifier: GPL-3.0-or-later
// Site files and the FTP session logic, with a scripted FTP client and a clock
// the tests set.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "app/Station.h"
#include "publish/SiteWeb.h"
#include "util/Clock.h"

namespace sondalis {
namespace {

// An FTP client that answers as told and keeps what it received. A put can be
// held until the test lets it go.
class ClientScripte final : public FtpTransport {
public:
    // Acts out a login through the line sink, with the password echoed as given, since masking it
    // is the station's job. With refuserConnexion it fails with a 530 reply and ConnexionPerdue.
    FinFtp Connect(const FtpReglages& r, FtpLignes& l) override {
        std::lock_guard lock(m);
        journal.push_back("CONNECT " + r.hote + ":" + std::to_string(r.port));
        l.Afficher("< 220 Bienvenue");
        l.Afficher("> USER " + r.utilisateur);
        l.Afficher("< 331 Mot de passe");
        l.Afficher("> PASS " + r.motDePasse);
        if (refuserConnexion) {
            l.Afficher("< 530 Refuse");
            l.Erreur("Connect: 530 Refuse");
            return FinFtp::ConnexionPerdue;
        }
        l.Afficher("< 230 Entre");
        return FinFtp::Ok;
    }
    FinFtp TypeBinary(FtpLignes& l) override {
        l.Afficher("> TYPE I");
        l.Afficher("< 200 Ok");
        return FinFtp::Ok;
    }
    // Marks a put as running and wakes any waiter, then blocks while retenir is set. fermer421
    // fails exactly one put with a 421 reply and then clears itself; a put that fails is not
    // recorded in recus.
    FinFtp Put(const std::string& distant, const std::string& contenu, FtpLignes& l) override {
        std::unique_lock lock(m);
        enCours = true;
        cv.notify_all();
        cv.wait(lock, [this] { return !retenir; });
        enCours = false;
        l.Afficher("> STOR " + distant);
        if (fermer421) {
            fermer421 = false;
            l.Afficher("< 421 Service non disponible");
            l.Erreur("Put: 421 Service non disponible");
            return FinFtp::ConnexionPerdue;
        }
        l.Afficher("< 226 Transfert fini");
        journal.push_back("PUT " + distant);
        recus.push_back({distant, contenu});
        return FinFtp::Ok;
    }
    void Quit(FtpLignes& l) override {
        std::lock_guard lock(m);
        l.Afficher("> QUIT");
        journal.push_back("QUIT");
    }

    // Releases a held put; the test thread calls this while the upload thread waits in Put.
    void Liberer() {
        std::lock_guard lock(m);
        retenir = false;
        cv.notify_all();
    }
    // Returns once a put has started, so the test knows an upload is in flight before it makes the
    // next call.
    void AttendreEnCours() {
        std::unique_lock lock(m);
        cv.wait(lock, [this] { return enCours; });
    }
    // Copies the remote names under the same mutex that puts take, because uploads run on another
    // thread.
    std::vector<std::string> Distants() {
        std::lock_guard lock(m);
        std::vector<std::string> d;
        for (const auto& r : recus) d.push_back(r.first);
        return d;
    }

    std::mutex m;
    std::condition_variable cv;
    bool retenir = false, enCours = false, refuserConnexion = false, fermer421 = false;
    std::vector<std::string> journal;
    std::vector<std::pair<std::string, std::string>> recus;
};

class SiteWebTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = test::TempDir();
        clock.Set(A(12, 0, 0));
    }
    // Calling this again replaces the station with a new one from the same directory; the client
    // and its logs are kept.
    void Ouvrir(const std::string& ini = "") {
        station = test::DemarrerStation(view, clock, dir, "[Option]\n" + ini);
        station->SetFtp(&client);
        station->menus.EmissionSite.checked = true;
    }
    // A site call at the given time, its upload waited for.
    void Appel(const LocalTime& t) {
        clock.Set(t);
        station->EmitSite();
        // Fails the test if the uploads started by this call do not finish within the limit.
        ASSERT_TRUE(station->siteWeb.AttendreEnvois(10000));
    }
    // The day defaults to the fixed test day; a later day is passed when a test crosses midnight.
    static LocalTime A(int h, int m, int s, int jour = 14) { return {2026, 7, jour, h, m, s, 0}; }
    std::string Lire(const std::string& nom) { return test::ReadFile(dir + "/" + nom); }
    bool Existe(const std::string& nom) { return std::filesystem::exists(dir + "/" + nom); }

    std::string dir;
    test::RecordingView view;
    ManualClock clock;
    ClientScripte client;
    std::unique_ptr<Station> station;
};

TEST_F(SiteWebTest, DefaultPacingSendsCommentThenFourTracksThenTheMarkers) {
    Ouvrir();
    station->donnees.Lat = 48.5L;
    // One position a second for 31 seconds after a session start: a call passes every 5 s.
    for (int s = 0; s <= 30; ++s) Appel(A(12, 0, s));
    EXPECT_EQ(client.Distants(),
              (std::vector<std::string>{"js/comment.txt", "js/rs.txt", "js/rs.txt", "js/rs.txt", "js/rs.txt",
                                        "js/markers.xml", "js/rs.txt"}));
    // Passing calls 1, 3, 5, 7 added a marker; the markers.xml sent at call 6 held three.
    EXPECT_EQ(station->site.MarkerList.size(), 1u + 4u);
    const std::string& envoye = client.recus[5].second;
    EXPECT_EQ(envoye.substr(0, 11), "<markers>\r\n");
    EXPECT_EQ(envoye.substr(envoye.size() - 12), "</markers>\r\n");
    // The opening and closing lines plus three markers give five line ends.
    EXPECT_EQ(std::count(envoye.begin(), envoye.end(), '\n'), 2 + 3);
    EXPECT_EQ(client.recus[0].second, "Commentaire a saisir\r\nIcone a saisir\r\nV89 17 avril 2017\r\n0\r\n");
    // The connection opened once, with the first call.
    EXPECT_EQ(std::count(client.journal.begin(), client.journal.end(), "CONNECT sondalis.example.net:21"), 1);
    EXPECT_EQ(station->site.NbEmissions, 31);
}

TEST_F(SiteWebTest, IntervalZeroPassesEveryCallAndMidnightDoesNotStopThePacing) {
    Ouvrir("TpEmissionSite=0\n");
    // With interval zero, four calls within the same second all upload.
    for (int i = 0; i < 4; ++i) Appel(A(12, 0, 0));
    EXPECT_EQ(client.recus.size(), 4u);

    Ouvrir();
    client.recus.clear();
    // Default pacing over midnight: 23:59:57 passes, 23:59:59 is 2 s later and is held back,
    // 00:00:02 is 5 s after the last one that passed and passes, 00:00:04 is held back and
    // 00:00:07 passes, which makes three.
    Appel(A(23, 59, 57, 14));
    Appel(A(23, 59, 59, 14));  // 2 s later: held back
    Appel(A(0, 0, 2, 15));     // 5 s later, the next day
    Appel(A(0, 0, 4, 15));
    Appel(A(0, 0, 7, 15));
    EXPECT_EQ(client.recus.size(), 3u);
}

TEST_F(SiteWebTest, MarkerLineAndTrackFileTexts) {
    // CptMarkers=1 gives a marker on each call.
    Ouvrir("TpEmissionSite=0\nCptMarkers=1\nbAlter=63185\n");
    TDonneesSonde& d = station->donnees;
    d.Lat = 47.80374L;
    d.Lon = 1.5L;
    d.EstOuest = "W";
    d.Alti = 1234;
    d.Vmoc = 5.257L;
    d.Tup = -12;
    d.Pile = 6.5L;
    d.VitesseVent = 12.345L;
    d.AngleVent = 270;
    d.Sats = 9;
    d.TypeSonde = "M10";
    d.NumSer = "012345678";
    d.Heure = 9;
    d.Minute = 5;
    d.Seconde = 7;
    d.Temp = -21.26L;
    d.Humid = 45;
    d.DewPoint = -30.5L;
    d.Esat = 1.2345L;
    // With RecepteurOk at 0 the marker has no freq attribute.
    station->scan.RecepteurOk = 0;
    station->decodeur.FreqTrame = 403000;
    Appel(A(12, 0, 0));
    // The W side makes lng negative; vmoc and vhor are rounded to two decimals, and the time is
    // written without leading zeros.
    EXPECT_EQ(station->site.MarkerList.back(),
              "<marker lat=\"47.80374\" lng=\"-1.50000\" alt=\"1234\" vmoc=\"5.26\" up=\"-12\" bat=\"6.50\" "
              "heure=\"9:5:7\" vhor=\"12.35\" date=\"2026/07/14\"/>");
    // Scanning: the frequency comes before the date.
    station->scan.RecepteurOk = 1;
    Appel(A(12, 0, 1));
    EXPECT_NE(station->site.MarkerList.back().find("vhor=\"12.35\" freq=\"403000\" date=\"2026/07/14\"/>"),
              std::string::npos);
    // rs.txt starts with a two-digit year-month-day date and an "h mn" time, then one value per
    // CRLF line; the temperature has one decimal and Esat three.
    EXPECT_EQ(Lire("rs.txt"),
              "26-07-14\r\n9h5mn7\r\n47.80374\r\n-1.50000\r\n1234\r\n5.26\r\n6.50\r\n-12\r\n12.35\r\n270\r\n9\r\n"
              "M10\r\n012345678\r\n-21.3\r\n45\r\n-30.50\r\n1.235\r\n");
    // markers.xml is whole, closing line included, and no temporary file is left.
    Appel(A(12, 0, 2));
    Appel(A(12, 0, 3));
    const std::string markers = Lire("markers.xml");
    EXPECT_EQ(markers.substr(markers.size() - 12), "</markers>\r\n");
    EXPECT_FALSE(Existe("markers.xml.tmp"));
}

TEST_F(SiteWebTest, LongitudeIsSignedWhateverTheFamilyStoresIt) {
    Ouvrir("TpEmissionSite=0\nCptMarkers=1\nCptFichierMarkers=99\n");
    struct Cas {
        const char* type;
        long double lon;
        const char* cote;
        const char* texte;
    };
    // M10 keeps a magnitude and its side; the M20 a signed value beside its
    // side; M12 and iMet a signed value (the side may be left from an M10).
    const Cas cas[] = {
        {"M10", 1.5L, "W", "-1.50000"}, {"M10", 1.5L, "E", "1.50000"},     {"M20", -3.04L, "W", "-3.04000"},
        {"M20", 3.04L, "E", "3.04000"}, {"M12", -2.5L, "W", "-2.50000"},   {"IMET", -0.75L, "E", "-0.75000"},
    };
    // The first call of a session sends comment.txt, so the cases start from the second call.
    Appel(A(12, 0, 0));  // the session's first call sends comment.txt
    int seconde = 1;
    for (const Cas& c : cas) {
        SCOPED_TRACE(std::string(c.type) + " " + c.cote);
        TDonneesSonde& d = station->donnees;
        d.TypeSonde = c.type;
        d.Lon = c.lon;
        d.EstOuest = c.cote;
        Appel(A(12, 0, seconde++));
        // Each family must give the same signed text both in the marker and in rs.txt.
        EXPECT_NE(station->site.MarkerList.back().find(std::string(" lng=\"") + c.texte + "\""), std::string::npos)
            << station->site.MarkerList.back();
        EXPECT_NE(Lire("rs.txt").find(std::string("\r\n") + c.texte + "\r\n"), std::string::npos) << Lire("rs.txt");
    }
}

TEST_F(SiteWebTest, ExtdaMarkersTakeTheSentenceAttributesAndLeaveRsTxtAlone) {
    // FormatEXTDA names three attributes but only two values are set, so the marker has just lat
    // and lng.
    Ouvrir("TpEmissionSite=0\nCptMarkers=1\nbEXTDA=1\nFormatEXTDA=lat lng alt\n");
    station->nmea.ExtdaValues = {"45.1", "-2.3"};
    test::WriteFile(dir + "/rs.txt", "ecrit par le lecteur\r\n");
    Appel(A(12, 0, 0));
    Appel(A(12, 0, 1));
    // Entry 0 is the "<markers>" header; the double space comes from the way EXTDA markers are
    // built.
    EXPECT_EQ(station->site.MarkerList[1], "<marker  lat=\"45.1\" lng=\"-2.3\"/>");
    // The track upload sends the file the reader wrote, without rewriting it.
    EXPECT_EQ(client.recus.back(), std::make_pair(std::string("js/rs.txt"), std::string("ecrit par le lecteur\r\n")));
}

TEST_F(SiteWebTest, DescentLatchSendsToSecretNamesUntilTheTrackRestarts) {
    Ouvrir("TpEmissionSite=0\nAltitudeBlocageEmSite=1000\nCptFichierMarkers=3\n");
    TDonneesSonde& d = station->donnees;
    d.Alti = 500;
    d.Vmoc = -5;
    // With CptFichierMarkers=3, every third upload after comment.txt is markers.xml, so call 19
    // sends it.
    for (int i = 0; i < 19; ++i) Appel(A(12, 0, 0));
    EXPECT_EQ(client.recus.back().first, "js/markers.xml");
    Appel(A(12, 0, 0));
    // After twenty calls low and descending the latch is set, and this twentieth call already uses
    // the other names.
    EXPECT_EQ(station->site.DescentCount, 20);
    EXPECT_EQ(station->LabelText(Label::Label1), "altitude 500m < AltitudeBlocageEmSite");
    // Latched: climbing again changes nothing while the sonde stays low.
    d.Vmoc = 3;
    for (int i = 0; i < 3; ++i) Appel(A(12, 0, 0));
    const auto distants = client.Distants();
    // The last four uploads keep the same rs, rs, markers pattern under the other names.
    const std::vector<std::string> fin(distants.end() - 4, distants.end());
    EXPECT_EQ(fin, (std::vector<std::string>{"js/rsQsTv.txt", "js/rsQsTv.txt", "js/markersQsTv.xml", "js/rsQsTv.txt"}));
    // High again: the public names.
    d.Alti = 1500;
    Appel(A(12, 0, 0));
    EXPECT_EQ(client.recus.back().first.find("QsTv"), std::string::npos);
    // A pause longer than EcrasementMarkerMn starts a new track and lifts the latch.
    d.Alti = 500;
    // A call hours later starts a new track even though the sonde is still low.
    Appel(A(16, 1, 0));
    EXPECT_EQ(station->site.DescentCount, 0);
    EXPECT_EQ(client.recus.back().first.find("QsTv"), std::string::npos);
    EXPECT_LE(station->site.MarkerList.size(), 2u);
    int sauvegardes = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        sauvegardes += e.path().filename().string().rfind("Markers", 0) == 0;
    // The old track is saved exactly once, as a file whose name begins with "Markers".
    EXPECT_EQ(sauvegardes, 1);
}

TEST_F(SiteWebTest, AltitudeThresholdZeroNeverHidesAPositiveAltitude) {
    Ouvrir("TpEmissionSite=0\n");
    station->donnees.Alti = 10;
    station->donnees.Vmoc = -5;
    // Thirty descending calls at 10 m, more than the twenty that set the latch above, must never
    // switch to the other names.
    for (int i = 0; i < 30; ++i) Appel(A(12, 0, 0));
    for (const std::string& n : client.Distants()) EXPECT_EQ(n.find("QsTv"), std::string::npos) << n;
}

// Sets a file's modification time to a local date.
void Dater(const std::string& path, int annee, int mois, int jour, int h, int mn) {
    std::tm tm{};
    tm.tm_year = annee - 1900;
    tm.tm_mon = mois - 1;
    tm.tm_mday = jour;
    tm.tm_hour = h;
    tm.tm_min = mn;
    tm.tm_isdst = -1;
    // mktime reads the fields as local time, and tm_isdst -1 lets it decide whether daylight
    // saving applies.
    const std::time_t t = std::mktime(&tm);
    // Access and modification times are both set to t.
    utimbuf u{t, t};
    ::utime(path.c_str(), &u);
}

TEST_F(SiteWebTest, RecoveryQuestionKeepsOrSetsAsideTheOldTrack) {
    // View that logs each question and returns the answer the test chooses.
    struct Vue : test::RecordingView {
        bool Question(const std::string& titre, const std::string& texte) override {
            questions.push_back(titre + "|" + texte);
            return reponse;
        }
        bool reponse = false;
        std::vector<std::string> questions;
    };
    Vue vue;
    const std::string ancien = "<markers>\r\n<marker a=\"1\"/>\r\n</markers>\r\n";
    test::WriteFile(dir + "/markers.xml", ancien);
    auto st = test::DemarrerStation(vue, clock, dir, "");
    vue.reponse = true;
    st->StartSiteSession();
    ASSERT_EQ(vue.questions.size(), 1u);
    // The question counts all three lines of the file.
    EXPECT_EQ(vue.questions[0], " Confirmation|Voulez vous récupérer les 3 éléments de markers.xml ?");
    // On yes, the list keeps every line except the closing one.
    EXPECT_EQ(st->site.MarkerList, (std::vector<std::string>{"<markers>", "<marker a=\"1\"/>"}));

    // No: the old track goes under its backup name, twice in the same minute without loss.
    vue.reponse = false;
    // The backup name is built from the file's modification time, so it is fixed here to a known
    // minute.
    Dater(dir + "/markers.xml", 2026, 7, 14, 9, 5);
    st->StartSiteSession();
    EXPECT_EQ(st->site.MarkerList, (std::vector<std::string>{"<markers>"}));
    // On no, the file is moved to Markers followed by yyMMddhhmm.xml and the list keeps only the
    // header.
    EXPECT_EQ(test::ReadFile(dir + "/Markers2607140905.xml"), ancien);
    EXPECT_FALSE(Existe("markers.xml"));
    test::WriteFile(dir + "/markers.xml", "<markers>\r\n");
    Dater(dir + "/markers.xml", 2026, 7, 14, 9, 5);
    st->StartSiteSession();
    // A second backup in the same minute gets "-1", so the first one is not overwritten.
    EXPECT_EQ(test::ReadFile(dir + "/Markers2607140905-1.xml"), "<markers>\r\n");
    EXPECT_EQ(test::ReadFile(dir + "/Markers2607140905.xml"), ancien);
}

TEST_F(SiteWebTest, FtpDialogueIsLoggedWithThePasswordMasked) {
    test::WriteFile(dir + "/ftp.log", "");
    // A host with ":port" is split into host and port, and AffEmissionSite writes the FTP dialogue
    // to the log named here.
    Ouvrir("PassWord=s3cr3t-mdp\nNomFichierMsgSite=" + dir + "/ftp.log\nAffEmissionSite=1\nHostName=127.0.0.1:2121\n");
    station->donnees.Heure = 10;
    station->donnees.Minute = 2;
    station->donnees.Seconde = 3;
    Appel(A(12, 0, 0));
    const std::string log = test::ReadFile(dir + "/ftp.log");
    // Log lines start with the sonde's own h:m:s from the record, without leading zeros, not with
    // the clock's time.
    EXPECT_NE(log.find("10:2:3 > PASS ****\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("10:2:3 > STOR js/comment.txt\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("s3cr3t"), std::string::npos);
    for (const std::string& l : view.lignes) EXPECT_EQ(l.find("s3cr3t"), std::string::npos) << l;
    EXPECT_EQ(client.journal.front(), "CONNECT 127.0.0.1:2121");
}

TEST_F(SiteWebTest, FailedLoginIsNoticedByTheUploadAndTheNextCallReconnects) {
    test::WriteFile(dir + "/ftp.log", "");
    Ouvrir("TpEmissionSite=0\nNomFichierMsgSite=" + dir + "/ftp.log\n");
    // After a refused login the station still tries TYPE and STOR; each fails as "not connected",
    // logged at 0:0:0 because the record's time is zero.
    client.refuserConnexion = true;
    Appel(A(12, 0, 0));
    std::string log = test::ReadFile(dir + "/ftp.log");
    EXPECT_NE(log.find("0:0:0 FtpClientError TYPE: not connected\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("0:0:0 FtpClientError STOR/APPE: not connected\r\n"), std::string::npos);
    EXPECT_NE(log.find("0:0:0 erreur Put comment.txt\r\n"), std::string::npos);
    EXPECT_TRUE(station->site.ConnectNeeded);
    client.refuserConnexion = false;
    // Reconnecting after a refused login, the next call sends rs.txt: the comment's turn is not
    // given again.
    Appel(A(12, 0, 1));
    // The comment's turn has passed: the next call sends the track.
    EXPECT_EQ(client.Distants(), std::vector<std::string>{"js/rs.txt"});
    EXPECT_FALSE(station->site.ConnectNeeded);
}

TEST_F(SiteWebTest, A421ReplyMarksTheSessionForReopening) {
    Ouvrir("TpEmissionSite=0\n");
    Appel(A(12, 0, 0));
    client.fermer421 = true;
    // The 421 put is not recorded, and the next call reconnects, so there are two connects and two
    // files received.
    Appel(A(12, 0, 1));
    EXPECT_TRUE(station->site.ConnectNeeded);
    Appel(A(12, 0, 2));
    EXPECT_EQ(std::count(client.journal.begin(), client.journal.end(), "CONNECT sondalis.example.net:21"), 2);
    EXPECT_EQ(client.recus.size(), 2u);
    // The echo of a command that happens to read "421" does not count.
    station->site.ConnectNeeded = false;
    // Lines starting "> " are the station's own commands, so only a reply carrying 421 counts.
    station->siteWeb.AfficherFtp("> 421");
    EXPECT_FALSE(station->site.ConnectNeeded);
}

TEST_F(SiteWebTest, AnUploadStillRunningRefusesTheNextAndTheStopSendsTheNewestRefused) {
    test::WriteFile(dir + "/ftp.log", "");
    Ouvrir("TpEmissionSite=0\nCptFichierMarkers=99\nNomFichierMsgSite=" + dir + "/ftp.log\n");
    Appel(A(12, 0, 0));  // comment.txt
    station->donnees.Alti = 111;
    client.retenir = true;
    clock.Set(A(12, 0, 1));
    // The content is read when the call is made, so this held upload carries 111.
    station->EmitSite();  // rs.txt with 111, held by the server
    client.AttendreEnCours();
    station->donnees.Alti = 222;
    clock.Set(A(12, 0, 2));
    // The refused call still rewrites rs.txt locally and logs "FTP component not ready".
    station->EmitSite();  // refused: the first is still running; rs.txt rewritten meanwhile
    EXPECT_NE(Lire("rs.txt").find("\r\n222\r\n"), std::string::npos);
    client.Liberer();
    ASSERT_TRUE(station->siteWeb.AttendreEnvois(10000));
    ASSERT_EQ(client.recus.size(), 2u);
    EXPECT_NE(client.recus[1].second.find("\r\n111\r\n"), std::string::npos);
    const std::string log = test::ReadFile(dir + "/ftp.log");
    EXPECT_NE(log.find("FtpClientError FTP component not ready\r\n0:0:0 erreur Put rs.txt\r\n"), std::string::npos)
        << log;
    // Listening stops: the refused rs.txt goes, with the bytes of its own call.
    ASSERT_TRUE(station->siteWeb.EnvoyerRetenus(10000));
    ASSERT_TRUE(station->siteWeb.AttendreEnvois(10000));
    ASSERT_EQ(client.recus.size(), 3u);
    EXPECT_EQ(client.recus[2].first, "js/rs.txt");
    EXPECT_NE(client.recus[2].second.find("\r\n222\r\n"), std::string::npos);
    // Once sent, or replaced by a later upload of the same file, nothing is left to send.
    client.retenir = true;
    clock.Set(A(12, 0, 3));
    station->EmitSite();
    client.AttendreEnCours();
    clock.Set(A(12, 0, 4));
    station->EmitSite();  // refused
    client.Liberer();
    // A later successful upload of the same file drops the refused one, so five uploads: three
    // before, the held one and this one.
    Appel(A(12, 0, 5));   // the same file, sent
    ASSERT_TRUE(station->siteWeb.EnvoyerRetenus(10000));
    ASSERT_TRUE(station->siteWeb.AttendreEnvois(10000));
    EXPECT_EQ(client.recus.size(), 5u);
}

TEST_F(SiteWebTest, AfterTheWindowsStopTheTimerSendsTheRefusedUpload) {
    Ouvrir("TpEmissionSite=0\nCptFichierMarkers=99\n");
    Appel(A(12, 0, 0));
    // Once listening has started, Timer1 ticks do not send refused uploads.
    station->DemarrerEcoute(44100);
    client.retenir = true;
    clock.Set(A(12, 0, 1));
    station->EmitSite();
    client.AttendreEnCours();
    station->donnees.Alti = 333;
    clock.Set(A(12, 0, 2));
    station->EmitSite();  // refused: the first is still running
    station->Timer1Timer();
    client.Liberer();
    ASSERT_TRUE(station->siteWeb.AttendreEnvois(10000));
    station->Timer1Timer();  // still listening: nothing more goes
    ASSERT_TRUE(station->siteWeb.AttendreEnvois(10000));
    const std::size_t avant = client.recus.size();
    // After listening stops, the next tick sends the refused upload once, with the 333 of its own
    // call.
    station->ArreterEcoute();
    station->Timer1Timer();
    ASSERT_TRUE(station->siteWeb.AttendreEnvois(10000));
    ASSERT_EQ(client.recus.size(), avant + 1);
    EXPECT_EQ(client.recus.back().first, "js/rs.txt");
    EXPECT_NE(client.recus.back().second.find("\r\n333\r\n"), std::string::npos);
    station->Timer1Timer();  // nothing is left
    ASSERT_TRUE(station->siteWeb.AttendreEnvois(10000));
    EXPECT_EQ(client.recus.size(), avant + 1);
}

TEST_F(SiteWebTest, RefusedNamesAndMissingLocalFile) {
    test::WriteFile(dir + "/ftp.log", "");
    Ouvrir("TpEmissionSite=0\nNomFichierMsgSite=" + dir + "/ftp.log\nFichierLectureRsTxt=\n");
    // A CR or LF in the user name refuses the connection itself, and comment.txt then fails as not
    // connected.
    station->options.UserName = "login\r\nSITE EXEC x";
    Appel(A(12, 0, 0));
    station->options.UserName = "login";
    Appel(A(12, 0, 1));  // connects; rs.txt has no local name
    // A CR or LF in the remote name refuses the put; the log shows the name with <CR><LF> in their
    // place.
    station->options.HostFileName = "js/rs.txt\r\nDELE index.html";
    station->options.FichierLectureRsTxt = "rs.txt";
    Appel(A(12, 0, 2));
    const std::string log = test::ReadFile(dir + "/ftp.log");
    EXPECT_NE(log.find("FtpClientError Connect: UserName ou PassWord refuse (retour a la ligne)\r\n"),
              std::string::npos) << log;
    EXPECT_NE(log.find("FtpClientError STOR/APPE: not connected\r\n0:0:0 erreur Put comment.txt\r\n"),
              std::string::npos);
    EXPECT_NE(log.find("FtpClientError LocalFileName empty\r\n"), std::string::npos);
    EXPECT_NE(log.find("FtpClientError Put: nom distant refuse (retour a la ligne) : js/rs.txt<CR><LF>DELE index.html\r\n"),
              std::string::npos);
    EXPECT_TRUE(client.Distants().empty());
    // Only the second call connected, and no file reached the server.
    EXPECT_EQ(client.journal, std::vector<std::string>{"CONNECT sondalis.example.net:21"});
}

TEST_F(SiteWebTest, SwitchingPublishingOffQuitsAndOnAgainReconnects) {
    Ouvrir("TpEmissionSite=0\n");
    Appel(A(12, 0, 0));
    // With the menu checked, EmissionSite switches publishing off: the session quits and is marked
    // for reconnection.
    station->menus.EmissionSite.checked = true;
    station->EmissionSite();  // off
    ASSERT_TRUE(station->siteWeb.AttendreEnvois(10000));
    EXPECT_EQ(client.journal.back(), "QUIT");
    EXPECT_TRUE(station->site.ConnectNeeded);
    // Switching back on does not connect; the next site call does.
    station->EmissionSite();  // on: nothing until the next call
    EXPECT_EQ(client.journal.back(), "QUIT");
    Appel(A(12, 0, 1));
    EXPECT_EQ(std::count(client.journal.begin(), client.journal.end(), "CONNECT sondalis.example.net:21"), 2);
}

TEST(DecouperHote, PortAfterAColon) {
    struct Cas {
        const char* texte;
        const char* hote;
        int port;
    };
    // Only a positive number after a single colon becomes the port; "h:0", "h:abc" and "::1" keep
    // the whole text as host, with port 21.
    for (const Cas& c : {Cas{"ftp.example.net", "ftp.example.net", 21}, Cas{"127.0.0.1:2121", "127.0.0.1", 2121},
                         Cas{"h:0", "h:0", 21}, Cas{"h:abc", "h:abc", 21}, Cas{"::1", "::1", 21}}) {
        std::string hote;
        int port = 0;
        DecouperHote(c.texte, hote, port);
        EXPECT_EQ(hote, c.hote) << c.texte;
        EXPECT_EQ(port, c.port) << c.texte;
    }
}

}  // namespace
}  // namespace sondalis

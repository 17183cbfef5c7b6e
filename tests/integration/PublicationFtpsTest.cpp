// SPDX-License-Identifier: GPL-3.0-or-later
// Site publishing over explicit FTPS against vsftpd on 127.0.0.1, started
// here as root with a configuration of its own, a self-signed certificate and
// a throwaway system user; the client accepts the host by the pin of its key.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "CliSupport.h"
#include "TestSupport.h"

namespace sondalis {
namespace {

using test::Contient;

namespace fs = std::filesystem;
using Horloge = std::chrono::steady_clock;

// Password given to the throwaway system user through chpasswd and written into the station
// configuration; the tests check that it never shows up in the station's FTP log or the CLI
// output.
const char* kMotDePasse = "Tls-s3cret";

// Runs the command through the shell with both output streams discarded, and returns the raw
// std::system status. Callers treat any nonzero value as failure.
int Shell(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

// Collects the whole standard output of a shell command. Trailing newline and carriage-return
// characters are stripped, so a single-line result can be compared as it stands. Returns an empty
// string when popen fails.
std::string Sortie(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[1024];
    while (const std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// Binds a socket to port 0 on loopback so the kernel picks a free port, then reads the port back
// with getsockname and closes the socket. Returns 0 when bind or getsockname fails.
int PortLibre() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t l = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &l) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

// Returns true when a TCP connect to the loopback port succeeds. Demarrer polls this to learn when
// vsftpd has started listening.
bool Ecoute(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

// vsftpd in the foreground, TLS required on control and data connections; the
// files it receives land in `depot` (owned by the throwaway user, mode 0600).
class ServeurVsftpd {
public:
    // Tears everything down in order: the server and its sessions, then the user, then the folder.
    // Signalling the process group reaches the session processes because the child made itself a
    // group leader before exec.
    ~ServeurVsftpd() {
        if (pid_ > 0) {
            // The sessions' processes too: they run as the user about to go.
            ::kill(-pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        // Only a user that Demarrer actually created is deleted; -f forces the deletion.
        if (utilisateurCree_) Shell("userdel -f " + utilisateur);
        // Removes the certificate, key, configuration, log and uploaded files, all of which live
        // under dir.
        if (!dir.empty()) fs::remove_all(dir);
    }

    // Empty when it runs; otherwise why it cannot run here.
    std::string Demarrer() {
        // Each early return names the missing prerequisite, and the test turns that text into a
        // GTEST_SKIP message.
        if (::geteuid() != 0) return "vsftpd and useradd need root";
        // Every tool used below is checked for by absolute path, so an incomplete host skips the
        // test instead of failing it.
        for (const char* outil : {"/usr/sbin/vsftpd", "/usr/sbin/useradd", "/usr/sbin/chpasswd", "/usr/bin/openssl"})
            if (!fs::exists(outil)) return std::string(outil) + " missing (scripts/install-deps)";
        // The throwaway user is created below with /bin/sh as its shell, so that shell must be
        // listed here.
        if (!Contient(test::ReadFile("/etc/shells"), "/bin/sh\n")) return "/bin/sh not in /etc/shells";
        // Under /tmp, readable by the user vsftpd switches to (a test's own
        // temporary folder is not).
        char modele[] = "/tmp/sondalis-ftps.XXXXXX";
        // mkdtemp replaces the XXXXXX in place, so modele then holds the created path.
        if (!::mkdtemp(modele)) return "mkdtemp";
        dir = modele;
        // Sets mode 0755 so that the user vsftpd switches to can traverse the folder and read the
        // files in it.
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
        // The FTP root; uploads to js/... land in depot/js, where the tests read them back.
        depot = dir + "/depot";
        fs::create_directories(depot + "/js");
        // Empty folder given to vsftpd as its secure_chroot_dir.
        fs::create_directories(dir + "/vide");
        // The name is derived from the pid so that parallel runs differ, e.g. pid 123456 % 100000
        // gives sondftps23456.
        utilisateur = "sondftps" + std::to_string(::getpid() % 100000);
        // -M creates no home directory; depot, made just above, serves as the home.
        if (Shell("useradd -M -d " + depot + " -s /bin/sh " + utilisateur) != 0) return "useradd failed";
        // Set as soon as useradd succeeds, so the destructor deletes the user even when a later
        // step returns early.
        utilisateurCree_ = true;
        if (Shell("echo '" + utilisateur + ":" + kMotDePasse + "' | chpasswd") != 0) return "chpasswd failed";
        // The user must own depot to write the uploads into it.
        if (Shell("chown -R " + utilisateur + " " + depot) != 0) return "chown failed";
        if (Shell("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -keyout " + dir +
                  "/key.pem -out " + dir + "/cert.pem") != 0)
            return "openssl req failed";
        // Pin of the public key: its DER form hashed with SHA-256 and base64-encoded, the form the
        // station expects after sha256// in FtpEmpreinteCle.
        empreinte = Sortie("openssl x509 -in " + dir + "/cert.pem -pubkey -noout | openssl pkey -pubin -outform der"
                           " | openssl dgst -sha256 -binary | base64");
        // A 32-byte SHA-256 digest always base64-encodes to 44 characters (11 groups of 4), so any
        // other length means the pipeline failed.
        if (empreinte.size() != 44) return "public key pin not computed";
        port = PortLibre();
        // Twenty passive ports chosen from the pid, e.g. pid 12345: 12345 % 200 = 145, giving
        // ports 33900 to 33919. The highest possible range is 34980 to 34999.
        const int pasv = 31000 + (::getpid() % 200) * 20;
        // Transfer log that vsftpd writes because of xferlog_enable; NbEnvois counts the uploads
        // recorded in it.
        journal = dir + "/vsftpd.log";
        // background=NO keeps vsftpd in the foreground, so pid_ is the server itself. ssl_enable
        // turns on TLS. require_ssl_reuse=NO means data connections need not resume the control
        // connection's TLS session.
        test::WriteFile(dir + "/vsftpd.conf",
                        "listen=YES\nlisten_address=127.0.0.1\nlisten_port=" + std::to_string(port) +
                            "\nbackground=NO\nlocal_enable=YES\nwrite_enable=YES\nlocal_root=" + depot +
                            "\npam_service_name=vsftpd\nsecure_chroot_dir=" + dir +
                            "/vide\nseccomp_sandbox=NO\nssl_enable=YES\nrsa_cert_file=" + dir +
                            "/cert.pem\nrsa_private_key_file=" + dir +
                            "/key.pem\nrequire_ssl_reuse=NO\nssl_ciphers=HIGH\npasv_min_port=" + std::to_string(pasv) +
                            "\npasv_max_port=" + std::to_string(pasv + 19) +
                            "\nxferlog_enable=YES\nvsftpd_log_file=" + journal + "\n");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            const int nul = ::open("/dev/null", O_WRONLY);
            ::dup2(nul, 1);
            ::dup2(nul, 2);
            // The configuration path is the only argument vsftpd receives.
            const std::string conf = dir + "/vsftpd.conf";
            ::execl("/usr/sbin/vsftpd", "vsftpd", conf.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // The wait is bounded at 15 s by polling a connect every 50 ms.
        const auto fin = Horloge::now() + std::chrono::seconds(15);
        while (!Ecoute(port)) {
            // A child that has already exited is reaped here; pid_ is reset so the destructor
            // neither signals nor waits on it.
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return "vsftpd exited at start";
            }
            if (Horloge::now() > fin) return "vsftpd not listening after 15 s";
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // An empty reason means vsftpd is listening on port.
        return "";
    }

    // Uploads vsftpd completed, from its transfer log.
    int NbEnvois() const {
        // A log that does not exist yet counts as no uploads.
        const std::string j = fs::exists(journal) ? test::ReadFile(journal) : "";
        int n = 0;
        // Counts each occurrence of OK UPLOAD, searching again one character past the previous
        // match.
        for (std::size_t p = 0; (p = j.find("OK UPLOAD", p)) != std::string::npos; ++p) ++n;
        return n;
    }

    // Filled in by Demarrer; empreinte holds the 44-character pin and journal the path of the
    // transfer log.
    std::string dir, depot, utilisateur, empreinte, journal;
    int port = 0;

private:
    pid_t pid_ = -1;
    bool utilisateurCree_ = false;
};

// The parameter selects passive mode (true) or active mode (false); it is written to FtpPassif.
class PublicationFtps : public ::testing::TestWithParam<bool> {
protected:
    // A twelve-frame flight replayed with publishing over TLS, pinned by `empreinte`.
    void Rejouer(const std::string& empreinte) {
        // The station folder sits in the test's own temporary folder, which only the CLI needs to
        // read.
        fs::create_directories(station);
        std::string sortie;
        // Twelve synthetic frames; with TpEmissionSite=0 each frame gives one site call, and each
        // call uploads one file.
        ASSERT_EQ(test::ExecuterCli("synth m10 -o " + station + "/vol.wav --frames 12 --lon -1.5", sortie), 0)
            << sortie;
        // FtpTls=1 asks for explicit FTPS, and FtpEmpreinteCle carries the pin being tested, which
        // need not be the server's.
        test::WriteFile(station + "/Sondalis.ina",
                        "[Option]\nHostName=127.0.0.1:" + std::to_string(serveur.port) + "\nUserName=" +
                            serveur.utilisateur + "\nPassWord=" + kMotDePasse + "\nFtpPassif=" +
                            (GetParam() ? "1" : "0") + "\nFtpTls=1\nFtpEmpreinteCle=sha256//" + empreinte +
                            "\nAffEmissionSite=1\nNomFichierMsgSite=ftp.log\nTpEmissionSite=0\n");
        test::WriteFile(station + "/ftp.log", "");
        // The replay must end within 40 s, including when it fails.
        const auto debut = Horloge::now();
        // The CLI runs inside the station folder, so vol.wav and ftp.log resolve relative to it.
        ASSERT_EQ(test::ExecuterCli("analyse vol.wav --publish", sortieCli, true, station), 0) << sortieCli;
        EXPECT_LT(Horloge::now() - debut, std::chrono::seconds(40));
        // Read after the CLI exits, so the log holds the whole session.
        journal = test::ReadFile(station + "/ftp.log");
    }

    ServeurVsftpd serveur;
    std::string station = test::TempDir() + "/station";
    std::string sortieCli, journal;
};

// Requires a root host with vsftpd; Demarrer returns the reason when it cannot run, and the test
// is skipped.
TEST_P(PublicationFtps, AReplayedFlightUploadsOverTlsByteForByte) {
    const std::string raison = serveur.Demarrer();
    // GTEST_SKIP also leaves the test body here.
    if (!raison.empty()) GTEST_SKIP() << raison;
    Rejouer(serveur.empreinte);

    // Every site call uploaded (comment, then rs.txt and markers.xml in turn);
    // the server keeps the last version of each, as the station wrote it.
    EXPECT_EQ(serveur.NbEnvois(), 12) << journal;
    // Each file is compared with the station's copy written last, since later uploads overwrite
    // earlier ones on the server.
    for (const char* nom : {"comment.txt", "rs.txt", "markers.xml"})
        EXPECT_EQ(test::ReadFile(serveur.depot + "/js/" + nom), test::ReadFile(station + "/" + nom)) << nom;
    EXPECT_TRUE(Contient(test::ReadFile(serveur.depot + "/js/markers.xml"), "</markers>\r\n"));

    // The control connection is upgraded with AUTH TLS, and the logged PASS line is masked.
    EXPECT_TRUE(Contient(journal, "> AUTH TLS")) << journal;
    EXPECT_TRUE(Contient(journal, "> PASS ****"));
    EXPECT_TRUE(Contient(journal, "> STOR js/markers.xml"));
    EXPECT_FALSE(Contient(journal, "EPSV") || Contient(journal, "EPRT"));
    // Active mode over TLS as asked, unless this libcurl cannot, which is said.
    EXPECT_TRUE(Contient(journal, GetParam() ? "> PASV" : "> PORT 127,0,0,1,") ||
                (!GetParam() && Contient(journal, "! FTPS: mode actif impossible")))
        << journal;
    // A successful run logs no client error at all.
    EXPECT_FALSE(Contient(journal, "FtpClientError")) << journal;
    // The password appears in neither the station log nor the CLI output.
    EXPECT_FALSE(Contient(journal, kMotDePasse));
    EXPECT_FALSE(Contient(sortieCli, kMotDePasse));
}

// A mismatched pin must stop the session before login, so that no credentials reach the host.
TEST_P(PublicationFtps, AHostWhoseKeyDoesNotMatchThePinGetsNothing) {
    const std::string raison = serveur.Demarrer();
    if (!raison.empty()) GTEST_SKIP() << raison;
    // The pin of another key: 32 zero bytes.
    Rejouer("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=");

    // The failure is raised at connect time, during the TLS handshake.
    EXPECT_TRUE(Contient(journal, "FtpClientError Connect: SSL public key does not match pinned public key"))
        << journal;
    // The first file of the flight, comment.txt, is reported as not sent.
    EXPECT_TRUE(Contient(journal, "erreur Put comment.txt"));
    // Neither USER nor PASS is sent to the host.
    EXPECT_FALSE(Contient(journal, "> USER")) << journal;
    EXPECT_FALSE(Contient(journal, "> PASS"));
    // The server recorded no upload and js stays empty.
    EXPECT_EQ(serveur.NbEnvois(), 0);
    EXPECT_TRUE(fs::is_empty(serveur.depot + "/js"));
}

// Names the two instances Passif and Actif.
INSTANTIATE_TEST_SUITE_P(PassifEtActif, PublicationFtps, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Passif" : "Actif"; });

}  // namespace
}  // namespace sondalis

// publish-page: the map page's files reach the web host byte for byte, in
// the folder of the site files, through the station's FTP session.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "CliSupport.h"
#include "TestSupport.h"
#include "publish/SiteWeb.h"

namespace sondalis {
namespace {

namespace fs = std::filesystem;

class ServeurFtp {
public:
    explicit ServeurFtp(const std::string& dir) : racine(dir + "/serveur"), archive(dir + "/recus") {
        fs::create_directories(racine + "/js");
        fs::create_directories(archive);
    }
    ~ServeurFtp() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool Demarrer() {
        pid_ = ::fork();
        if (pid_ == 0) {
            const int nul = ::open("/dev/null", O_WRONLY);
            ::dup2(nul, 1);
            ::dup2(nul, 2);
            const std::string script = std::string(SONDALIS_TESTS_DIR) + "/integration/serveur_ftp.py";
            ::execl("/usr/bin/python3", "python3", script.c_str(), "--root", racine.c_str(), "--archive",
                    archive.c_str(), "--password", "Mdp-page", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!fs::exists(archive + "/port")) {
            if (std::chrono::steady_clock::now() > fin) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        port = std::stoi(test::ReadFile(archive + "/port"));
        return true;
    }
    std::string racine, archive;
    int port = 0;

private:
    pid_t pid_ = -1;
};

TEST(PageCarteFtp, EveryPageFileReachesTheSiteFolderWhole) {
    const std::string dir = test::TempDir();
    ServeurFtp serveur(dir);
    ASSERT_TRUE(serveur.Demarrer());
    const std::string web = std::string(SONDALIS_TESTS_DIR) + "/../web";
    test::WriteFile(dir + "/Sondalis.ina", "[Option]\nHostName=127.0.0.1:" + std::to_string(serveur.port) +
                                               "\nUserName=sonde\nPassWord=Mdp-page\nFtpPassif=1\nNomFichierMsgSite=" +
                                               dir + "/ftp.log\n");
    std::string out;
    ASSERT_EQ(test::ExecuterCli("publish-page --config " + dir + "/Sondalis.ina --dir " + web, out), 0) << out;
    for (const char* nom : kFichiersPage) {
        SCOPED_TRACE(nom);
        ASSERT_TRUE(fs::exists(serveur.racine + "/js/" + nom)) << out;
        EXPECT_TRUE(test::ReadFile(serveur.racine + "/js/" + nom) == test::ReadFile(web + "/" + nom));
    }
    // The FTP log names each file; the password never shows.
    const std::string journal = test::ReadFile(dir + "/ftp.log");
    EXPECT_NE(journal.find("index.html"), std::string::npos) << journal;
    EXPECT_EQ(journal.find("Mdp-page"), std::string::npos);
    EXPECT_EQ(out.find("Mdp-page"), std::string::npos);

    // A page folder without its files: nothing is sent, the command fails.
    ASSERT_EQ(test::ExecuterCli("publish-page --config " + dir + "/Sondalis.ina --dir " + dir, out), 1) << out;
    EXPECT_NE(out.find("illisible"), std::string::npos) << out;
}

}  // namespace
}  // namespace sondalis

// SPDX-License-Identifier: GPL-3.0-or-later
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
#include "ServeurFtpSupport.h"
#include "publish/SiteWeb.h"

namespace sondalis {
namespace {

namespace fs = std::filesystem;

TEST(PageCarteFtp, EveryPageFileReachesTheSiteFolderWhole) {
    const std::string dir = test::TempDir();
    test::ServeurFtp serveur(dir);
    ASSERT_TRUE(serveur.Demarrer());
    const std::string web = std::string(SONDALIS_TESTS_DIR) + "/../web";
    test::WriteFile(dir + "/Sondalis.ina", "[Option]\r\n" + serveur.Config() + "NomFichierMsgSite=" + dir + "/ftp.log\r\n");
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

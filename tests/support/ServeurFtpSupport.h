// SPDX-License-Identifier: GPL-3.0-or-later
// A pyftpdlib server for a test (tests/integration/serveur_ftp.py), on
// 127.0.0.1 with a root holding js/; every upload is archived in arrival order.
// Panne() switches it into one of its fault modes while it runs.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "TestSupport.h"

namespace sondalis::test {

class ServeurFtp {
public:
    explicit ServeurFtp(const std::string& dir)
        : racine(dir + "/serveur"), archive(dir + "/recus"), panne(dir + "/panne") {
        std::filesystem::create_directories(racine + "/js");
        std::filesystem::create_directories(archive);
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
                    archive.c_str(), "--password", kMotDePasse, "--panne", panne.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!std::filesystem::exists(archive + "/port")) {
            if (std::chrono::steady_clock::now() > fin) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        port = std::stoi(ReadFile(archive + "/port"));
        return true;
    }
    // The fault the server shows from its next event on ("coupe-controle",
    // "coupe-donnees", "421", "muet", "gel-donnees"); empty: none.
    void Panne(const std::string& mode) const {
        WriteFile(panne + ".tmp", mode);
        std::filesystem::rename(panne + ".tmp", panne);
    }
    // The uploads received, oldest first: archive name and bytes.
    std::vector<std::pair<std::string, std::string>> Recus() const {
        std::vector<std::pair<std::string, std::string>> r;
        for (const auto& e : std::filesystem::directory_iterator(archive)) {
            const std::string nom = e.path().filename().string();
            if (nom != "port") r.emplace_back(nom, ReadFile(e.path().string()));
        }
        std::sort(r.begin(), r.end());
        return r;
    }
    // The configuration lines that point the station at this server.
    std::string Config() const {
        return "HostName=127.0.0.1:" + std::to_string(port) + "\r\nUserName=sonde\r\nPassWord=" + kMotDePasse +
               "\r\nFtpPassif=1\r\n";
    }
    static constexpr const char* kMotDePasse = "Mdp-page";

    std::string racine, archive, panne;
    int port = 0;

private:
    pid_t pid_ = -1;
};

}  // namespace sondalis::test

// SPDX-License-Identifier: GPL-3.0-or-later
// Real serial lines for integration tests: a socat pty pair and a child
// process (sondalis-cli) whose output is gathered.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace sondalis::test {

// Two linked ptys made by socat: what is written to one end comes out of the other.
class PairePty {
public:
    PairePty(const std::string& dir, const std::string& nom) : a(dir + "/" + nom + "A"), b(dir + "/" + nom + "B") {}
    ~PairePty() { Arreter(); }
    PairePty(const PairePty&) = delete;
    PairePty& operator=(const PairePty&) = delete;

    bool Demarrer() {
        ::unlink(a.c_str());
        ::unlink(b.c_str());
        pid_ = ::fork();
        if (pid_ == 0) {
            const int nul = ::open("/dev/null", O_WRONLY);
            ::dup2(nul, 1);
            ::dup2(nul, 2);
            const std::string pa = "pty,raw,echo=0,link=" + a, pb = "pty,raw,echo=0,link=" + b;
            ::execlp("socat", "socat", "-d", "-d", pa.c_str(), pb.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!(Existe(a) && Existe(b))) {
            if (std::chrono::steady_clock::now() > fin || pid_ < 0) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    void Arreter() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

    const std::string a, b;

private:
    static bool Existe(const std::string& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0;
    }
    pid_t pid_ = -1;
};

// Seconds of processor time (user and system) a process has used so far; -1
// when it cannot be read. Compared with the time that passed, it tells a
// process that waits from one that spins.
inline double TempsCpu(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(f, stat)) return -1;
    // Fields after the command name (which may hold spaces): state is the 3rd,
    // utime and stime the 14th and 15th.
    const std::size_t fin = stat.rfind(')');
    if (fin == std::string::npos) return -1;
    std::istringstream in(stat.substr(fin + 2));
    std::string champ;
    double ticks = 0;
    for (int i = 3; i <= 15 && in >> champ; ++i)
        if (i >= 14) ticks += std::stod(champ);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A child process, its stdout and stderr gathered; killed if still running at the end.
class ProcessusFils {
public:
    ProcessusFils() = default;
    ProcessusFils(const ProcessusFils&) = delete;
    ProcessusFils& operator=(const ProcessusFils&) = delete;
    ~ProcessusFils() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (int fd : {out_, err_})
            if (fd >= 0) ::close(fd);
    }

    bool Lancer(const std::vector<std::string>& args, const std::string& cwd) {
        int po[2], pe[2];
        if (::pipe(po) != 0 || ::pipe(pe) != 0) return false;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(po[1], 1);
            ::dup2(pe[1], 2);
            ::close(po[0]);
            ::close(pe[0]);
            if (::chdir(cwd.c_str()) != 0) ::_exit(126);
            std::vector<char*> argv;
            for (const std::string& s : args) argv.push_back(const_cast<char*>(s.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(po[1]);
        ::close(pe[1]);
        out_ = po[0];
        err_ = pe[0];
        return pid_ > 0;
    }

    // Gathers output until pred holds or ms have passed; also between other
    // work, with ms 0.
    bool Attendre(const std::function<bool()>& pred, int ms) {
        const auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > fin) return false;
            Lire(20);
        }
        return true;
    }
    void Lire() {
        while (Lire(0)) {
        }
    }

    // Exit status once it has ended (asked to stop first with interrompre); -1
    // when it did not end within ms or was killed by a signal.
    int Terminer(bool interrompre, int ms) {
        if (pid_ > 0 && interrompre) ::kill(pid_, SIGTERM);
        const auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!Fini()) {
            if (std::chrono::steady_clock::now() > fin) return -1;
            Lire(20);
        }
        Lire();
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }

    pid_t Pid() const { return pid_; }

    bool Fini() {
        if (pid_ > 0 && ::waitpid(pid_, &status_, WNOHANG) == pid_) pid_ = -1;
        return pid_ < 0;
    }

    std::vector<std::string> LignesSortie() const {
        std::vector<std::string> l;
        std::istringstream in(sortie);
        for (std::string s; std::getline(in, s);) l.push_back(s);
        return l;
    }

    std::string sortie, erreurs;

private:
    bool Lire(int ms) {
        if (out_ < 0) return false;
        pollfd p[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        if (::poll(p, 2, ms) <= 0) return false;
        bool lu = false;
        char buf[4096];
        for (int i = 0; i < 2; ++i)
            if (p[i].revents & (POLLIN | POLLHUP)) {
                const ssize_t n = ::read(p[i].fd, buf, sizeof buf);
                if (n > 0) {
                    (i == 0 ? sortie : erreurs).append(buf, static_cast<std::size_t>(n));
                    lu = true;
                }
            }
        return lu;
    }

    pid_t pid_ = -1;
    int status_ = 0;
    int out_ = -1, err_ = -1;
};

}  // namespace sondalis::test

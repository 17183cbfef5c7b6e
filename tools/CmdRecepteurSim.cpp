// SPDX-License-Identifier: GPL-3.0-or-later
// sondalis-cli receiver-sim: a simulated controlled receiver at the other end
// of a serial line (or of a pty pair), so scanning can be shown and tested
// without the hardware.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <algorithm>
#include <string>

#include "nmea/SerialPort.h"
#include "sim/RecepteurSim.h"
#include "tools/Commands.h"

namespace sondalis::cli {

namespace {

// Set by the signal handler and read by the main loop's condition; it is atomic so the handler's
// store is seen by the loop. A failed write also sets it to leave the loop.
std::atomic<bool> arret{false};
// C linkage so it can be passed to std::signal. It only stores the flag, so the loop can still
// close the port and return its code normally.
extern "C" void SurSignalSim(int) { arret = true; }

using Horloge = std::chrono::steady_clock;

// Printed unchanged by --help. The options it lists are the ones the parsing loop in
// RecepteurSimule accepts.
constexpr const char* kAideSim =
    "Usage: sondalis-cli receiver-sim --port NAME [OPTIONS]\n"
    "\n"
    "Plays the receiver that scanning controls, at the other end of a serial line or\n"
    "pty: echoes every byte group, answers the identification read (14 bytes at E88D)\n"
    "and the control-byte read (1100), keeps the register block written at 1101 and,\n"
    "when AA is written to 1100, tunes to its channel (12.5 kHz steps) and prints\n"
    "  accorde 404500 kHz (canal 32360)\n"
    "on stdout. It says \"pret sur NAME\" on stderr once the port is open and runs\n"
    "until interrupted (Ctrl-C) or for N seconds.\n"
    "\n"
    "  --port NAME        serial device or pty link; COMn is /dev/ttyS(n-1)\n"
    "  --silent           never answer\n"
    "  --wrong-echo       the last byte of every echo is wrong\n"
    "  --pieces MS        echo groups of 2 bytes or more as their first byte, then the rest MS later\n"
    "  --late MS          answer every group MS late\n"
    "  --bad-id           the last identification byte differs\n"
    "  --silent-after N   answer the first N groups, then nothing\n"
    "  --trace            also print every group received (\"<- A4\") on stdout\n"
    "  --seconds N        stop after N seconds\n";

// Parses a whole decimal number into v, between min and 3,600,000 inclusive. It fails on an empty
// text, on trailing characters and on an overflow reported through errno. Example: "250" gives
// true with v = 250, while "-5" with min 0 or "10ms" gives false.
bool Entier(const char* texte, long min, long& v) {
    char* fin = nullptr;
    // Cleared first because strtol only sets errno on overflow, so a value left by an earlier call
    // would otherwise reject valid input.
    errno = 0;
    v = std::strtol(texte, &fin, 10);
    return texte[0] && !*fin && errno == 0 && v >= min && v <= 3'600'000;
}

// Opens the line for reading and writing without making it the controlling terminal. It is
// non-blocking so that the poll loop never stalls on read or write. On success fd is set; on
// failure erreur gets the device name and the system message.
bool OuvrirLigne(const std::string& nom, int& fd, std::string& erreur) {
    const std::string device = SerialDeviceName(nom);
    fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        erreur = device + " : " + std::strerror(errno);
        return false;
    }
    termios t{};
    // When tcgetattr fails, for instance on something that is not a terminal, the line is used as
    // opened and the open still counts as a success.
    if (::tcgetattr(fd, &t) == 0) {
        ::cfmakeraw(&t);
        ::cfsetispeed(&t, B9600);
        ::cfsetospeed(&t, B9600);
        // Raw 8N1 at 9600 baud. CLOCAL ignores the modem lines so a missing carrier does not
        // block, and CREAD enables the receiver. Hardware flow control, two stop bits and parity
        // are cleared.
        t.c_cflag |= CLOCAL | CREAD;
        t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | CSTOPB | PARENB);
        ::tcsetattr(fd, TCSANOW, &t);
    }
    return true;
}

// Writes every byte to a non-blocking descriptor. A partial write advances fait. On EAGAIN (line
// full) or EINTR it waits up to 50 ms for room and retries. Any other error, or a zero return,
// gives false with errno left for the caller's message.
bool EcrireTout(int fd, const std::string& octets) {
    std::size_t fait = 0;
    while (fait < octets.size()) {
        const ssize_t n = ::write(fd, octets.data() + fait, octets.size() - fait);
        if (n > 0) {
            fait += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 50);
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

// Parses the options into the simulator's configuration and opens the line. It then loops: it
// feeds received bytes to the simulator, queues its answers with their due times, prints new
// journal lines and writes the answers that are due. Returns 0 when interrupted or timed out, 1 if
// the port cannot be opened or written, 2 on bad arguments.
int RecepteurSimule(int argc, char** argv) {
    std::string port;
    ConfigRecepteurSim config;
    bool trace = false;
    long secondes = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool suivant = i + 1 < argc;
        long v = 0;
        if (a == "--help") {
            std::fputs(kAideSim, stdout);
            return 0;
        } else if (a == "--port" && suivant) {
            port = argv[++i];
        } else if (a == "--silent") {
            config.muet = true;
        } else if (a == "--wrong-echo") {
            config.echoFaux = true;
        } else if (a == "--bad-id") {
            config.identiteFausse = true;
        } else if (a == "--trace") {
            trace = true;
        } else if ((a == "--pieces" || a == "--late" || a == "--silent-after" || a == "--seconds") && suivant) {
            if (!Entier(argv[++i], 0, v)) {
                std::fprintf(stderr, "sondalis-cli receiver-sim: %s wants a whole number, not '%s'\n", a.c_str(),
                             argv[i]);
                return 2;
            }
            // --pieces both turns piecewise echo on and sets its delay, so "--pieces 0" still
            // turns it on.
            if (a == "--pieces") {
                config.echoEnMorceaux = true;
                config.morceauxMs = static_cast<int>(v);
            } else if (a == "--late") {
                config.retardMs = static_cast<int>(v);
            } else if (a == "--silent-after") {
                config.muetApres = static_cast<int>(v);
            } else {
                // Zero, the default, means no time limit, because the loop condition only checks
                // fin when secondes is nonzero.
                secondes = v;
            }
        } else {
            std::fprintf(stderr, "sondalis-cli receiver-sim: unknown argument '%s' (see --help)\n", a.c_str());
            return 2;
        }
    }
    if (port.empty()) {
        std::fputs("sondalis-cli receiver-sim: --port NAME is required (see --help)\n", stderr);
        return 2;
    }

    int fd = -1;
    std::string erreur;
    if (!OuvrirLigne(port, fd, erreur)) {
        std::fprintf(stderr, "sondalis-cli receiver-sim: %s\n", erreur.c_str());
        return 1;
    }
    // The handlers are installed only after the port is open, so an interrupt during startup ends
    // the process the default way.
    std::signal(SIGINT, SurSignalSim);
    std::signal(SIGTERM, SurSignalSim);
    std::fprintf(stderr, "sondalis-cli receiver-sim: pret sur %s\n", port.c_str());
    std::fflush(stderr);

    RecepteurSim sim(config);
    struct Due {
        Horloge::time_point quand;
        std::string octets;
    };
    // Appended in reception order. The write loop only looks at the front, so an answer with a
    // short delay queued after one with a long delay waits behind it.
    std::deque<Due> dues;
    // Number of journal lines already printed, so each pass prints only the lines added since.
    std::size_t journalEcrit = 0;
    const auto fin = Horloge::now() + std::chrono::seconds(secondes);
    int code = 0;
    while (!arret && (secondes == 0 || Horloge::now() < fin)) {
        // The poll timeout is 100 ms when nothing is queued, else the time until the front answer,
        // clamped to 0..100. Example: an answer due in 30 ms gives a 30 ms wait; an overdue one
        // gives 0, so it is written on this pass.
        int attente = 100;
        if (!dues.empty()) {
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(dues.front().quand - Horloge::now()).count();
            attente = static_cast<int>(std::clamp<long long>(ms, 0, 100));
        }
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, attente);
        if (r > 0 && (p.revents & POLLIN)) {
            char buf[512];
            // Reads up to 512 bytes at a time. The whole chunk goes to one Recevoir call, which
            // may return any number of answers.
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) {
                const auto maintenant = Horloge::now();
                // Every answer from one read shares the same reception time, each offset by its
                // own delaiMs.
                for (ReponseSim& rep : sim.Recevoir(std::string_view(buf, static_cast<std::size_t>(n))))
                    dues.push_back({maintenant + std::chrono::milliseconds(rep.delaiMs), std::move(rep.octets)});
            }
        } else if (r > 0 && (p.revents & (POLLHUP | POLLERR))) {
            // The host side of a pty is not open: wait for it.
            ::usleep(20000);
        }
        for (; journalEcrit < sim.journal.size(); ++journalEcrit) {
            const std::string& l = sim.journal[journalEcrit];
            // Lines starting "<- " are the received groups and are printed only with --trace.
            // Every other journal line is printed always.
            if (trace || l.rfind("<- ", 0) != 0) std::printf("%s\n", l.c_str());
        }
        // Flushed on each pass so that a program reading stdout through a pipe sees tuning lines
        // as they happen.
        std::fflush(stdout);
        // Answers leave in order: a later one never overtakes an earlier one.
        while (!dues.empty() && dues.front().quand <= Horloge::now()) {
            // On failure the message uses the errno that EcrireTout left. The loop stops and the
            // exit code becomes 1.
            if (!EcrireTout(fd, dues.front().octets)) {
                std::fprintf(stderr, "sondalis-cli receiver-sim: ecriture impossible : %s\n", std::strerror(errno));
                code = 1;
                arret = true;
                break;
            }
            dues.pop_front();
        }
    }
    ::close(fd);
    return code;
}

}  // namespace sondalis::cli

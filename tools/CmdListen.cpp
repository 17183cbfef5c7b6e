// SPDX-License-Identifier: GPL-3.0-or-later
// listen: the live station without a window. Samples come from a sound card
// (Qt Multimedia) or as raw 16-bit mono PCM on standard input (an SDR
// demodulator piped in); the station handles them in half-second buffers as
// the window does, with every output its configuration switches on.
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/Station.h"
#include "tools/Commands.h"
#include "tools/StationCli.h"
#ifdef SONDALIS_AUDIO
#include "platform/audio/CaptureAudio.h"
#endif

namespace sondalis::cli {

namespace {

// Half a second at the sound card's rate: the buffer the station is built for,
// whatever the input's rate.
constexpr int kEchParBuffer = 22050;
constexpr int kAttenteDernierEnvoiMs = 30000;
constexpr int kAttenteFermetureMs = 10000;

// Raw PCM from standard input, cut into whole buffers. The last, shorter
// piece goes to the station too when the input ends.
class EntreeStdin {
public:
    explicit EntreeStdin(Station& station) : station_(station) { octets_.reserve(kEchParBuffer * 2); }

    // Reads what is there, hands over at most a few buffers (so signals and
    // timers get their turn), and says whether the input ended.
    bool Lire() {
        char bloc[8192];
        for (int tours = 0; tours < 64; ++tours) {
            const std::size_t place = kEchParBuffer * 2 - octets_.size();
            const ssize_t n = ::read(STDIN_FILENO, bloc, std::min(sizeof bloc, place));
            if (n > 0) {
                octets_.insert(octets_.end(), bloc, bloc + n);
                if (octets_.size() == kEchParBuffer * 2) Livrer();
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
            // End of input (or an error reading it): the rest, then half a
            // second of silence so the demodulator finishes the frame it holds
            // (it closes a frame on the samples that follow it).
            octets_.resize(octets_.size() & ~std::size_t{1});
            if (!octets_.empty()) Livrer();
            octets_.assign(kEchParBuffer * 2, 0);
            Livrer();
            return true;
        }
        return false;
    }

private:
    void Livrer() {
        echantillons_.resize(octets_.size() / 2);
        std::memcpy(echantillons_.data(), octets_.data(), echantillons_.size() * 2);
        octets_.clear();
        station_.BufferAudio(echantillons_.data(), static_cast<std::int32_t>(echantillons_.size() * 2));
    }

    Station& station_;
    std::vector<char> octets_;
    std::vector<std::int16_t> echantillons_;
};

void Aide() {
    std::puts(
        "Usage: sondalis-cli listen (--stdin [--rate HZ] | [--input NAME]) [--config FILE]\n"
        "                           [--publish [--recover yes|no]] [--status SECONDS]\n"
        "       sondalis-cli listen --list-inputs\n\n"
        "Runs the live reception without a window, with every output the configuration\n"
        "switches on (NMEA on the serial port or the network, the message-list file, receiver\n"
        "scanning) as \"Start Ecoute\" does. Message lines go to stdout; every few seconds a line\n"
        "with the input level and the number of good frames goes to stderr.\n"
        "SIGINT or SIGTERM stops it cleanly: the last upload finishes, the FTP session closes,\n"
        "files are left whole; the exit status is then 0.\n"
        "A sound input that goes away is reported on stderr and tried again every 2 s;\n"
        "listening resumes, with a message line, when it is back. A serial port that goes\n"
        "away is likewise reported and opened again.\n\n"
        "With EnregistrementNmea=1 the sentences are added to FichTrameDest (created if missing).\n\n"
        "  --stdin        raw signed 16-bit little-endian mono PCM on standard input (for example\n"
        "                 an SDR's FM demodulator piped in); the command ends, status 0, when the\n"
        "                 input ends\n"
        "  --rate HZ      rate of the PCM on standard input (default 44100)\n"
        "  --input NAME   the sound input whose name contains NAME (default: the system's default)\n"
        "  --list-inputs  prints the sound inputs, one a line, and exits\n"
        "  --config FILE  configuration to use (default: Sondalis.ina of the working directory)\n"
        "  --publish      checks \"Emission site\": the site files are written and uploaded by FTP\n"
        "  --recover yes|no  answer to the question about an old markers.xml (default no)\n"
        "  --status S     seconds between two status lines on stderr (default 5, 0: none)");
}

}  // namespace

int Listen(int argc, char** argv) {
    std::string config, entree;
    bool lireStdin = false, lister = false, publier = false, recuperer = false;
    long rate = 44100, statut = 5;
    bool rateDonne = false;
    for (int i = 1; i < argc; ++i) {
        const auto nombre = [&](long& v, long min, long max) {
            char* fin = nullptr;
            v = std::strtol(argv[++i], &fin, 10);
            return *fin == 0 && v >= min && v <= max;
        };
        if (!std::strcmp(argv[i], "--help")) {
            Aide();
            return 0;
        } else if (!std::strcmp(argv[i], "--stdin")) {
            lireStdin = true;
        } else if (!std::strcmp(argv[i], "--rate") && i + 1 < argc) {
            if (!nombre(rate, 8000, 384000)) {
                std::fprintf(stderr, "sondalis-cli listen: --rate wants a rate in Hz from 8000 to 384000\n");
                return 2;
            }
            rateDonne = true;
        } else if (!std::strcmp(argv[i], "--status") && i + 1 < argc) {
            if (!nombre(statut, 0, 3600)) {
                std::fprintf(stderr, "sondalis-cli listen: --status wants seconds from 0 to 3600\n");
                return 2;
            }
        } else if (!std::strcmp(argv[i], "--input") && i + 1 < argc) {
            entree = argv[++i];
        } else if (!std::strcmp(argv[i], "--list-inputs")) {
            lister = true;
        } else if (!std::strcmp(argv[i], "--config") && i + 1 < argc) {
            config = argv[++i];
        } else if (!std::strcmp(argv[i], "--publish")) {
            publier = true;
        } else if (!std::strcmp(argv[i], "--recover") && i + 1 < argc &&
                   (!std::strcmp(argv[i + 1], "yes") || !std::strcmp(argv[i + 1], "no"))) {
            recuperer = !std::strcmp(argv[++i], "yes");
        } else {
            std::fprintf(stderr, "sondalis-cli listen: unknown option '%s' (see --help)\n", argv[i]);
            return 2;
        }
    }
    if (lireStdin && !entree.empty()) {
        std::fprintf(stderr, "sondalis-cli listen: --stdin and --input exclude each other\n");
        return 2;
    }

    // SIGINT and SIGTERM are held in every thread (the FTP worker, Qt's) and
    // taken by the event loop below: a stop happens between two buffers.
    sigset_t arrets;
    sigemptyset(&arrets);
    sigaddset(&arrets, SIGINT);
    sigaddset(&arrets, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &arrets, nullptr);

    VueStationCli view(false);
    StationCli cli(argv[0], view);
    Station& station = cli.station;
    view.station = &station;
    view.recuperer = recuperer;

#ifdef SONDALIS_AUDIO
    CaptureAudio capture;
    if (lister) {
        for (const std::string& n : CaptureAudio::NomsEntrees()) std::printf("%s\n", n.c_str());
        return 0;
    }
    if (!lireStdin) {
        if (rateDonne && rate != CaptureAudio::kRate) {
            std::fprintf(stderr, "sondalis-cli listen: a sound input runs at %d Hz\n", CaptureAudio::kRate);
            return 2;
        }
        rate = CaptureAudio::kRate;
        int id = -1;
        if (!entree.empty()) {
            const std::vector<std::string> noms = CaptureAudio::NomsEntrees();
            for (std::size_t k = 1; k < noms.size() && id < 0; ++k)
                if (noms[k].find(entree) != std::string::npos) id = static_cast<int>(k) - 1;
            if (id < 0) {
                std::fprintf(stderr, "sondalis-cli listen: no sound input named '%s' (see --list-inputs)\n", entree.c_str());
                return 1;
            }
        }
        std::string erreur;
        if (!capture.SetDeviceId(id, erreur)) {
            std::fprintf(stderr, "sondalis-cli listen: %s\n", erreur.c_str());
            return 1;
        }
    }
#else
    if (lister || !lireStdin) {
        std::fprintf(stderr, "sondalis-cli listen: built without Qt Multimedia: only --stdin\n");
        return 2;
    }
#endif
    (void)rateDonne;

    if (!cli.Ouvrir(config, view)) return 1;
    station.menus.EmissionSite.checked = publier;
    // The window creates the NMEA record file when the user switches the
    // record on; unattended, a configuration that asks for the record gets
    // the file (an existing one is continued, never emptied).
    if (station.options.EnregistrementNmea && !station.options.FichTrameDest.empty()) {
        std::FILE* f = std::fopen(station.options.FichTrameDest.c_str(), "ab");
        if (f) std::fclose(f);
        else view.Erreur("Enregistrement Nmea : " + station.options.FichTrameDest + " ne peut pas etre cree");
    }
    try {
        if (!station.PreparerEcoute()) return 1;
    } catch (const std::exception& e) {
        station.ArreterEcoute();
        view.Erreur(e.what());
        return 1;
    }

    int code = 0;
    EntreeStdin lecteur(station);
    std::unique_ptr<QSocketNotifier> notifieur;
    if (lireStdin) {
        ::fcntl(STDIN_FILENO, F_SETFL, ::fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
        notifieur = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(notifieur.get(), &QSocketNotifier::activated, [&] {
            // The station runs pending events inside a buffer (serial bytes,
            // uploads): no second read may start then and reuse the buffer.
            notifieur->setEnabled(false);
            if (lecteur.Lire()) {
                QCoreApplication::exit(0);
            } else {
                notifieur->setEnabled(true);
            }
        });
    }
#ifdef SONDALIS_AUDIO
    else {
        capture.SetRecepteur([&](const std::int16_t* s, std::int32_t octets) { station.BufferAudio(s, octets); });
        // An input that goes away is waited for: the station keeps running
        // (timers, uploads, serial port) and listening resumes when it is back.
        capture.SetSurErreur([&](const std::string& e) { view.Erreur("Entree son : " + e); });
        capture.SetSurReprise([&](const std::string& e) { station.AjouterLigne("Entree son : " + e); });
        std::string erreur;
        if (!capture.Ouvrir(erreur)) {
            station.ArreterEcoute();
            view.Erreur("Aucune entree son n'a pu etre ouverte : " + erreur);
            return 1;
        }
    }
#endif
    station.DemarrerEcoute(static_cast<std::int32_t>(rate));

    QTimer timer1, timer2, signaux, etat;
    QObject::connect(&timer1, &QTimer::timeout, [&] { station.Timer1Timer(); });
    QObject::connect(&timer2, &QTimer::timeout, [&] {
        if (station.Timer2Actif) station.Timer2Timer();
    });
    QObject::connect(&signaux, &QTimer::timeout, [&] {
        const timespec zero{0, 0};
        const int s = sigtimedwait(&arrets, nullptr, &zero);
        if (s == SIGINT || s == SIGTERM) {
            std::fprintf(stderr, "sondalis-cli listen: %s, arret\n", s == SIGINT ? "SIGINT" : "SIGTERM");
            QCoreApplication::exit(0);
        }
    });
    QObject::connect(&etat, &QTimer::timeout, [&] {
        std::fprintf(stderr, "%s | trames %d\n", LigneNiveau(station.niveau).c_str(), station.TramesBonnes());
    });
    timer1.start(100);
    timer2.start(100);
    signaux.start(100);
    if (statut > 0) etat.start(static_cast<int>(statut * 1000));
    const int sortie = QCoreApplication::exec();
    if (code == 0) code = sortie;

    // The stop: input closed, the last upload, then the FTP session.
#ifdef SONDALIS_AUDIO
    capture.Fermer();
#endif
    notifieur.reset();
    station.ArreterEcoute();
    if (publier) {
        // The last frames' uploads that found the session busy go now: the
        // host ends with the last position, not an older one.
        if (!station.siteWeb.EnvoyerRetenus(kAttenteDernierEnvoiMs) ||
            !station.siteWeb.AttendreEnvois(kAttenteDernierEnvoiMs)) {
            view.Erreur("Emission site : le dernier envoi n'est pas fini apres " +
                        std::to_string(kAttenteDernierEnvoiMs / 1000) + " s");
            code = 1;
        }
        if (!station.site.ConnectNeeded) station.siteWeb.DisconnectSite();
        station.siteWeb.Fermer(kAttenteFermetureMs);
    }
    if (!cli.serie.Drain(5000)) view.Erreur("Port " + station.options.ComPort + " : des octets n'ont pas pu etre envoyes");
    std::fprintf(stderr, "%s | trames %d\n", LigneNiveau(station.niveau).c_str(), station.TramesBonnes());
    std::fflush(stdout);
    return code;
}

}  // namespace sondalis::cli

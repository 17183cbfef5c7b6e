// SPDX-License-Identifier: GPL-3.0-or-later
// sondalis-cli sondemonitor: the station following another decoder through its
// document object on the session bus, without its window.
// sondalis-cli sondemonitor-provider: publishes such an object from a recorded track.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "app/Station.h"
#include "platform/SondeMonitorDBus.h"
#include "tools/Commands.h"
#include "tools/PisteSondeMonitor.h"
#include "tools/StationCli.h"
#include "util/Format.h"

namespace sondalis::cli {

namespace {

// Set by SIGINT or SIGTERM and by the --seconds single-shot timer. The 50 ms veille timer watches
// it and quits only when its predicate allows. The timer1 handler stops ticking the station once
// it is set.
std::atomic<bool> arretDemande{false};

// Only stores the flag. Leaving the Qt event loop is done later by the veille timer, from inside
// the loop.
extern "C" void SurSignalSondeMonitor(int) { arretDemande = true; }

// Quits once a signal came and `libre` says so: quitting ends every event
// loop, also the one in which a call to the bus waits.
template <typename Libre>
void QuitterSurSignal(QTimer& veille, Libre libre) {
    std::signal(SIGINT, SurSignalSondeMonitor);
    std::signal(SIGTERM, SurSignalSondeMonitor);
    // The lambda keeps a copy of libre, so any references the predicate captures must stay valid
    // while the timer runs. In sondemonitor it captures the station by reference.
    QObject::connect(&veille, &QTimer::timeout, [libre] {
        if (arretDemande && libre()) QCoreApplication::quit();
    });
}

// Parses a non-negative decimal number below 1e6 into s. fin != texte rejects an empty or
// non-numeric text, and !*fin rejects trailing characters. Example: "2.5" gives 2.5, while "1e7"
// and "-1" fail.
bool Secondes(const char* texte, double& s) {
    char* fin = nullptr;
    errno = 0;
    s = std::strtod(texte, &fin);
    return fin != texte && !*fin && errno == 0 && s >= 0 && s < 1e6;
}

}  // namespace

// Opens the configuration and starts following the other decoder as the menu command does. It then
// runs a Qt event loop that drives the station's timers until a signal or the --seconds limit, and
// finally stops listening. Exit 0 after a run, 1 when opening or starting fails, 2 on bad
// arguments.
int SondeMonitor(int argc, char** argv) {
    std::string config;
    bool publier = false;
    double secondes = 0;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help")) {
            std::puts("Usage: sondalis-cli sondemonitor [--config FILE] [--publish] [--seconds N]\n\n"
                      "Runs \"Start SondeMonitor\" as the window's \"Fichier\" menu does: the station follows\n"
                      "another decoder through the object SondeMonitor.Document on the D-Bus session bus\n"
                      "(see README), polled every 5.1 s by its 100 ms timer. Prints each message-list line:\n"
                      "\"hh:mm:ss ALTm LAT LON VSm/s\" for a new fix. Runs until interrupted (Ctrl-C) or for\n"
                      "N seconds, then stops as \"Stop\" does (the object is let go).\n"
                      "When nothing publishes the object it prints \"Activer SondeMonitor\" and exits 1.\n\n"
                      "  --config FILE  configuration to use (default: Sondalis.ina of the working directory)\n"
                      "  --publish      check \"Emission site\": every new fix goes to the site emission\n"
                      "  --seconds N    stop after N seconds");
            return 0;
        } else if (!std::strcmp(argv[i], "--config") && i + 1 < argc) {
            config = argv[++i];
        } else if (!std::strcmp(argv[i], "--publish")) {
            publier = true;
        } else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) {
            // "--seconds 0" is accepted and means no limit, since the stop timer is only armed for
            // positive values.
            if (!Secondes(argv[++i], secondes)) {
                std::fprintf(stderr, "sondalis-cli sondemonitor: '%s' is not a number of seconds\n", argv[i]);
                return 2;
            }
        } else {
            std::fprintf(stderr, "sondalis-cli sondemonitor: unknown argument '%s' (see --help)\n", argv[i]);
            return 2;
        }
    }

    CliView view(false);
    StationCli cli(argv[0], view);
    Station& station = cli.station;
    if (!cli.Ouvrir(config, view)) return 1;
    // The menu's check state is set before the start click, so the station finds it as the window
    // would leave it.
    station.menus.EmissionSite.checked = publier;
    // A refused start exits 1; the help text describes this as the case where nothing publishes
    // the object.
    if (!station.SondeMonitorClick()) return 1;
    std::fprintf(stderr, "sondalis-cli sondemonitor: %s suivi sur le bus de session\n", kServiceSondeMonitor);

    QTimer veille;
    // Quitting waits while a poll of the bus is under way. Otherwise quitting would also end the
    // inner event loop in which that call waits for its answer.
    QuitterSurSignal(veille, [&station] { return !station.sondeMonitor.ReleveEnCours(); });
    veille.start(50);
    QTimer timer1;
    // Each 100 ms tick runs the station's first timer, and its second timer too when that is
    // active. Ticks stop once a stop is asked, so no new bus poll begins while waiting for the
    // quit.
    QObject::connect(&timer1, &QTimer::timeout, [&] {
        if (arretDemande) return;
        station.Timer1Timer();
        if (station.Timer2Actif) station.Timer2Timer();
    });
    timer1.start(100);
    // Secondes keeps the value below 1e6, so the product in milliseconds stays under 1e9 and fits
    // an int.
    if (secondes > 0) QTimer::singleShot(static_cast<int>(secondes * 1000), [] { arretDemande = true; });
    QCoreApplication::exec();

    // Runs after the loop ends for any reason, stopping the following as the "Stop" command does.
    station.ArreterEcoute();
    // The count of site emissions is only reported with --publish, the only case in which new
    // fixes go to the site emission.
    if (publier) std::fprintf(stderr, "sondalis-cli sondemonitor: %d emission(s) site\n", station.site.NbEmissions);
    return 0;
}

// Reads a recorded track and publishes the document object on the session bus, answering item
// requests from the current fix. A timer advances through the fixes and stops on the last one.
// Returns 2 on bad arguments, 1 when the track cannot be read or the object cannot be published, 0
// after an interrupted run.
int SondeMonitorProvider(int argc, char** argv) {
    std::string fichier;
    double intervalle = 1;
    double delaiReponse = 0;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help")) {
            std::puts("Usage: sondalis-cli sondemonitor-provider FILE [--interval S] [--reply-delay MS]\n\n"
                      "Publishes the object SondeMonitor.Document on the D-Bus session bus (path\n"
                      "/SondeMonitor/Document, interface SondeMonitor.Document, GetSondeData(i) -> v) and\n"
                      "answers it from a recorded track, moving to the next fix every S seconds and staying\n"
                      "on the last one. FILE holds the JSON lines of 'sondalis-cli analyse --json', or NMEA\n"
                      "$GPGGA sentences (with $GPRMC for speed and course). Any station running \"Start\n"
                      "SondeMonitor\" (or 'sondalis-cli sondemonitor') follows it. Runs until interrupted.\n\n"
                      "Items: 0 type, 6 \"yyyy-mm-dd hh:mm:ss\" (today's date), 11 serial number as strings;\n"
                      "1 lat, 2 lon, 3 altitude m, 4 direction the wind comes from (heading + 180),\n"
                      "5 speed m/s, 8 battery V, 9 temperature degC, 12 vertical speed m/s as doubles;\n"
                      "7 satellites, 10 humidity % as 32-bit integers. Other indexes get an error.\n\n"
                      "  --interval S      seconds between two fixes (default 1; 0: stay on the first)\n"
                      "  --reply-delay MS  answer every call MS milliseconds late (to try a station's time\n"
                      "                    bounds against a slow decoder)");
            return 0;
        } else if (!std::strcmp(argv[i], "--interval") && i + 1 < argc) {
            if (!Secondes(argv[++i], intervalle)) {
                std::fprintf(stderr, "sondalis-cli sondemonitor-provider: '%s' is not a number of seconds\n", argv[i]);
                return 2;
            }
        } else if (!std::strcmp(argv[i], "--reply-delay") && i + 1 < argc) {
            // Secondes already keeps the value below 1e6, so the accepted reply delays are 0 up to
            // just under 1e6 ms. Fractions are allowed and are truncated to whole milliseconds
            // when passed to the object.
            if (!Secondes(argv[++i], delaiReponse) || delaiReponse > 3600000) {
                std::fprintf(stderr, "sondalis-cli sondemonitor-provider: '%s' is not a number of milliseconds\n", argv[i]);
                return 2;
            }
        } else if (argv[i][0] == '-' && argv[i][1] != 0) {
            std::fprintf(stderr, "sondalis-cli sondemonitor-provider: unknown option '%s' (see --help)\n", argv[i]);
            return 2;
        } else if (fichier.empty()) {
            fichier = argv[i];
        } else {
            std::fprintf(stderr, "sondalis-cli sondemonitor-provider: one track at a time\n");
            return 2;
        }
    }
    if (fichier.empty()) {
        std::fprintf(stderr, "sondalis-cli sondemonitor-provider: no track given (see --help)\n");
        return 2;
    }
    std::vector<PointPiste> points;
    std::string raison;
    if (!LirePiste(fichier, points, raison)) {
        std::fprintf(stderr, "sondalis-cli sondemonitor-provider: %s\n", raison.c_str());
        return 1;
    }
    // LirePiste may succeed and still leave a message in raison, which is then printed as a
    // warning before publishing.
    if (!raison.empty()) std::fprintf(stderr, "sondalis-cli sondemonitor-provider: %s\n", raison.c_str());

    // QCoreApplication gets its own one-element argument list so that Qt never sees the command's
    // options. argcQt is a local that outlives app, which keeps a reference to it.
    int argcQt = 1;
    char* argvQt[] = {argv[0], nullptr};
    QCoreApplication app(argcQt, argvQt);
    char date[16];
    // Today's UTC date, taken once at startup and paired with each fix's time in item 6. A run
    // that crosses midnight UTC keeps the starting date.
    const std::time_t maintenant = std::time(nullptr);
    std::strftime(date, sizeof date, "%Y-%m-%d", std::gmtime(&maintenant));
    const std::string jour = date;

    // Index of the fix being served. The item callback reads it and the suivant timer advances it.
    // It never goes past the last index.
    std::size_t courant = 0;
    ObjetSondeMonitorDBus objet(
        [&](std::int32_t index) { return ItemPiste(points[courant], jour, index); }, static_cast<int>(delaiReponse));
    if (!objet.Publier(QDBusConnection::sessionBus(), raison)) {
        std::fprintf(stderr, "sondalis-cli sondemonitor-provider: %s\n", raison.c_str());
        return 1;
    }
    std::fprintf(stderr, "sondalis-cli sondemonitor-provider: %s publie, %zu position(s), une toutes les %s s\n",
                 kServiceSondeMonitor, points.size(), FormatFixed(intervalle, 1).c_str());

    QTimer veille;
    // Nothing here needs to finish before quitting, so a signal quits at the next 50 ms check.
    QuitterSurSignal(veille, [] { return true; });
    veille.start(50);
    QTimer suivant;
    // Moves to the next fix and reports once when the last one is reached. After that, ticks
    // change nothing and the last fix keeps being served. Example: with 3 points and --interval 1,
    // point 0 is served, then point 1 after 1 s, then point 2 after 2 s, when the message is
    // printed.
    QObject::connect(&suivant, &QTimer::timeout, [&] {
        if (courant + 1 < points.size()) {
            ++courant;
            if (courant + 1 == points.size())
                std::fprintf(stderr, "sondalis-cli sondemonitor-provider: derniere position de la piste\n");
        }
    });
    // With --interval 0 or a one-point track the timer never starts, so the first fix is served
    // for the whole run. The interval is truncated to whole milliseconds.
    if (intervalle > 0 && points.size() > 1) suivant.start(static_cast<int>(intervalle * 1000));
    QCoreApplication::exec();
    // Printed on exit to show how many calls the object answered during the run.
    std::fprintf(stderr, "sondalis-cli sondemonitor-provider: %lld appel(s)\n", static_cast<long long>(objet.NbAppels()));
    return 0;
}

}  // namespace sondalis::cli

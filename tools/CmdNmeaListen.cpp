// SPDX-License-Identifier: GPL-3.0-or-later
// sondalis-cli nmea-listen: the station following another decoder's NMEA
// sentences on the serial port, without its window.
#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/Station.h"
#include "tools/StationCli.h"
#include "tools/Commands.h"

namespace sondalis::cli {

namespace {

// Written by the signal handler and read by the timer; being atomic, the handler's write is seen
// by the event loop.
std::atomic<bool> arretDemande{false};

// The handler only sets the flag; the timer notices it within 100 ms and leaves the loop.
extern "C" void SurSignal(int) { arretDemande = true; }

}  // namespace

// Exit status: 0 after a run ended by a signal or --seconds, 1 when loading fails or Scanning is
// set, 2 on a bad argument.
int NmeaListen(int argc, char** argv) {
    std::string config, port;
    long secondes = 0;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help")) {
            std::puts("Usage: sondalis-cli nmea-listen [--config FILE] [--port NAME] [--seconds N]\n\n"
                      "Switches \"Reception Nmea du Com\" on, as the window's \"Com\" menu does, and prints\n"
                      "each message-list line: \"-> \" and the sentence for an accepted $GPGGA, $GPRMC or\n"
                      "$EXTDA, three spaces and the line for anything else. Runs until interrupted\n"
                      "(Ctrl-C) or for N seconds. A port that cannot be opened or that goes away is\n"
                      "reported on stderr and opened again every second.\n\n"
                      "  --config FILE  configuration to use (default: Sondalis.ina of the working directory)\n"
                      "  --port NAME    serial port instead of the configuration's ComPort: COMn is\n"
                      "                 /dev/ttyS(n-1), any other name is a device path\n"
                      "  --seconds N    stop after N seconds");
            return 0;
        } else if (!std::strcmp(argv[i], "--config") && i + 1 < argc) {
            config = argv[++i];
        } else if (!std::strcmp(argv[i], "--port") && i + 1 < argc) {
            port = argv[++i];
        } else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) {
            char* fin = nullptr;
            // A trailing non-digit ("10x") or a negative value is refused; an empty argument
            // parses as 0, and 0 means no time limit because the single-shot timer is only armed
            // for values above 0.
            secondes = std::strtol(argv[++i], &fin, 10);
            if (*fin || secondes < 0) {
                std::fprintf(stderr, "sondalis-cli nmea-listen: '%s' is not a number of seconds\n", argv[i]);
                return 2;
            }
        } else {
            std::fprintf(stderr, "sondalis-cli nmea-listen: unknown argument '%s' (see --help)\n", argv[i]);
            return 2;
        }
    }

    CliView view(false);
    StationCli cli(argv[0], view);
    Station& station = cli.station;
    if (!cli.Ouvrir(config, view)) return 1;
    // The --port override is applied after loading, before reception is switched on, so it is the
    // port opened.
    if (!port.empty()) station.options.ComPort = port;
    // Refused because with Scanning the serial port is used by the receiver, not by the NMEA
    // input.
    if (station.options.Scanning) {
        view.Erreur("Scanning est coche dans la configuration : le port serie appartient au recepteur");
        return 1;
    }

    station.nmeaUnit.ComReceptionNmea();
    // No message if the port didn't open; the loop still runs, and the station's timers retry the
    // port.
    if (station.nmea.PortOpenedByNmea)
        std::fprintf(stderr, "sondalis-cli nmea-listen: reception sur %s\n", station.options.ComPort.c_str());

    std::signal(SIGINT, SurSignal);
    std::signal(SIGTERM, SurSignal);
    QTimer timer;
    // Every 100 ms: a requested stop is handled first, then the station's first timer, and its
    // second one only when Timer2Actif is set.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (arretDemande) {
            QCoreApplication::quit();
            return;
        }
        station.Timer1Timer();
        if (station.Timer2Actif) station.Timer2Timer();
    });
    timer.start(100);
    if (secondes > 0) QTimer::singleShot(static_cast<int>(secondes * 1000), &QCoreApplication::quit);
    QCoreApplication::exec();

    // The same call is made again after the loop, matching the menu's on/off use, and then the
    // port is detached.
    station.nmeaUnit.ComReceptionNmea();
    station.SetComPort(nullptr);
    return 0;
}

}  // namespace sondalis::cli

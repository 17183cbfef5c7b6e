// SPDX-License-Identifier: GPL-3.0-or-later
// Subcommands of sondalis-cli.
#pragma once

#include <vector>

namespace sondalis::cli {

// Binds a subcommand's name on the command line to the function that runs it.
struct Commande {
    // The word compared with the command given on the command line.
    const char* nom;
    int (*run)(int argc, char** argv);  // argv[0] is the command's name
};

// The table of every subcommand, with the same entries on every call.
const std::vector<Commande>& Commandes();

// Each entry point takes argc and argv starting at the command word and returns an int status.
int Options(int argc, char** argv);
int Analyse(int argc, char** argv);
// "synth" dispatches on its own first argument to the family simulators such as m12 and imet.
int Synth(int argc, char** argv);
int NmeaListen(int argc, char** argv);
int Listen(int argc, char** argv);
int PublierPage(int argc, char** argv);
int SondeMonitor(int argc, char** argv);
// Publishes a recorded track as the SondeMonitor document object, as the usage text below
// describes.
int SondeMonitorProvider(int argc, char** argv);
// Plays a simulated receiver at the other end of a serial line or pty.
int RecepteurSimule(int argc, char** argv);

// The top-level help text. Each command's own --help gives its full options.
inline constexpr const char* kUsage =
    "Usage: sondalis-cli COMMAND [OPTIONS]\n"
    "\n"
    "The Sondalis radiosonde receiving station, without its window.\n"
    "\n"
    "Commands:\n"
    "  options [--config FILE] [--save]   print every option's effective value (Key=value),\n"
    "                                     --save writes the saved keys back as the window does at close\n"
    "  analyse FILE.wav [--config FILE] [--json] [--publish [--recover yes|no]]\n"
    "                                     decode a recorded receiver output, print the message lines\n"
    "                                     and the summary (--json: one JSON object per accepted frame);\n"
    "                                     NMEA goes to the serial port and the recording file when the\n"
    "                                     configuration's EmissionNmeaCom / EnregistrementNmea say so;\n"
    "                                     --publish uploads the site files to HostName by FTP\n"
    "  nmea-listen [--config FILE] [--port NAME] [--seconds N]\n"
    "                                     follow another decoder's NMEA sentences on the serial port\n"
    "                                     and print the message lines\n"
    "  sondemonitor [--config FILE] [--publish] [--seconds N]\n"
    "                                     follow another decoder through the SondeMonitor.Document\n"
    "                                     object on the D-Bus session bus and print the message lines\n"
    "  sondemonitor-provider FILE [--interval S]\n"
    "                                     publish that object from a recorded track (JSON lines of\n"
    "                                     'analyse --json' or NMEA $GPGGA/$GPRMC)\n"
    "  receiver-sim --port NAME [...]\n"
    "                                     a simulated receiver for scanning, at the other end of a\n"
    "                                     serial line or pty (see 'receiver-sim --help')\n"
    "  synth m10|m12|imet -o FILE.wav [...]\n"
    "                                     write a simulated sonde signal (see 'synth --help')\n"
    "\n"
    "Each command takes --help. The configuration is Sondalis.ina in the working directory\n"
    "unless --config names another file.\n";

}  // namespace sondalis::cli

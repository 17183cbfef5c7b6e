// SPDX-License-Identifier: GPL-3.0-or-later
#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "app/Station.h"
#include "tools/StationCli.h"
#include "tools/Commands.h"

namespace sondalis::cli {

namespace {

// The last upload, then the session's end: each bounded.
constexpr int kAttenteDernierEnvoiMs = 60000;
constexpr int kAttenteFermetureMs = 20000;

}  // namespace

// Exit status: 0 on success, 1 when loading, analysis, export, upload or a partial read fails, 2
// on a usage error; an option that needs a value but is last (or "--recover" without yes/no) falls
// through to the unknown-option branch.
int Analyse(int argc, char** argv) {
    std::string config, wav, gpx, kml;
    bool json = false, publier = false, recuperer = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help")) {
            std::puts("Usage: sondalis-cli analyse FILE.wav [--config FILE] [--json] [--publish [--recover yes|no]]\n"
                      "                        [--gpx FILE] [--kml FILE]\n\n"
                      "Runs a recorded receiver output through the station's reception, exactly as the\n"
                      "window's \"Analyse Fichier Wav\" does, with the outputs the configuration switches on.\n"
                      "Prints each message-list line as it is added, then the summary.\n"
                      "With EmissionNmeaCom=1 each decoded frame's $GPGGA goes to the serial port ComPort\n"
                      "at 4800 bit/s (a mapping program can follow the flight); with EnregistrementNmea=1\n"
                      "it is written to FichTrameDest. With Scanning=1 the receiver on ComPort is\n"
                      "identified first (\"CS4 Ok\" or \"erreur Version cs4\"); a file is not scanned.\n\n"
                      "  --config FILE  configuration to use (default: Sondalis.ina of the working directory)\n"
                      "  --json         stdout carries one JSON object per accepted frame (the telemetry\n"
                      "                 record after that frame); message lines go to stderr\n"
                      "  --publish      with \"Emission site\" checked: the site files (markers.xml, rs.txt,\n"
                      "                 comment.txt) are written in the working directory and uploaded by FTP\n"
                      "                 to HostName (\"host\" or \"host:port\") as the flight goes; the command\n"
                      "                 waits for the last upload before it exits\n"
                      "  --recover yes|no  answer to the question about an old markers.xml: yes continues\n"
                      "                 its track, no (the default) keeps it under its backup name\n"
                      "  --gpx FILE     after the analysis, the decoded track as GPX 1.1 (UTC times, the\n"
                      "                 date being today's)\n"
                      "  --kml FILE     the same track as KML 2.2");
            return 0;
        } else if (!std::strcmp(argv[i], "--config") && i + 1 < argc) {
            config = argv[++i];
        } else if (!std::strcmp(argv[i], "--gpx") && i + 1 < argc) {
            gpx = argv[++i];
        } else if (!std::strcmp(argv[i], "--kml") && i + 1 < argc) {
            kml = argv[++i];
        } else if (!std::strcmp(argv[i], "--json")) {
            json = true;
        } else if (!std::strcmp(argv[i], "--publish")) {
            publier = true;
        } else if (!std::strcmp(argv[i], "--recover") && i + 1 < argc &&
                   (!std::strcmp(argv[i + 1], "yes") || !std::strcmp(argv[i + 1], "no"))) {
            recuperer = !std::strcmp(argv[++i], "yes");
        } else if (argv[i][0] == '-' && argv[i][1] != 0) {
            std::fprintf(stderr, "sondalis-cli analyse: unknown option '%s'\n", argv[i]);
            return 2;
        } else if (wav.empty()) {
            wav = argv[i];
        } else {
            std::fprintf(stderr, "sondalis-cli analyse: only one file can be analysed at a time\n");
            return 2;
        }
    }
    if (wav.empty()) {
        std::fprintf(stderr, "sondalis-cli analyse: no WAV file given (see --help)\n");
        return 2;
    }
    // With --json the message lines go to stderr, so stdout carries nothing but the JSON objects.
    VueStationCli view(json);
    StationCli cli(argv[0], view);
    Station& station = cli.station;
    view.station = &station;
    view.json = json;
    // The percentage is drawn only on a terminal, so a redirected stderr gets no "\r" sequences.
    view.progress = isatty(STDERR_FILENO);
    if (!cli.Ouvrir(config, view)) return 1;
    // With Scanning=1 loading identified the receiver on ComPort: "CS4 Ok" (a
    // failure is among the message lines).
    if (station.scan.RecepteurOk) std::fprintf(json ? stderr : stdout, "%s\n", station.LabelText(Label::LbTrame).c_str());
    // The file to analyse is set only after the configuration has been loaded.
    station.options.FichierWav = wav;
    view.recuperer = recuperer;
    // A menu state, not a saved key: the command line checks it.
    station.menus.EmissionSite.checked = publier;
    const bool ok = station.AnalyseFichierWav();
    bool publie = true;
    // Track files: a failure (or no decoded fix) is a failed command.
    const bool exporte = (gpx.empty() && kml.empty()) || station.ExporterTrace(gpx, kml);
    if (publier) {
        // A timed-out wait marks the command failed, but the session is still disconnected and
        // closed below.
        if (!station.siteWeb.AttendreEnvois(kAttenteDernierEnvoiMs)) {
            view.Erreur("Emission site : le dernier envoi n'est pas fini apres " +
                        std::to_string(kAttenteDernierEnvoiMs / 1000) + " s");
            publie = false;
        }
        // With ConnectNeeded false the site is disconnected first; Fermer then waits at most 20 s.
        if (!station.site.ConnectNeeded) station.siteWeb.DisconnectSite();
        station.siteWeb.Fermer(kAttenteFermetureMs);
    }
    // The last sentences may still wait in the port's buffer.
    if (!cli.serie.Drain(5000)) view.Erreur("Port " + station.options.ComPort + " : des octets n'ont pas pu etre envoyes");
    // On failure the summary is not printed and any progress line is left as it stands.
    if (!ok || !publie || !exporte) return 1;
    // Erases the last percentage so the summary starts on a clean line.
    if (view.progress) std::fputs("\r\033[K", stderr);
    const std::string& resume = station.LabelText(Label::LbTrame);
    if (!resume.empty()) std::fprintf(json ? stderr : stdout, "%s\n", resume.c_str());
    // A file that could not be read to its end is not a finished analysis.
    return station.AnalyseIncomplete ? 1 : 0;
}

}  // namespace sondalis::cli

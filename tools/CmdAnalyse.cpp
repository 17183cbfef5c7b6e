#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "app/Station.h"
#include "tools/CliView.h"
#include "tools/Commands.h"

namespace sondalis::cli {

int Analyse(int argc, char** argv) {
    std::string config, wav;
    bool json = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help")) {
            std::puts("Usage: sondalis-cli analyse FILE.wav [--config FILE] [--json]\n\n"
                      "Runs a recorded receiver output through the station's reception, exactly as the\n"
                      "window's \"Analyse Fichier Wav\" does, with the outputs the configuration switches on.\n"
                      "Prints each message-list line as it is added, then the summary.\n\n"
                      "  --config FILE  configuration to use (default: Sondalis.ina of the working directory)\n"
                      "  --json         stdout carries one JSON object per accepted frame (the telemetry\n"
                      "                 record after that frame); message lines go to stderr");
            return 0;
        } else if (!std::strcmp(argv[i], "--config") && i + 1 < argc) {
            config = argv[++i];
        } else if (!std::strcmp(argv[i], "--json")) {
            json = true;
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
    CliView view(json);
    SystemClock clock;
    Station station(view, clock);
    view.station = &station;
    view.json = json;
    view.progress = isatty(STDERR_FILENO);
    try {
        OuvrirStation(station, config);
    } catch (const std::exception& e) {
        view.Erreur(e.what());
        return 1;
    }
    station.options.FichierWav = wav;
    if (!station.AnalyseFichierWav()) return 1;
    if (view.progress) std::fputs("\r\033[K", stderr);
    const std::string& resume = station.LabelText(Label::LbTrame);
    if (!resume.empty()) std::fprintf(json ? stderr : stdout, "%s\n", resume.c_str());
    return 0;
}

}  // namespace sondalis::cli

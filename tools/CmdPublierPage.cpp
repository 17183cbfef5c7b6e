// SPDX-License-Identifier: GPL-3.0-or-later
// publish-page: the map page's files uploaded once to the web host, through
// the same FTP session, texts and log as the site files.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/Station.h"
#include "tools/Commands.h"
#include "tools/StationCli.h"

namespace sondalis::cli {

namespace {

// Counts the failed uploads among the FTP lines.
class PageView final : public CliView {
public:
    using CliView::CliView;
    void LigneAjoutee(const std::string& text) override {
        CliView::LigneAjoutee(text);
        if (text.rfind("erreur Put", 0) == 0 || text.rfind("FtpClientError", 0) == 0) ++echecs;
    }
    int echecs = 0;
};

constexpr int kAttenteEnvoisMs = 60000;
constexpr int kAttenteFermetureMs = 10000;
}  // namespace

int PublierPage(int argc, char** argv) {
    std::string config, dossier = SONDALIS_WEB_DIR;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help")) {
            std::printf(
                "Usage: sondalis-cli publish-page [--config FILE] [--dir FOLDER]\n\n"
                "Uploads the map page (index.html, carte.css, carte.js, carte-config.js and Leaflet's\n"
                "files) by FTP to HostName, into the folder of HostFileName, where the station's\n"
                "markers.xml, rs.txt and comment.txt go: the page reads them from its own folder.\n"
                "Prints the FTP lines and exits 1 if an upload failed.\n\n"
                "  --config FILE  configuration to use (default: Sondalis.ina of the working directory)\n"
                "  --dir FOLDER   the page's local folder (default: %s)\n",
                SONDALIS_WEB_DIR);
            return 0;
        } else if (!std::strcmp(argv[i], "--config") && i + 1 < argc) {
            config = argv[++i];
        } else if (!std::strcmp(argv[i], "--dir") && i + 1 < argc) {
            dossier = argv[++i];
        } else {
            std::fprintf(stderr, "sondalis-cli publish-page: unknown option '%s' (see --help)\n", argv[i]);
            return 2;
        }
    }
    PageView view(false);
    StationCli cli(argv[0], view);
    Station& station = cli.station;
    view.station = &station;
    if (!cli.Ouvrir(config, view)) return 1;
    // The FTP lines are the command's report.
    station.options.AffEmissionSite = true;
    // The FTP log goes on (a session start empties it; this command adds to it).
    if (!station.options.NomFichierMsgSite.empty()) {
        if (std::FILE* f = std::fopen(station.options.NomFichierMsgSite.c_str(), "ab")) std::fclose(f);
    }
    if (!station.siteWeb.PublierPage(dossier)) return 1;
    bool ok = station.siteWeb.AttendreEnvois(kAttenteEnvoisMs);
    if (!ok) view.Erreur("Page carte : les envois ne sont pas finis apres " + std::to_string(kAttenteEnvoisMs / 1000) + " s");
    station.siteWeb.Relever();
    if (!station.site.ConnectNeeded) station.siteWeb.DisconnectSite();
    station.siteWeb.Fermer(kAttenteFermetureMs);
    return ok && view.echecs == 0 && !view.erreurVue ? 0 : 1;
}

}  // namespace sondalis::cli

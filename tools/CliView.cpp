// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/CliView.h"

#include <climits>
#include <cstdlib>
#include <unistd.h>

#include <QCoreApplication>

#include "platform/AttenteEvenements.h"
#include "util/Format.h"

namespace sondalis::cli {

// Clears the progress percentage first ("\r" back to column 0, then "\033[K" to erase to the
// line's end) so the message line doesn't start after it; this happens only once a percentage has
// been drawn (lastPercent_ >= 0), and the flush makes each line show as soon as it is added.
void CliView::LigneAjoutee(const std::string& text) {
    if (progress && lastPercent_ >= 0) std::fputs("\r\033[K", stderr);
    std::fprintf(lines_, "%s\n", text.c_str());
    std::fflush(lines_);
}

void CliView::AttendreEvenements(int ms) { AttendreEvenementsQt(ms); }

void VueStationCli::TraiterEvenements() { QCoreApplication::processEvents(); }

// The title is ignored: the question is echoed to stderr with the preset answer, so a log still
// shows what was decided without anyone typing.
bool VueStationCli::Question(const std::string&, const std::string& text) {
    std::fprintf(stderr, "%s %s\n", text.c_str(), recuperer ? "oui" : "non");
    return recuperer;
}

void CliView::Erreur(const std::string& text) {
    // Sets erreurVue so the caller can tell afterwards that at least one error was reported.
    erreurVue = true;
    std::fprintf(stderr, "sondalis-cli: %s\n", text.c_str());
}

void CliView::Progression(std::int64_t done, std::int64_t total) {
    if (!progress || total <= 0) return;
    // Integer percentage in 64-bit arithmetic, e.g. done 1500 of total 4000 gives 37; the value is
    // redrawn only when it changes, and it is shown as 100 when done exceeds total.
    int pct = static_cast<int>(done * 100 / total);
    if (pct == lastPercent_) return;
    lastPercent_ = pct;
    std::fprintf(stderr, "\r%3d %%", pct > 100 ? 100 : pct);
    std::fflush(stderr);
}

void CliView::TrameDecodee(int slot) {
    // Only with --json and a station attached; each field is read from the station's telemetry
    // record as it stands after the frame.
    if (!json || !station) return;
    const TDonneesSonde& d = station->donnees;
    std::printf("{\"slot\":%d,\"type\":\"%s\",\"serial\":\"%s\",\"day\":%u,\"hour\":%u,\"minute\":%u,\"second\":%u,"
                "\"lat\":%s,\"lon\":%s,\"alt\":%d,\"speed\":%s,\"heading\":%d,\"climb\":%s,\"sats\":%d,"
                "\"battery\":%s,\"temp\":%s,\"humidity\":%d}\n",
                slot, d.TypeSonde.str().c_str(), d.NumSer.str().c_str(), d.Jour, d.Heure, d.Minute, d.Seconde,
                FormatFixed(d.Lat, 7).c_str(), FormatFixed(d.LonSignee(), 7).c_str(), d.Alti,
                FormatFixed(d.VitesseVent, 2).c_str(), d.AngleVent, FormatFixed(d.Vmoc, 2).c_str(), d.Sats,
                FormatFixed(d.Pile, 3).c_str(), FormatFixed(d.Temp, 2).c_str(), d.Humid);
    std::fflush(stdout);
}

void OuvrirStation(Station& station, const std::string& configFile) {
    if (!configFile.empty()) {
        station.FormShow(configFile);
        return;
    }
    char buf[PATH_MAX];
    // If getcwd fails (for example on a path longer than PATH_MAX), the configuration name is
    // built for ".".
    station.FormShow(ConfigFileNameFor(getcwd(buf, sizeof buf) ? buf : "."));
}

}  // namespace sondalis::cli

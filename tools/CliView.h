// SPDX-License-Identifier: GPL-3.0-or-later
// The command-line tool's view of the station: message lines go to a stream,
// errors to stderr.
#pragma once

#include <cstdio>
#include <string>

#include "app/Station.h"
#include "util/ViewPort.h"

namespace sondalis::cli {

class CliView : public ViewPort {
public:
    explicit CliView(bool linesToStderr) : lines_(linesToStderr ? stderr : stdout) {}

    void LigneAjoutee(const std::string& text) override;
    void Erreur(const std::string& text) override;
    void MessageBox(const std::string& text) override { Erreur(text); }
    // A serial exchange with the receiver waits in the event loop.
    void AttendreEvenements(int ms) override;
    void Progression(std::int64_t done, std::int64_t total) override;
    void TrameDecodee(int slot) override;

    // Set by the analyse command for --json.
    Station* station = nullptr;
    bool json = false;
    bool progress = false;
    bool erreurVue = false;

private:
    std::FILE* lines_;
    int lastPercent_ = -1;
};

// The view of a command that runs the station's pipeline (analyse, listen):
// pending events run between two frames (serial bytes and uploads leave then),
// and the question about an old markers.xml is answered by --recover.
class VueStationCli final : public CliView {
public:
    using CliView::CliView;
    void TraiterEvenements() override;
    bool Question(const std::string& title, const std::string& text) override;
    bool recuperer = false;
};

// Builds the configuration name (the given file, or Sondalis.ina of the working
// directory) and runs the window-show steps.
void OuvrirStation(Station& station, const std::string& configFile);

}  // namespace sondalis::cli

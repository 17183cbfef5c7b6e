// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers shared by the test suites.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "decode/DonneesSonde.h"
#include "util/ViewPort.h"

namespace sondalis {
class Clock;
class Station;
}  // namespace sondalis

namespace sondalis::test {

// A fresh empty directory under the system's temporary folder, removed at exit.
std::string TempDir();
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

bool Contient(const std::string& texte, const std::string& morceau);
// Lines ended by CR LF; false when the text stops in the middle of a line.
bool LignesEntieres(const std::string& texte, std::vector<std::string>& lignes);
// A $GP sentence whole: its checksum matches.
bool PhraseEntiere(const std::string& ligne);

// A station started as the window starts it: its configuration file
// Sondalis.ina in `dir` is written with `ini` (empty: every option at its
// default), then read by FormShow. The view and the clock must outlive it.
std::unique_ptr<Station> DemarrerStation(ViewPort& vue, const Clock& horloge, const std::string& dir,
                                         const std::string& ini = "");

// A view that records what the core shows.
class RecordingView : public ViewPort {
public:
    void LigneAjoutee(const std::string& text) override { lignes.push_back(text); }
    void Erreur(const std::string& text) override { erreurs.push_back(text); }
    void TraiterEvenements() override { ++pompes; }
    void Redessiner() override { ++redessins; }
    void TrameDecodee(int slot) override { decodees.push_back(slot); }
    void StopDemande() override { ++stops; }

    std::vector<std::string> lignes, erreurs;
    std::vector<int> decodees;
    int pompes = 0, redessins = 0, stops = 0;
};

// A view that keeps the telemetry record and the line of every frame `station`
// accepts (set station once it exists).
class VueReleves : public RecordingView {
public:
    void TrameDecodee(int slot) override;

    Station* station = nullptr;
    std::vector<TDonneesSonde> releves;
    std::vector<std::string> textes;
};

}  // namespace sondalis::test

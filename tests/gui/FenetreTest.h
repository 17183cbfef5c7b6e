// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers shared by the window tests: scripted dialogs, a window on a
// configuration of the test's own, and simulated M10 flights.
#pragma once

#include <QTemporaryDir>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/window/Dialogues.h"
#include "app/window/SondalisMain.h"

namespace sondalis::test {

// Answers every dialog from a script and remembers what was shown.
class DialoguesScript final : public Dialogues {
public:
    struct Journal {
        std::vector<std::string> messages, erreurs, questions, saisies, pages;
        std::deque<std::optional<std::string>> reponses;  // to input boxes, in order; empty: cancel
        std::optional<std::string> fichier;               // answer of the file dialogs
        bool ok = false;                                  // answer of the questions
    };
    explicit DialoguesScript(std::shared_ptr<Journal> j) : j_(std::move(j)) {}

    void Message(QWidget*, const std::string& t) override { j_->messages.push_back(t); }
    void Erreur(QWidget*, const std::string& t) override { j_->erreurs.push_back(t); }
    bool Question(QWidget*, const std::string& titre, const std::string& t) override {
        j_->questions.push_back(titre + "|" + t);
        return j_->ok;
    }
    std::optional<std::string> Saisie(QWidget*, const std::string& c, const std::string& p,
                                      const std::string& v) override {
        j_->saisies.push_back(c + "|" + p + "|" + v);
        if (j_->reponses.empty()) return std::nullopt;
        auto r = j_->reponses.front();
        j_->reponses.pop_front();
        return r;
    }
    std::optional<std::string> FichierAOuvrir(QWidget*, const std::string&, const std::string&) override {
        return j_->fichier;
    }
    std::optional<std::string> FichierAEnregistrer(QWidget*, const std::string&, const std::string&,
                                                   const std::string&) override {
        return j_->fichier;
    }
    bool OuvrirPage(const std::string& url) override {
        j_->pages.push_back(url);
        return true;
    }

private:
    std::shared_ptr<Journal> j_;
};

// A shown window whose Sondalis.ina (section [Option], then the given lines)
// lives in a fresh folder.
struct Fenetre {
    explicit Fenetre(const std::string& lignesOptions = "");
    ~Fenetre();
    std::string Ini() const;  // the configuration file's path
    std::string Chemin(const std::string& nom) const;

    QTemporaryDir dossier;
    std::shared_ptr<DialoguesScript::Journal> journal = std::make_shared<DialoguesScript::Journal>();
    std::unique_ptr<SondalisMain> w;
};

// The discriminator output of a simulated flight of nbTrames frames, one a second.
std::vector<std::int16_t> SignalVol(int nbTrames, double duree = 0, double amplitude = 0);
// A simulated flight of the family, nbTrames frames, one a second.
std::vector<std::int16_t> SignalVolFamille(Famille famille, int nbTrames);
// The same written as a WAV file.
void EcrireWav(const std::string& chemin, const std::vector<std::int16_t>& echantillons);
// Hands the samples to the window's per-buffer handler in buffers of 22 050 samples, as the sound input does.
void Ecouter(SondalisMain& w, const std::vector<std::int16_t>& echantillons);

}  // namespace sondalis::test

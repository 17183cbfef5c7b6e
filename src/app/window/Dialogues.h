// SPDX-License-Identifier: GPL-3.0-or-later
// The window's dialogs behind one small interface, so that tests can answer
// them from a script instead of a person.
#pragma once

#include <optional>
#include <string>

class QWidget;

namespace sondalis {

class Dialogues {
public:
    virtual ~Dialogues() = default;

    // An information box with an OK button.
    virtual void Message(QWidget* parent, const std::string& texte) = 0;
    // An error that reached a command's boundary.
    virtual void Erreur(QWidget* parent, const std::string& texte) = 0;
    // OK / Cancel; true for OK.
    virtual bool Question(QWidget* parent, const std::string& titre, const std::string& texte) = 0;
    // A one-line input box: caption, prompt and the text it starts with; nullopt when cancelled.
    virtual std::optional<std::string> Saisie(QWidget* parent, const std::string& caption, const std::string& prompt,
                                              const std::string& valeur) = 0;
    // File dialogs. Filters come as "description|pattern|description|pattern".
    virtual std::optional<std::string> FichierAOuvrir(QWidget* parent, const std::string& filtre,
                                                      const std::string& actuel) = 0;
    virtual std::optional<std::string> FichierAEnregistrer(QWidget* parent, const std::string& filtre,
                                                           const std::string& dossier, const std::string& nom) = 0;
    // Opens a page in the system's browser; false when nothing could open it.
    virtual bool OuvrirPage(const std::string& url) = 0;
};

// The real dialogs of Qt Widgets.
class DialoguesQt final : public Dialogues {
public:
    void Message(QWidget* parent, const std::string& texte) override;
    void Erreur(QWidget* parent, const std::string& texte) override;
    bool Question(QWidget* parent, const std::string& titre, const std::string& texte) override;
    std::optional<std::string> Saisie(QWidget* parent, const std::string& caption, const std::string& prompt,
                                      const std::string& valeur) override;
    std::optional<std::string> FichierAOuvrir(QWidget* parent, const std::string& filtre,
                                              const std::string& actuel) override;
    std::optional<std::string> FichierAEnregistrer(QWidget* parent, const std::string& filtre,
                                                   const std::string& dossier, const std::string& nom) override;
    bool OuvrirPage(const std::string& url) override;
};

// Qt's own French texts for its standard dialogs ("Ouvrir", "Annuler",
// "Regarder dans"), from Qt's translations folder; false when not installed.
bool ChargerTraductionsQt();

// "wav|*.wav" -> "wav (*.wav)"; pairs are joined with ";;".
std::string FiltreQt(const std::string& filtre);

}  // namespace sondalis

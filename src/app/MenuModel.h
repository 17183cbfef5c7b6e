// SPDX-License-Identifier: GPL-3.0-or-later
// The station's menu tree: every entry with its window name, caption, check
// mark, enabled and visible state as the station's state decides them, and
// the commands that need nothing but the station and its view.
//
// The window builds its menu bar once from ArbreMenus(), mirrors EtatMenus()
// at every menu change, and hands each chosen entry to ExecuterMenu(). The few
// commands that need the window itself (listening, the text window) come back
// as ResultatMenu::Fenetre.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/Menus.h"

namespace sondalis {

class Station;

enum class GenreMenu : std::uint8_t {
    Menu,      // opens a sub-menu
    Commande,  // runs a command (also a top-level entry of the menu bar)
    Info,      // an information line without command
};

struct DefinitionMenu {
    const char* nom;      // window name of the entry
    const char* parent;   // name of its menu; "" for an entry of the menu bar
    const char* libelle;  // caption, unless libelleCalcule gives it
    GenreMenu genre = GenreMenu::Commande;
    bool cache = false;                         // never shown
    MenuItem Menus::*etat = nullptr;            // visible / enabled state kept by the station
    bool (*coche)(const Station&) = nullptr;    // check mark of a checkable entry
    std::string (*libelleCalcule)(const Station&) = nullptr;  // caption showing a setting
    void (*commande)(Station&) = nullptr;       // what choosing it does; none: nothing
    bool fenetre = false;                       // the window runs the command itself
};

// The whole tree, parents before their entries, in display order.
std::span<const DefinitionMenu> ArbreMenus();

struct EtatMenu {
    std::string nom;
    std::string libelle;
    bool visible = true;
    bool enabled = true;
    bool checkable = false;
    bool checked = false;
};

// Caption and state of every entry of ArbreMenus(), in the same order.
std::vector<EtatMenu> EtatMenus(const Station& station);
std::optional<EtatMenu> EtatEntree(const Station& station, std::string_view nom);

enum class ResultatMenu : std::uint8_t {
    Fait,     // the command ran (or has nothing to do)
    Fenetre,  // the window runs this one: StartEcoute, Stop, EditerOptions, Aide1
    Inconnu,  // no command entry of that name
    Desactive,  // the entry is disabled (greyed): nothing ran
};

// Runs the command of the entry. Unexpected errors are shown through the
// station's view; the state already changed stays changed.
ResultatMenu ExecuterMenu(Station& station, std::string_view nom);

// The bit-rate box changed: the new rate is taken and kept for saving when it
// is a usable number; otherwise nothing changes and the view says why.
bool ChangerBauds(Station& station, const std::string& texte);

// The bit-rate box and its label are shown for the M10 family only.
bool Bauds1Visible(const Station& station);

// Pages opened by the "A propos" menu.
inline constexpr const char* kPageVersion = "http://sondalis.example.net/radiosonde/sondalis.ina";
inline constexpr const char* kPageTelechargement = "http://sondalis.example.net/radiosonde/sondalis.exe";

}  // namespace sondalis

// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MenuModel.h"

#include <cstdint>
#include <exception>

#include "app/Station.h"
#include "util/Format.h"
#include "util/UtilitairesGen.h"

namespace sondalis {

namespace {


// Flips the flag in place and returns its new value, so a command can pass the new state straight
// on, as AffReduit does to AffichageReduit.
bool Basculer(bool& valeur) { return valeur = !valeur; }

// ---- captions that show a setting

std::string LibelleComPort(const Station& s) { return "Com = " + s.options.ComPort; }
std::string LibelleForcage(const Station& s) {
    // TimeOutForcageGPGGA counts tenths of a second: a stored 25 is shown as "2.5s".
    return Format("TimeOut Forcage GPGGA= %2.1fs", {s.options.TimeOutForcageGPGGA / 10.0L});
}
std::string LibelleCorrection(const Station& s) { return "Correction altitude = " + std::to_string(s.options.CorAltitude) + "m"; }
std::string LibelleListe(const Station& s) { return "Liste Affichage =" + s.options.ListAff; }
std::string LibelleVersion(const Station&) { return kVersion; }

// ---- commands that need more than a line

void SelectionnerWav(Station& s) {
    // The dialog opens on the current file; only a file actually chosen replaces FichierWav.
    if (const auto choix = s.view.OpenFileDialog("wav|*.wav", s.options.FichierWav)) s.options.FichierWav = *choix;
    // A cancelled dialog analyses the file chosen before.
    s.view.TitreModifie(s.Caption());
    s.AnalyseFichierWav();
}

// One dialog: the extension chosen (.kml or else .gpx) sets the format.
void ExporterTrace(Station& s) {
    const auto choix = s.view.SaveFileDialog("GPX (*.gpx)|*.gpx|KML (*.kml)|*.kml", "", "trace.gpx");
    if (!choix || choix->empty()) return;
    const std::string& f = *choix;
    // Only ".kml" or ".KML" as the last four characters selects KML; any other name, including
    // "x.Kml" or one shorter than four characters, is written as GPX.
    const bool kml = f.size() >= 4 && (f.compare(f.size() - 4, 4, ".kml") == 0 || f.compare(f.size() - 4, 4, ".KML") == 0);
    // The first argument is the GPX path and the second the KML path; the format not chosen gets
    // an empty string.
    s.ExporterTrace(kml ? "" : f, kml ? f : "");
}

// The page's folder is that of the index.html the user picks.
void PublierPageCarte(Station& s) {
    const auto choix = s.view.OpenFileDialog("Page carte (index.html)|index.html", "web/index.html");
    if (!choix || choix->empty()) return;
    // The folder is everything before the last '/': "web/index.html" gives "web", and a name with
    // no slash gives an empty folder.
    const std::size_t barre = choix->rfind('/');
    s.siteWeb.PublierPage(barre == std::string::npos ? std::string() : choix->substr(0, barre));
}

void CorrectionAltitude(Station& s) {
    const auto r = s.view.InputBox("saisie correction altitude", "Invite", std::to_string(s.options.CorAltitude));
    std::int64_t valeur = 0;
    // A cancelled box, text that is not an integer, or a value outside 32 bits leaves CorAltitude
    // as it was; the range is checked before the cast, so 3000000000 is rejected rather than
    // wrapped.
    if (r && ParseInteger(*r, valeur) && valeur >= INT32_MIN && valeur <= INT32_MAX)
        s.options.CorAltitude = static_cast<std::int32_t>(valeur);
}

void ListeAffichage(Station& s) {
    // Any confirmed text, even an empty one, is stored unchanged; cancelling keeps the old list.
    if (const auto r = s.view.InputBox("Liste Affichage", "", s.options.ListAff)) s.options.ListAff = *r;
}

// One line per entry, in display order. Entries without a command (hidden
// leftovers, the information line) do nothing when chosen.
const DefinitionMenu kArbre[] = {
    {.nom = "Fichier", .parent = "", .libelle = "Fichier", .genre = GenreMenu::Menu},
    {.nom = "SelectionnerWav", .parent = "Fichier", .libelle = "Selectionner .Wav", .etat = &Menus::SelectionnerWav,
     .commande = SelectionnerWav},
    {.nom = "EcrireWave", .parent = "Fichier", .libelle = "Ecrire Wave", .cache = true},
    {.nom = "TestWave1", .parent = "Fichier", .libelle = "Test Wave", .cache = true,
     .commande = [](Station& s) { s.view.MessageBox("Everything seems OK!"); }},
    {.nom = "OuvrirFichEnr", .parent = "Fichier", .libelle = "Ouvrir Fich Enregistrement .txt",
     .etat = &Menus::OuvrirFichEnr, .commande = [](Station& s) { s.nmeaUnit.OuvrirFichEnr(); }},
    {.nom = "AnalyseFichierWav", .parent = "Fichier", .libelle = "Analyse Fichier Wav",
     .etat = &Menus::AnalyseFichierWav, .commande = [](Station& s) { s.AnalyseFichierWav(); }},
    {.nom = "ExporterTrace", .parent = "Fichier", .libelle = "Exporter la trace…", .commande = ExporterTrace},
    {.nom = "StartEcoute", .parent = "Fichier", .libelle = "Start Ecoute", .etat = &Menus::StartEcoute,
     .coche = [](const Station& s) { return s.menus.StartEcoute.checked; }, .fenetre = true},
    {.nom = "SondeMonitor", .parent = "Fichier", .libelle = "Start SondeMonitor", .etat = &Menus::SondeMonitor,
     .coche = [](const Station& s) { return s.menus.SondeMonitor.checked; },
     .commande = [](Station& s) { s.SondeMonitorClick(); }},
    {.nom = "Stop", .parent = "Fichier", .libelle = "Stop", .etat = &Menus::Stop, .fenetre = true},

    {.nom = "Options", .parent = "", .libelle = "Options", .genre = GenreMenu::Menu},
    {.nom = "AffReduit", .parent = "Options", .libelle = "Aff réduit",
     .coche = [](const Station& s) { return s.options.AffReduit; },
     .commande = [](Station& s) { s.view.AffichageReduit(Basculer(s.options.AffReduit)); }},
    {.nom = "AffTramErr", .parent = "Options", .libelle = "Aff Tram Err", .etat = &Menus::AffTramErr,
     .coche = [](const Station& s) { return s.options.AffTramErr; },
     .commande = [](Station& s) { Basculer(s.options.AffTramErr); }},
    {.nom = "AffDetail1", .parent = "Options", .libelle = "Aff Detail", .etat = &Menus::AffDetail1,
     .coche = [](const Station& s) { return s.options.AffDetail; }, .commande = [](Station& s) { s.AffDetail1Click(); }},
    {.nom = "AffAutomScope", .parent = "Options", .libelle = "Aff Autom. Scope",
     .coche = [](const Station& s) { return s.options.AffAutomScope; },
     .commande = [](Station& s) { Basculer(s.options.AffAutomScope); }},
    {.nom = "AffCourbes", .parent = "Options", .libelle = "Courbes de vol",
     .coche = [](const Station& s) { return s.options.AffCourbes; },
     .commande = [](Station& s) { s.view.AffichageCourbes(Basculer(s.options.AffCourbes)); }},
    {.nom = "DemodSensible", .parent = "Options", .libelle = "Démodulation sensible",
     .coche = [](const Station& s) { return s.options.DemodSensible; },
     .commande = [](Station& s) { s.BasculerDemodSensible(); }},
    {.nom = "EnregistrementNmea", .parent = "Options", .libelle = "Enregistrement Nmea",
     .etat = &Menus::EnregistrementNmea, .coche = [](const Station& s) { return s.options.EnregistrementNmea; },
     .commande = [](Station& s) { s.nmeaUnit.EnregistrementNmea(); }},
    {.nom = "Correctionaltitude", .parent = "Options", .libelle = "Correction altitude",
     .libelleCalcule = LibelleCorrection, .commande = CorrectionAltitude},
    {.nom = "ListeAffichage", .parent = "Options", .libelle = "Liste Affichage", .libelleCalcule = LibelleListe,
     .commande = ListeAffichage},
    {.nom = "EditerOptions", .parent = "Options", .libelle = "Editer Options", .fenetre = true},

    {.nom = "Reseau", .parent = "", .libelle = "Réseau", .genre = GenreMenu::Menu, .cache = true},
    {.nom = "EmissionReseau", .parent = "Reseau", .libelle = "Emission Nmea->Reseau",
     .coche = [](const Station& s) { return s.nmea.EmissionReseau; },
     .commande = [](Station& s) { s.nmeaUnit.EmissionReseau(); }},
    {.nom = "AdresseIP1", .parent = "Reseau", .libelle = "Adresse ip", .commande = [](Station& s) { s.nmeaUnit.AdresseIP1(); }},
    {.nom = "PortReseau1", .parent = "Reseau", .libelle = "Port Reseau",
     .commande = [](Station& s) { s.nmeaUnit.PortReseau1(); }},

    {.nom = "Com", .parent = "", .libelle = "Com", .genre = GenreMenu::Menu},
    {.nom = "EmissionNmeaCom", .parent = "Com", .libelle = "Emission Nmea vers Com", .etat = &Menus::EmissionNmeaCom,
     .coche = [](const Station& s) { return s.options.EmissionNmeaCom; },
     .commande = [](Station& s) { s.nmeaUnit.EmissionNmeaCom(); }},
    {.nom = "ComPortSel", .parent = "Com", .libelle = "ComPort", .etat = &Menus::ComPortSel,
     .libelleCalcule = LibelleComPort, .commande = [](Station& s) { s.nmeaUnit.ComPortSel(); }},
    {.nom = "ForcageGPGGA", .parent = "Com", .libelle = "Forcage GPGGA CartoExplorer", .libelleCalcule = LibelleForcage,
     .commande = [](Station& s) { s.nmeaUnit.ForcageGPGGA(); }},
    {.nom = "ComReceptionNmea", .parent = "Com", .libelle = "Reception Nmea du Com", .etat = &Menus::ReceptionNmea,
     .coche = [](const Station& s) { return s.menus.ReceptionNmea.checked; },
     .commande = [](Station& s) { s.nmeaUnit.ComReceptionNmea(); }},
    {.nom = "LectureFichierNmeaTest", .parent = "Com", .libelle = "LectureFichierNmeaTest",
     .etat = &Menus::LectureFichierNmeaTest, .commande = [](Station& s) { s.nmeaUnit.LectureFichierNmeaTest(); }},
    {.nom = "LectureFichierNmeaSM", .parent = "Com", .libelle = "LectureFichierNmeaSM",
     .etat = &Menus::LectureFichierNmeaSM, .commande = [](Station& s) { s.nmeaUnit.LectureFichierNmeaSM(); }},
    {.nom = "Scanning1", .parent = "Com", .libelle = "Scanning", .etat = &Menus::Scanning1,
     .coche = [](const Station& s) { return s.options.Scanning; },
     .commande = [](Station& s) { s.Scanning1Click(); }},

    {.nom = "Carte", .parent = "", .libelle = "Carte", .genre = GenreMenu::Menu},
    {.nom = "OuvrirSite", .parent = "Carte", .libelle = "Ouvrir Site",
     .commande = [](Station& s) { s.view.OuvrirPage(s.options.OpenHttp); }},
    {.nom = "PublierPageCarte", .parent = "Carte", .libelle = "Publier la page carte", .commande = PublierPageCarte},
    {.nom = "EmissionSite", .parent = "Carte", .libelle = "Emission site", .etat = &Menus::EmissionSite,
     .coche = [](const Station& s) { return s.menus.EmissionSite.checked; },
     .commande = [](Station& s) { s.EmissionSite(); }},
    {.nom = "TestEmissionSite", .parent = "Carte", .libelle = "Test Emission Site", .etat = &Menus::TestEmissionSite,
     .commande = [](Station& s) { s.TestEmissionSite(); }},
    {.nom = "TestConnexionsite", .parent = "Carte", .libelle = "Test Connexion site",
     .etat = &Menus::TestConnexionsite, .commande = [](Station& s) { s.siteWeb.ConnectSite(); }},

    {.nom = "Apropos", .parent = "", .libelle = "A propos", .genre = GenreMenu::Menu, .libelleCalcule = LibelleVersion},
    {.nom = "Verifierversion1", .parent = "Apropos", .libelle = "Verifier version",
     .commande = [](Station& s) { s.view.OuvrirPage(kPageVersion); }},
    {.nom = "tlchargementnouvelleversion1", .parent = "Apropos", .libelle = "téléchargement dernière version",
     .commande = [](Station& s) { s.view.OuvrirPage(kPageTelechargement); }},
    {.nom = "version", .parent = "Apropos", .libelle = "Sondalis V89 17 avril 2017, station de réception de radiosondes",
     .genre = GenreMenu::Info},
    {.nom = "Aide1", .parent = "Apropos", .libelle = "Aide", .fenetre = true},

    {.nom = "Aide2", .parent = "", .libelle = "Aide", .commande = [](Station& s) { s.view.OuvrirPage(s.options.AideGuide); }},
};

// Linear search over kArbre by internal name; the first match is returned, and an unknown name
// gives nullptr.
const DefinitionMenu* Trouver(std::string_view nom) {
    for (const DefinitionMenu& d : kArbre)
        if (nom == d.nom) return &d;
    return nullptr;
}

EtatMenu Etat(const Station& s, const DefinitionMenu& d) {
    EtatMenu e;
    e.nom = d.nom;
    // A computed caption replaces the fixed one, so captions that show settings are rebuilt from
    // the current options each time a state is taken.
    e.libelle = d.libelleCalcule ? d.libelleCalcule(s) : d.libelle;
    // Entries with no etat keep the visible and enabled values EtatMenu starts with; the others
    // copy them from the matching MenuItem in station.menus.
    if (d.etat) {
        const MenuItem& item = s.menus.*(d.etat);
        e.visible = item.visible;
        e.enabled = item.enabled;
    }
    // These two rules override the Menus item: a hidden entry stays hidden and an information line
    // stays greyed, whatever the item says.
    if (d.cache) e.visible = false;
    if (d.genre == GenreMenu::Info) e.enabled = false;
    e.checkable = d.coche != nullptr;
    // The check function is only called when one exists; entries without one are neither checkable
    // nor checked.
    e.checked = d.coche && d.coche(s);
    return e;
}

}  // namespace

// A view over the static table, valid for the whole program and in display order.
std::span<const DefinitionMenu> ArbreMenus() { return kArbre; }

std::vector<EtatMenu> EtatMenus(const Station& station) {
    std::vector<EtatMenu> etats;
    // One state per entry in table order, headings and hidden entries included, so the reserve
    // covers every push.
    etats.reserve(std::size(kArbre));
    for (const DefinitionMenu& d : kArbre) etats.push_back(Etat(station, d));
    return etats;
}

std::optional<EtatMenu> EtatEntree(const Station& station, std::string_view nom) {
    const DefinitionMenu* d = Trouver(nom);
    if (!d) return std::nullopt;
    // Unknown names give nullopt rather than a default state.
    return Etat(station, *d);
}

ResultatMenu ExecuterMenu(Station& station, std::string_view nom) {
    const DefinitionMenu* d = Trouver(nom);
    // Top-level headings are never run: they answer Inconnu, like a name that is not in the table.
    if (!d || d->genre == GenreMenu::Menu) return ResultatMenu::Inconnu;
    // A greyed entry cannot be chosen, whoever asks.
    if (d->etat && !(station.menus.*(d->etat)).enabled) return ResultatMenu::Desactive;
    // The enabled check comes first, so a greyed window entry answers Desactive; an enabled one
    // answers Fenetre without running anything.
    if (d->fenetre) return ResultatMenu::Fenetre;
    try {
        // Entries with no command, such as EcrireWave or the information line, run nothing and
        // still end in Fait.
        if (d->commande) d->commande(station);
    } catch (const std::exception& e) {
        station.view.Erreur(e.what());
    }
    // Captions show settings that the command may have changed.
    station.view.MenusModifies();
    return ResultatMenu::Fait;
}

bool ChangerBauds(Station& station, const std::string& texte) {
    // Bauds1Change decides; options.Bauds is stored only for an accepted text, so a refused one
    // never reaches the configuration.
    if (!station.Bauds1Change(texte)) return false;
    station.options.Bauds = texte;
    return true;
}

// Whether the bit-rate box shows depends on the bauds1 field of the line for the family chosen in
// the options.
bool Bauds1Visible(const Station& station) { return LigneDe(FamilleChoisie(station.options)).bauds1; }

}  // namespace sondalis

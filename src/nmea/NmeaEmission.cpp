// SPDX-License-Identifier: GPL-3.0-or-later
// NMEA emission: the $GPGGA of each decoded frame, its forcing, the serial
// port's opening and the commands of the "Com", "Options", "Fichier" and
// "Reseau" menus that belong to it.
#include <exception>
#include <filesystem>

#include "nmea/NmeaCodec.h"
#include "nmea/NmeaUnit.h"
#include "util/Format.h"
#include "util/UtilitairesGen.h"

namespace sondalis {

void NmeaUnit::SetComPort(SerialPort* port) {
    if (port_ && port_ != port) port_->SetListener(nullptr);
    port_ = port;
    if (port_) port_->SetListener(this);
    st_.nmea.PortOpenedByNmea = port_ && port_->IsOpen();
}

bool NmeaUnit::PortOuvert() const { return st_.nmea.PortOpenedByNmea && port_ && port_->IsOpen(); }

void NmeaUnit::SignalerErreurPort(const std::string& text) {
    repriseAnnoncee_ = true;
    if (text == erreurPortSignalee_) return;
    erreurPortSignalee_ = text;
    st_.view.Erreur(text);
}

bool NmeaUnit::OuvrirPort(std::int32_t bitRate) {
    if (PortOuvert()) return true;
    NmeaState& n = st_.nmea;
    // Only a port that really opened counts as open: a failed open is tried again at the next use.
    n.PortOpenedByNmea = false;
    const std::string& nom = st_.options.ComPort;
    std::string erreur = "aucun port serie";
    if (port_ && port_->Open(nom, bitRate, erreur)) {
        n.PortOpenedByNmea = true;
        bitRateOuverture_ = bitRate;
        erreurPortSignalee_.clear();
        if (repriseAnnoncee_) {
            repriseAnnoncee_ = false;
            st_.hote.AjouterLigne("Port " + nom + " ouvert");
        }
        return true;
    }
    SignalerErreurPort("Port " + nom + " : ouverture impossible (" + erreur + ")");
    return false;
}

void NmeaUnit::EcrirePort(std::string_view line) {
    if (!PortOuvert()) return;
    std::string trame(line);
    trame += "\r\n";
    port_->Write(trame);
}

void NmeaUnit::EmettreReseau(std::string_view line) {
    NmeaState& n = st_.nmea;
    std::string erreur;
    std::uint16_t port = 0;
    if (!reseau_)
        erreur = "aucune sortie reseau";
    else if (!ParseWord(n.PortReseau, port) || port == 0)
        erreur = "port reseau '" + n.PortReseau + "' invalide";
    else if (reseau_->Send(n.AdresseReseau, port, std::string(line) + "\r\n", erreur)) {
        erreurReseauSignalee_.clear();
        return;
    }
    const std::string texte = "Emission reseau vers " + n.AdresseReseau + ":" + n.PortReseau + " impossible : " + erreur;
    if (texte == erreurReseauSignalee_) return;
    erreurReseauSignalee_ = texte;
    st_.view.Erreur(texte);
}

void NmeaUnit::EmitNmeaOutputs() {
    NmeaState& n = st_.nmea;
    const Options& o = st_.options;
    try {
        n.NmeaLine = BuildGpgga(st_.donnees);
    } catch (const std::exception& e) {
        // A position no sentence can carry: nothing is sent, the last sentence stays.
        st_.hote.AjouterLigne(e.what());
        return;
    }
    if (o.EnregistrementNmea) {
        // A recording the disk refuses (full, read-only) is told once, and again when it records anew.
        std::string raison;
        const bool ok = AppendLine(n.NmeaLine, o.FichTrameDest, &raison);
        const std::string etat = ok || !raison.empty() ? ecritures_.Noter(o.FichTrameDest, ok, raison) : std::string();
        if (!etat.empty()) st_.hote.AjouterLigne(etat);
    }
    if (o.EmissionNmeaCom) {
        OuvrirPort(kBaudsNmea);
        EcrirePort(n.NmeaLine);
        n.ForcingTicks = 0;
    }
    if (n.EmissionReseau) EmettreReseau(n.NmeaLine);
}

void NmeaUnit::Timer2Timer() {
    NmeaState& n = st_.nmea;
    const Options& o = st_.options;
    if (o.TimeOutForcageGPGGA < 1 || !o.EmissionNmeaCom || n.NmeaLine.empty()) return;
    if (n.ForcingTicks < o.TimeOutForcageGPGGA) {
        ++n.ForcingTicks;
        return;
    }
    // No position for the whole time-out: the last one again, one second later.
    TDonneesSonde& d = st_.donnees;
    if (++d.Seconde >= 60) {
        d.Seconde = 0;
        if (++d.Minute >= 60) {
            d.Minute = 0;
            if (++d.Heure == 24) d.Heure = 0;
        }
    }
    try {
        n.NmeaLine = BuildGpgga(d);
    } catch (const std::exception&) {
        return;
    }
    // Forcing follows an emission that opened the port; it never opens it.
    EcrirePort(n.NmeaLine);
    n.ForcingTicks = 0;
    if (n.EmissionReseau) EmettreReseau(n.NmeaLine);
}

void NmeaUnit::UpdateComMenus() {
    Menus& m = st_.menus;
    const Options& o = st_.options;
    m.Scanning1.enabled = !(o.EmissionNmeaCom || m.ReceptionNmea.checked);
    m.EmissionNmeaCom.enabled = !o.Scanning;
    m.ReceptionNmea.enabled = !o.Scanning;
    st_.view.MenusModifies();
}

// ---------------------------------------------------------------- commands

void NmeaUnit::EmissionNmeaCom() {
    // The port opens with the first sentence, not here.
    st_.options.EmissionNmeaCom = !st_.options.EmissionNmeaCom;
    UpdateComMenus();
}

void NmeaUnit::EnregistrementNmea() {
    st_.options.EnregistrementNmea = !st_.options.EnregistrementNmea;
    st_.view.MenusModifies();
}

void NmeaUnit::ComPortSel() {
    Options& o = st_.options;
    const auto reponse = st_.view.InputBox("saisie Comm", "Invite", o.ComPort);
    if (!reponse || *reponse == o.ComPort) return;
    o.ComPort = *reponse;
    erreurPortSignalee_.clear();
    // A port open under the old name is reopened under the new one, at the same
    // rate. Only renaming it would leave the sentences (and the receiver's
    // commands) flowing to the old port while the menu shows the new name, until
    // the program ends: the port only closes when NMEA reception stops.
    if (port_ && port_->IsOpen()) {
        port_->Close();
        st_.nmea.PortOpenedByNmea = false;
        OuvrirPort(bitRateOuverture_);
    }
    st_.view.MenusModifies();
}

void NmeaUnit::ForcageGPGGA() {
    Options& o = st_.options;
    const auto reponse = st_.view.InputBox("Timeout Forcage GPGGA ", "en dixième de seconde, 0 = Pas de timeout",
                                           Format("%d", {o.TimeOutForcageGPGGA}));
    if (!reponse) return;
    std::int64_t v = 0;
    if (!ParseInteger(*reponse, v) || v < INT32_MIN || v > INT32_MAX) {
        st_.view.Erreur("'" + *reponse + "' n'est pas un nombre entier valide");
        return;
    }
    o.TimeOutForcageGPGGA = static_cast<std::int32_t>(v);
    st_.view.MenusModifies();
}

void NmeaUnit::OuvrirFichEnr() {
    Options& o = st_.options;
    const std::string dossier = std::filesystem::path(o.FichTrameDest).parent_path().string();
    o.FichTrameDest = "NMEA_" + FormatDateTime("yy-mm-dd-hh", st_.clock.Now()) + ".txt";
    const auto choix = st_.view.SaveFileDialog("txt file (*.txt) | *.txt", dossier, o.FichTrameDest);
    if (choix) {
        o.FichTrameDest = std::filesystem::path(*choix).replace_extension(".txt").string();
        st_.view.TitreModifie(st_.hote.Caption());
        try {
            if (!std::filesystem::exists(o.FichTrameDest) ||
                st_.view.Question(" confirmation", "Attention vous allez ecraser le fichier"))
                CreateTextFile(o.FichTrameDest);
        } catch (const std::exception& e) {
            st_.view.Erreur(e.what());
        }
    }
    // Cancelled: recording points at the proposed bare name, which does not exist
    // yet, so nothing is recorded; the caption is left as it was.
}

void NmeaUnit::AdresseIP1() {
    NmeaState& n = st_.nmea;
    if (const auto r = st_.view.InputBox("saisie Adr IP", "broadcast:255.255.255.255 , Local:127.0.0.1 ",
                                         n.AdresseReseau)) {
        n.AdresseReseau = *r;
        erreurReseauSignalee_.clear();
    }
}

void NmeaUnit::PortReseau1() {
    NmeaState& n = st_.nmea;
    if (const auto r = st_.view.InputBox("saisie Port Reseau ", "  ", n.PortReseau)) {
        n.PortReseau = *r;
        erreurReseauSignalee_.clear();
    }
}

void NmeaUnit::EmissionReseau() {
    st_.nmea.EmissionReseau = !st_.nmea.EmissionReseau;
    st_.view.MenusModifies();
}

}  // namespace sondalis

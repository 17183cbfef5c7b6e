// SPDX-License-Identifier: GPL-3.0-or-later
// NMEA reception: sentences from another decoder on the serial port (or from a
// test file) into the telemetry record, the message list and the site emission.
#include <exception>
#include <filesystem>
#include <fstream>

#include "nmea/NmeaCodec.h"
#include "nmea/NmeaUnit.h"

namespace sondalis {

void NmeaUnit::ComReceptionNmea() {
    Menus& m = st_.menus;
    NmeaState& n = st_.nmea;
    // Switching reception on resets the session: refused while the station is busy.
    if (!m.ReceptionNmea.checked && !st_.hote.DemarrerReceptionNmea()) return;
    m.ReceptionNmea.checked = !m.ReceptionNmea.checked;
    UpdateComMenus();
    n.LigneRecue.clear();
    attente_.clear();
    if (m.ReceptionNmea.checked) {
        // A port that does not open is shown and tried again every second (Timer1Timer).
        OuvrirPort(kBaudsNmea);
    } else {
        if (port_ && port_->IsOpen()) port_->Close();
        n.PortOpenedByNmea = false;
        repriseAnnoncee_ = false;
        erreurPortSignalee_.clear();
        st_.hote.ArreterReceptionNmea();
    }
    st_.view.MenusModifies();
}

void NmeaUnit::ComPortRxChar(std::string_view bytes) {
    if (st_.options.Scanning) {
        if (ReceptionRecepteur) ReceptionRecepteur(bytes);
        return;
    }
    // A dispatch can run window events (the site upload does) and so bring more
    // bytes in: they wait their turn so lines stay in arrival order.
    attente_.append(bytes);
    if (enReception_) return;
    enReception_ = true;
    struct Fin {
        bool& flag;
        ~Fin() { flag = false; }
    } fin{enReception_};

    NmeaState& n = st_.nmea;
    while (!attente_.empty()) {
        std::string lot;
        lot.swap(attente_);
        for (char c : lot) {
            if (c == '\n') continue;
            if (c != '\r') {
                n.LigneRecue.append(std::string_view(&c, 1));  // beyond 250 characters, dropped
                continue;
            }
            // A line received while reception is off is dropped without touching
            // the last emitted sentence, which the forcing still repeats.
            if (st_.menus.ReceptionNmea.checked) {
                n.NmeaLine = n.LigneRecue.view();
                DispatchNmeaLine();
                n.NmeaLine.clear();
            }
            n.LigneRecue.clear();
        }
    }
}

void NmeaUnit::DispatchNmeaLine() {
    if (!st_.menus.ReceptionNmea.checked) return;
    NmeaState& n = st_.nmea;
    const std::string ligne = n.NmeaLine.str();
    const bool site = st_.menus.EmissionSite.checked;
    if (ParseExtda(ligne, n.ExtdaValues, FichierRsTxt) || ParseGpgga(ligne, true, st_.donnees, n.Suivi)) {
        st_.hote.AjouterLigne("-> " + ligne);
        if (site) st_.hote.EmitSite();
    } else if (ParseGprmc(ligne, st_.donnees)) {
        // Speed and heading only: nothing new to publish.
        st_.hote.AjouterLigne("-> " + ligne);
    } else {
        st_.hote.AjouterLigne("   " + ligne);
    }
}

bool NmeaUnit::RejouerFichier(const std::string& path, bool sondeMonitor) {
    std::error_code ec;
    std::ifstream f;
    if (std::filesystem::is_regular_file(path, ec)) f.open(path, std::ios::binary);
    if (!f.is_open()) {
        st_.view.Erreur("Lecture impossible du fichier NMEA " + path);
        return false;
    }
    // Switched on for the replay; when it is on already it stays on.
    if (!st_.menus.ReceptionNmea.checked) ComReceptionNmea();
    if (!st_.menus.ReceptionNmea.checked) return false;  // the station refused to start reception
    NmeaState& n = st_.nmea;
    std::string ligne;
    while (std::getline(f, ligne)) {
        if (!ligne.empty() && ligne.back() == '\r') ligne.pop_back();
        // Every accepted line is published, whatever the emission interval.
        if (sondeMonitor) st_.site.LastEmissionTime = 0;
        n.NmeaLine = ligne;
        DispatchNmeaLine();
    }
    return true;
}

void NmeaUnit::Timer1Timer() {
    // Emission whose port was lost (or did not open) is retried here too, not
    // only at the next frame: the forcing then resumes while no frame comes.
    const bool emission = st_.options.EmissionNmeaCom && repriseAnnoncee_;
    if (!(st_.menus.ReceptionNmea.checked || emission) || st_.options.Scanning || PortOuvert()) {
        ticksReprise_ = 0;
        return;
    }
    if (++ticksReprise_ < 10) return;
    ticksReprise_ = 0;
    OuvrirPort(kBaudsNmea);
}

void NmeaUnit::PortLost(const std::string& reason) {
    NmeaState& n = st_.nmea;
    n.PortOpenedByNmea = false;
    // What was gathered before the loss cannot be completed by what comes after.
    n.LigneRecue.clear();
    attente_.clear();
    SignalerErreurPort("Port " + st_.options.ComPort + " perdu : " + reason);
}

}  // namespace sondalis

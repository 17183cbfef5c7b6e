// SPDX-License-Identifier: GPL-3.0-or-later
// Enabled and visible states of the menu entries that the core decides.
// Check marks that are settings live in Options; the others are here.
#pragma once

namespace sondalis {

struct MenuItem {
    bool checked = false;
    bool enabled = true;
    bool visible = true;
};

struct Menus {
    // Session commands: enabled when idle, except Stop.
    MenuItem StartEcoute, Stop{false, false, true}, SelectionnerWav, OuvrirFichEnr, AnalyseFichierWav, SondeMonitor;
    // Entries shown only in hidden mode.
    MenuItem TestEmissionSite, LectureFichierNmeaTest, TestConnexionsite, AffTramErr, AffDetail1, LectureFichierNmeaSM;
    // Toggles without a configuration key.
    MenuItem EmissionSite, ReceptionNmea;
    // Serial-port commands (UpdateComMenus).
    MenuItem EmissionNmeaCom, EnregistrementNmea, ComPortSel, Scanning1;
};

}  // namespace sondalis

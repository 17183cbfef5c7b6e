// SPDX-License-Identifier: GPL-3.0-or-later
// The SondeMonitor bridge: follows another decoder through its document
// object. Every 51 ticks of the station's 100 ms timer the object's items are
// read into the telemetry record; a fix with a new time stamp becomes one
// message line.
//
// Items are read in this order (GetSondeData index: conversion -> field):
//   0 text -> TypeSonde (6 chars; empty ends the poll)
//   6 text "yyyy-mm-dd hh:mm:ss" -> Heure Minute Seconde (the last one seen ends the poll)
//   1 float -> Lat   2 float -> Lon (signed)   3 float -> Alti (rounded)
//   4 float -> AngleVent: rounded, then turned by 180 degrees (wind from -> heading)
//   5 float -> VitesseVent   8 float -> ValeurSM   9 float -> Temp
//  10 integer -> Humid   11 text -> TexteSM (6 chars)   12 float -> Vmoc
// Item 7 is never asked for.
//
// Every call has a time bound (kDelaiItemMs, at most kDelaiReleveMs for the
// whole poll); a poll that runs out of time is one line and counts as failed.
// An object whose program went away (ended, crashed) is told by one line; the
// polls go on, and the first that reaches it again says so by another.
#pragma once

#include <cstdint>
#include <string>

#include "bridge/FournisseurSondeMonitor.h"
#include "decode/DonneesSonde.h"
#include "util/Clock.h"
#include "util/ViewPort.h"

namespace sondalis {

// What the bridge asks of the station that owns it.
class HoteSondeMonitor {
public:
    virtual ~HoteSondeMonitor() = default;
    virtual void AjouterLigne(const std::string& text) = 0;
};

class PontSondeMonitor {
public:
    static constexpr std::int32_t kTicksParReleve = 51;   // one poll every 5.1 s
    static constexpr std::int32_t kDelaiItemMs = 500;     // bound of one call
    static constexpr std::int32_t kDelaiReleveMs = 2000;  // bound of a whole poll

    PontSondeMonitor(HoteSondeMonitor& hote, TDonneesSonde& donnees, ViewPort& view, const Clock& clock)
        : hote_(hote), donnees_(donnees), view_(view), clock_(clock) {}
    PontSondeMonitor(const PontSondeMonitor&) = delete;
    PontSondeMonitor& operator=(const PontSondeMonitor&) = delete;

    // The way to the object (nullptr: none on this system). Releases the object held.
    void SetFournisseur(FournisseurSondeMonitor* f);
    // Takes hold of the object and restarts the tick count. False, with the
    // reason, when it cannot be reached (what was held before is kept).
    bool Creer(std::string& raison);
    // Lets go of the object.
    void Liberer();
    bool ObjetTenu() const { return tenu_; }
    // A poll waits for the object's answers.
    bool ReleveEnCours() const { return enCours_; }

    // One tick of the station's timer; `coche` is the check mark of the
    // "SondeMonitor" entry. True when a new fix reached the record: `line`
    // then holds its message line. Failures are reported here (an error for a
    // call that fails or a value that does not convert, a line for a poll that
    // ran out of time); what was written before stays in the record.
    bool LireSondeMonitor(bool coche, std::string& line);

    std::int32_t CptSondeMonitor = 0;  // ticks since the last poll
    std::string DernierHorodatage;     // item 6 of the last poll that went through

private:
    struct Abandon {};  // the object was let go while a call waited
    struct HorsDelai {
        std::int32_t index;
    };
    struct Disparu {
        std::string raison;
    };
    ValeurSM Item(std::int32_t index);
    bool Releve(std::string& line);

    HoteSondeMonitor& hote_;
    TDonneesSonde& donnees_;
    ViewPort& view_;
    const Clock& clock_;
    FournisseurSondeMonitor* fournisseur_ = nullptr;
    bool tenu_ = false;
    bool enCours_ = false;
    bool disparu_ = false;  // the object's absence was told: its return will be
    std::int64_t debutReleve_ = 0;
};

}  // namespace sondalis

// SPDX-License-Identifier: GPL-3.0-or-later
// The sonde families as a table: one row per family, holding everything the
// station needs to know about it — how its bit rate is set, how a session of
// it starts, its per-sample entry, its decoder, how its frames look on the
// oscilloscope and in the message list. The session picks its row once, at
// the session reset; the sample path then calls the row's block entry (one
// indirect call per block, none per sample). Nothing outside this table asks
// which family is selected.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/Options.h"
#include "decode/M2K2_Util.h"
#include "demod/DemodM10.h"
#include "demod/DemodM10Sensible.h"
#include "demod/Session.h"
#include "families/FamilySink.h"
#include "families/Imet.h"
#include "families/ImetSensible.h"
#include "families/M12.h"
#include "families/M12Sensible.h"

namespace sondalis {

// What a row works on: the station's demodulators (exact and sensitive) and field decoder.
struct Recepteurs {
    Session& session;
    DemodM10& m10;
    DemodM10Sensible& m10s;
    M12Path& m12;
    M12Sensible& m12s;
    ImetPath& imet;
    ImetSensible& imets;
    FieldDecoder& decodeur;
    const Options& options;
};

struct LigneFamille {
    Famille famille;
    std::string_view nom;    // in message lines
    std::string_view titre;  // start of the window caption
    // The Bauds1 box sets this family's bit rate, and a change applies at once.
    bool bauds1 = false;
    // Samples per bit must fit the M10 tables (1 to 50): other rates are refused.
    bool limiteEchParBit = false;
    // Bit rate in bit/s from the options (baudsBoite: the value of the Bauds1 box).
    long double (*Bauds)(const Options& options, long double baudsBoite) = nullptr;
    // Session start at this many samples per bit (the other families' paths are reset too).
    void (*Demarrer)(Recepteurs& r, long double echParBit) = nullptr;
    // The per-sample entry, a block at a time: stops after a sample that
    // raised a stop request and returns the samples it took.
    std::int32_t (*Bloc)(Recepteurs& r, const std::int16_t* x, std::int32_t n) = nullptr;
    // The same two for the sensitive mode (DemodSensible); a row without them
    // runs its exact path in that mode too.
    void (*DemarrerSensible)(Recepteurs& r, long double echParBit) = nullptr;
    std::int32_t (*BlocSensible)(Recepteurs& r, const std::int16_t* x, std::int32_t n) = nullptr;
    // Field decoding of a frame whose check passed: the line's text.
    bool (*Decoder)(Recepteurs& r, const TTrame& slot, std::string& texte) = nullptr;
    // The bad-frame line shows the peak correlation and the frame in hex
    // (else the slot's bytes only).
    bool ligneErreurCorrelation = false;
    // The frame's measured bit rate is shown ("Bauds=... Moy=...").
    bool baudsMesures = false;
    // The oscilloscope trace is a decision level in sample units (else percent).
    bool traceEnEchantillons = false;
    // Frame length of the M10 demodulator, bytes after the length byte
    // (0: the LgTrame option), and the short frame's the length byte may announce.
    std::int32_t lgTrame = 0;
    std::int32_t lgTrameCourte = 0;
};

namespace familles {

inline long double BaudsM10(const Options&, long double baudsBoite) { return baudsBoite; }
inline long double BaudsM12(const Options& o, long double) { return o.BaudsM12; }
inline long double BaudsImet(const Options& o, long double) { return o.BaudsImet; }
inline long double BaudsM20(const Options& o, long double) { return o.BaudsM20; }

inline void DemarrerM10(Recepteurs& r, long double echParBit) { r.m10.PreparerTables(echParBit); }
inline void DemarrerM12(Recepteurs& r, long double echParBit) { r.m12.EchParBit = echParBit; }
inline void DemarrerImet(Recepteurs& r, long double echParBit) { r.imet.Demarrer(echParBit); }

inline std::int32_t BlocM10(Recepteurs& r, const std::int16_t* x, std::int32_t n) { return r.m10.Bloc(x, n); }
// The sensitive M10 path hears the M20 too: the M10 and M20 rows share it.
inline void DemarrerM10Sensible(Recepteurs& r, long double echParBit) { r.m10s.Demarrer(echParBit); }
inline std::int32_t BlocM10Sensible(Recepteurs& r, const std::int16_t* x, std::int32_t n) { return r.m10s.Bloc(x, n); }
inline std::int32_t BlocM12(Recepteurs& r, const std::int16_t* x, std::int32_t n) {
    // The capture mode replaces the decoder: it records, it decodes nothing.
    const bool capture = r.options.bEnrScope;
    for (std::int32_t i = 0; i < n; ++i) {
        if (capture)
            r.m12.M12Oscillo(x[i]);
        else
            r.m12.M12Echantillon(x[i]);
        if (r.session.ArretDemande) return i + 1;
    }
    return n;
}
inline std::int32_t BlocImet(Recepteurs& r, const std::int16_t* x, std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i) {
        r.imet.ImetEchantillon(x[i]);
        if (r.session.ArretDemande) return i + 1;
    }
    return n;
}
inline void DemarrerM12Sensible(Recepteurs& r, long double echParBit) {
    r.m12.EchParBit = echParBit;  // the capture mode stays the exact path's
    r.m12s.Demarrer(echParBit);
}
inline std::int32_t BlocM12Sensible(Recepteurs& r, const std::int16_t* x, std::int32_t n) {
    // The capture mode records and decodes nothing: the same in both modes.
    if (r.options.bEnrScope) return BlocM12(r, x, n);
    return r.m12s.Bloc(x, n);
}
inline void DemarrerImetSensible(Recepteurs& r, long double echParBit) { r.imets.Demarrer(echParBit); }
inline std::int32_t BlocImetSensible(Recepteurs& r, const std::int16_t* x, std::int32_t n) { return r.imets.Bloc(x, n); }

// An M20 frame: its length byte (usual or short frame) and its type byte.
inline bool TrameM20(const TTrame& s) {
    return (s.Octets[0] == kM20Longue || s.Octets[0] == kM20Courte) && s.Octets[1] == kM20Type;
}
// In the sensitive mode the M10 and M20 rows take either sonde's frames,
// each to its own decoder.
inline bool DecoderM10(Recepteurs& r, const TTrame& s, std::string& texte) {
    if (r.session.sensible && TrameM20(s)) return r.decodeur.m20.DecoderM20(s.Octets, texte);
    return r.decodeur.DecoderM10(s.Octets, texte);
}
inline bool DecoderM12(Recepteurs& r, const TTrame& s, std::string& texte) {
    return r.decodeur.DecoderM12(s.Octets, s.EchRef, texte);
}
inline bool DecoderM20(Recepteurs& r, const TTrame& s, std::string& texte) {
    if (r.session.sensible && !TrameM20(s)) return r.decodeur.DecoderM10(s.Octets, texte);
    return r.decodeur.m20.DecoderM20(s.Octets, texte);
}
// The iMet path decodes its packet as it checks it and leaves the line.
inline bool DecoderImet(Recepteurs& r, const TTrame&, std::string& texte) {
    texte = r.decodeur.ImetTexte;
    return true;
}

}  // namespace familles

inline constexpr std::array<LigneFamille, 4> TableFamilles{{
    {.famille = Famille::M10,
     .nom = "M10",
     .titre = "Sondalis(M2K2 M10) ",
     .bauds1 = true,
     .limiteEchParBit = true,
     .Bauds = familles::BaudsM10,
     .Demarrer = familles::DemarrerM10,
     .Bloc = familles::BlocM10,
     .DemarrerSensible = familles::DemarrerM10Sensible,
     .BlocSensible = familles::BlocM10Sensible,
     .Decoder = familles::DecoderM10,
     .ligneErreurCorrelation = true,
     .baudsMesures = true},
    {.famille = Famille::M12,
     .nom = "M12",
     .titre = "Sondalis(M12) ",
     .limiteEchParBit = true,
     .Bauds = familles::BaudsM12,
     .Demarrer = familles::DemarrerM12,
     .Bloc = familles::BlocM12,
     .DemarrerSensible = familles::DemarrerM12Sensible,
     .BlocSensible = familles::BlocM12Sensible,
     .Decoder = familles::DecoderM12,
     .traceEnEchantillons = true},
    {.famille = Famille::Imet,
     .nom = "Imet",
     .titre = "Sondalis(Imet) ",
     .Bauds = familles::BaudsImet,
     .Demarrer = familles::DemarrerImet,
     .Bloc = familles::BlocImet,
     .DemarrerSensible = familles::DemarrerImetSensible,
     .BlocSensible = familles::BlocImetSensible,
     .Decoder = familles::DecoderImet},
    // The M10's successor: the same line coding and check, its own rate and frame.
    {.famille = Famille::M20,
     .nom = "M20",
     .titre = "Sondalis(M20) ",
     .limiteEchParBit = true,
     .Bauds = familles::BaudsM20,
     .Demarrer = familles::DemarrerM10,
     .Bloc = familles::BlocM10,
     .DemarrerSensible = familles::DemarrerM10Sensible,
     .BlocSensible = familles::BlocM10Sensible,
     .Decoder = familles::DecoderM20,
     .ligneErreurCorrelation = true,
     .baudsMesures = true,
     .lgTrame = kM20Longue,
     .lgTrameCourte = kM20Courte},
}};

// Each row stands at its family's place.
static_assert([] {
    for (std::size_t i = 0; i < TableFamilles.size(); ++i)
        if (static_cast<std::size_t>(TableFamilles[i].famille) != i) return false;
    return true;
}());

// The row of a family.
inline const LigneFamille& LigneDe(Famille f) { return TableFamilles[static_cast<std::size_t>(f)]; }

// The family the options select: bImet, then bM12, then bM20; none is M10.
inline Famille FamilleChoisie(const Options& o) {
    return o.bImet ? Famille::Imet : o.bM12 ? Famille::M12 : o.bM20 ? Famille::M20 : Famille::M10;
}

}  // namespace sondalis

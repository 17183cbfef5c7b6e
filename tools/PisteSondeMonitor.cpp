// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/PisteSondeMonitor.h"

#include <charconv>
#include <cmath>
#include <fstream>

#include "decode/DonneesSonde.h"
#include "nmea/NmeaCodec.h"
#include "util/Format.h"

namespace sondalis::cli {

namespace {

// The value of a key of a flat JSON object, as text (strings without their quotes).
bool ChampJson(const std::string& ligne, const char* cle, std::string& valeur) {
    // The key is matched as "key": with no space before the colon. Spaces after the colon are
    // skipped, so {"lat": 48.5} yields 48.5.
    const std::string motif = std::string("\"") + cle + "\":";
    // The first occurrence of the pattern anywhere in the line is the one used.
    const std::size_t p = ligne.find(motif);
    if (p == std::string::npos) return false;
    std::size_t debut = p + motif.size();
    while (debut < ligne.size() && ligne[debut] == ' ') ++debut;
    // A quoted value runs up to the next double quote, and that quote must exist.
    if (debut < ligne.size() && ligne[debut] == '"') {
        const std::size_t fin = ligne.find('"', debut + 1);
        if (fin == std::string::npos) return false;
        valeur = ligne.substr(debut + 1, fin - debut - 1);
        return true;
    }
    // An unquoted value ends at the next comma or closing brace, or at the line's end. For
    // example, {"alt":1200} yields 1200.
    const std::size_t fin = ligne.find_first_of(",}", debut);
    valeur = ligne.substr(debut, fin == std::string::npos ? std::string::npos : fin - debut);
    return true;
}

template <typename T>
bool NombreJson(const std::string& ligne, const char* cle, T& x) {
    std::string v;
    if (!ChampJson(ligne, cle, v)) return false;
    // The whole text must convert, so 12abc is refused. The result tells only whether that
    // succeeded.
    const auto r = std::from_chars(v.data(), v.data() + v.size(), x);
    return r.ec == std::errc() && r.ptr == v.data() + v.size();
}

bool PointJson(const std::string& l, PointPiste& p) {
    // type and serial are optional; when absent they stay empty.
    ChampJson(l, "type", p.type);
    ChampJson(l, "serial", p.serie);
    // Position and time are needed; the rest is 0 when absent.
    if (!NombreJson(l, "hour", p.heure) || !NombreJson(l, "minute", p.minute) || !NombreJson(l, "second", p.seconde) ||
        !NombreJson(l, "lat", p.lat) || !NombreJson(l, "lon", p.lon))
        return false;
    // Failures of these optional fields are ignored, so an absent key leaves the point's default
    // of 0.
    NombreJson(l, "alt", p.alt);
    NombreJson(l, "speed", p.vitesse);
    NombreJson(l, "heading", p.cap);
    NombreJson(l, "climb", p.vmoc);
    NombreJson(l, "sats", p.sats);
    NombreJson(l, "battery", p.pile);
    NombreJson(l, "temp", p.temp);
    NombreJson(l, "humidity", p.humid);
    // from_chars can read nan or inf, so a position is also refused unless both coordinates are
    // finite.
    return std::isfinite(p.lat) && std::isfinite(p.lon);
}

// hhmmss of a sentence's time field (the second field).
std::string HeurePhrase(const std::string& s) {
    // Takes up to six characters after the first comma. For example, "$GPGGA,123519.00,…" gives
    // 123519, which is enough to pair a $GPRMC with its $GPGGA.
    const std::size_t v = s.find(',');
    return v == std::string::npos ? std::string() : s.substr(v + 1, 6);
}

}  // namespace

bool LirePiste(const std::string& fichier, std::vector<PointPiste>& points, std::string& raison) {
    std::ifstream in(fichier, std::ios::binary);
    if (!in) {
        raison = "impossible de lire " + fichier;
        return false;
    }
    // The caller's vector is emptied even when the file turns out to hold no fix.
    points.clear();
    // d, suivi and heureGga persist across lines, so each sentence is parsed on top of the state
    // left by earlier ones.
    TDonneesSonde d;
    SuiviGpgga suivi;
    std::string heureGga;
    int refusees = 0;
    for (std::string l; std::getline(in, l);) {
        while (!l.empty() && (l.back() == '\r' || l.back() == '\n' || l.back() == ' ')) l.pop_back();
        // rfind with position 0 tests only whether the line begins with the given text.
        if (l.rfind('{', 0) == 0) {
            PointPiste p;
            if (PointJson(l, p))
                points.push_back(p);
            else
                ++refusees;
        } else if (l.rfind("$GPGGA", 0) == 0) {
            if (!ParseGpgga(l, true, d, suivi)) {
                ++refusees;
                continue;
            }
            PointPiste p;
            p.type = "NMEA";
            p.heure = d.Heure;
            p.minute = d.Minute;
            p.seconde = d.Seconde;
            p.lat = static_cast<double>(d.Lat);
            p.lon = static_cast<double>(d.Lon);
            p.alt = d.Alti;
            p.vmoc = static_cast<double>(d.Vmoc);
            // Speed and course of the last $GPRMC until one of this time comes.
            p.vitesse = static_cast<double>(d.VitesseVent);
            p.cap = d.AngleVent;
            points.push_back(p);
            // Remembering the time lets only a $GPRMC of this very second update the point.
            heureGga = HeurePhrase(l);
        } else if (l.rfind("$GPRMC", 0) == 0) {
            if (!ParseGprmc(l, d)) {
                ++refusees;
                continue;
            }
            // A $GPRMC of another second, or one before any fix, only updates d, which the next
            // $GPGGA then uses.
            if (!points.empty() && HeurePhrase(l) == heureGga) {
                points.back().vitesse = static_cast<double>(d.VitesseVent);
                points.back().cap = d.AngleVent;
            }
        }
    }
    // Without any fix the call fails, and the reason adds the count of refused lines if there were
    // any.
    if (points.empty()) {
        raison = fichier + " : aucune position (lignes JSON de 'analyse --json' ou phrases $GPGGA attendues)";
        if (refusees) raison += Format(", %d ligne(s) refusee(s)", {refusees});
        return false;
    }
    // On success raison carries only the count of refused lines, and it is left untouched when
    // none were refused.
    if (refusees) raison = Format("%d ligne(s) refusee(s)", {refusees});
    return true;
}

ValeurSM ItemPiste(const PointPiste& p, const std::string& date, std::int32_t index) {
    switch (index) {
    case 0: return p.type;
    case 1: return p.lat;
    case 2: return p.lon;
    case 3: return p.alt;
    // Where the wind comes from is the opposite of where it carries the sonde.
    case 4: return std::fmod(p.cap + 180.0, 360.0);
    case 5: return p.vitesse;
    // With %2.2d each field gets at least two digits, so 9:5:3 is written as " 09:05:03" after the
    // date.
    case 6: return date + Format(" %2.2d:%2.2d:%2.2d", {p.heure, p.minute, p.seconde});
    case 7: return p.sats;
    case 8: return p.pile;
    case 9: return p.temp;
    case 10: return p.humid;
    case 11: return p.serie;
    case 12: return p.vmoc;
    // An index outside 0..12 gets an empty value rather than an error.
    default: return std::monostate{};
    }
}

}  // namespace sondalis::cli

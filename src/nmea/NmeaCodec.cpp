// SPDX-License-Identifier: GPL-3.0-or-later
#include "nmea/NmeaCodec.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <exception>
#include <stdexcept>

#include "util/Format.h"
#include "util/Rounding.h"
#include "util/UtilitairesGen.h"

namespace sondalis {

namespace {

bool EstChiffre(char c) { return c >= '0' && c <= '9'; }

int ValeurHexa(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Degrees and minutes of a non-negative angle: the degrees with the given
// pattern ("%2.2d" or "%03.3d"), then the minutes. Minutes that round to
// 60.000000 become a whole degree more.
std::string DegresMinutes(long double angle, std::string_view patternDegres) {
    auto degres = static_cast<std::int64_t>(angle);  // truncated toward zero
    std::string minutes = FormatMinutes((angle - static_cast<long double>(degres)) * 60);
    if (minutes.rfind("60", 0) == 0) {
        ++degres;
        minutes = "00.000000";
    }
    return Format(patternDegres, {degres}) + minutes;
}

// A value passed through its decimal text with 15 significant digits, as the
// position always was before it reached the record.
long double Via15Chiffres(long double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
    if (r.ec != std::errc()) return v;
    long double out = v;
    std::from_chars(buf, r.ptr, out);
    return out;
}

// "ddmm.mmmm" (two degree digits) or "dddmm.mmmm" (three) into degrees. The
// minutes' digits, point removed, are read as a fraction: degrees + 10 × 0.mmmmmm / 6.
bool LireAngle(const std::string& champ, std::size_t chiffresDegres, long double& angle) {
    if (champ.size() < chiffresDegres) return false;
    long double degres = 0;
    for (std::size_t i = 0; i < chiffresDegres; ++i) {
        if (!EstChiffre(champ[i])) return false;
        degres = degres * 10 + (champ[i] - '0');
    }
    // The third character after the degrees is the decimal point of the minutes;
    // it is dropped whatever it is, so "4530x25" reads like "4530.25".
    std::string reste = champ.substr(chiffresDegres);
    if (reste.size() >= 3) reste.erase(2, 1);
    long double fraction = 0;
    if (!reste.empty()) {
        for (char c : reste)
            if (!EstChiffre(c)) return false;
        if (!ParseFloat("0." + reste, fraction)) return false;
    }
    angle = degres + 10 * fraction / 6;
    return true;
}

// "hhmmss" or "hhmmss.ss": a ":" goes after the fourth and then after the second
// character and the text is cut to "hh:mm:ss", a valid time of day.
bool LireHeure(std::string champ, int& h, int& m, int& s) {
    champ.insert(std::min<std::size_t>(4, champ.size()), ":");
    champ.insert(std::min<std::size_t>(2, champ.size()), ":");
    if (champ.size() > 8) champ.resize(8);
    if (champ.size() != 8 || champ[2] != ':' || champ[5] != ':') return false;
    for (std::size_t i : {0, 1, 3, 4, 6, 7})
        if (!EstChiffre(champ[i])) return false;
    h = (champ[0] - '0') * 10 + (champ[1] - '0');
    m = (champ[3] - '0') * 10 + (champ[4] - '0');
    s = (champ[6] - '0') * 10 + (champ[7] - '0');
    return h < 24 && m < 60 && s < 60;
}

// A decimal number that rounds (halves to even) into a 32-bit integer.
bool LireEntierArrondi(const std::string& champ, std::int32_t& valeur) {
    long double v = 0;
    if (!ParseFloat(champ, v)) return false;
    const long double r = std::nearbyintl(v);
    if (r < INT32_MIN || r > INT32_MAX) return false;
    valeur = Round32(v);
    return true;
}

// The first n comma-separated fields of a sentence; missing ones are empty.
template <std::size_t N>
std::array<std::string, N> Champs(std::string sentence) {
    std::array<std::string, N> champs;
    for (std::string& c : champs) NextToken(sentence, ",", c);
    return champs;
}

}  // namespace

unsigned char NmeaChecksum(std::string_view body) {
    unsigned char x = 0;
    for (char c : body) x ^= static_cast<unsigned char>(c);
    return x;
}

std::string FormatMinutes(long double minutes) {
    std::string texte = Format("%02.6f", {minutes});
    const std::size_t point = texte.find('.');
    if (point == std::string::npos) return texte;
    if (point < 2) texte.insert(0, 2 - point, '0');
    return texte;
}

std::string BuildGpgga(const TDonneesSonde& d) {
    const long double lat = d.Lat;
    const long double lon = d.LonSignee();
    if (!std::isfinite(lat) || !std::isfinite(lon) || std::fabs(lat) > 90 || std::fabs(lon) > 180)
        throw std::invalid_argument("Position hors limites, pas de phrase GPGGA : Lat=" + FormatFixed(lat, 6) +
                                    " Lon=" + FormatFixed(lon, 6));
    const std::string body =
        Format("GPGGA,%2.2d%2.2d%2.2d.00,%s,%s,%s,%s,1,%2.2d,%s,%d,M,,,,0",
               {d.Heure % 24, d.Minute, d.Seconde, DegresMinutes(std::fabs(lat), "%2.2d"), lat < 0 ? "S" : "N",
                DegresMinutes(std::fabs(lon), "%03.3d"), lon < 0 ? "W" : "E", d.Sats, "0.1", d.Alti});
    // The body's length is counted in one byte.
    if (body.size() > 255) throw std::length_error("Phrase GPGGA trop longue");
    return "$" + body + "*" + Format("%2.2x", {NmeaChecksum(body)});
}

bool NmeaChecksumOk(std::string_view s) {
    const std::size_t dollar = s.find('$');
    // Two sentences run together.
    if (dollar != std::string_view::npos && s.substr(dollar + 1, 100).find('$') != std::string_view::npos) return false;
    const std::size_t etoile = s.find('*');
    if (etoile == std::string_view::npos) return true;
    const std::size_t debut = dollar == std::string_view::npos ? 0 : dollar + 1;
    const unsigned char x = debut < etoile ? NmeaChecksum(s.substr(debut, etoile - debut)) : 0;
    // Fewer than two characters after "*" cannot be a checksum.
    if (s.size() < etoile + 3) return false;
    const int fort = ValeurHexa(s[etoile + 1]), faible = ValeurHexa(s[etoile + 2]);
    if (fort < 0 || faible < 0) return false;
    return fort * 16 + faible == x;
}

bool ParseGpgga(std::string s, bool computeVerticalSpeed, TDonneesSonde& d, SuiviGpgga& suivi) {
    try {
        if (s.rfind("$GPGGA", 0) != 0 || !NmeaChecksumOk(s)) return false;
        d.TypeSonde = "1111";
        d.Sats = 0;
        d.Pile = 0;
        d.Tup = 0;
        // 1 $GPGGA, 2 UTC time, 3 latitude, 4 N/S, 5 longitude, 6 E/W, 7 fix quality,
        // 8 satellites, 9 horizontal dilution, 10 altitude
        const auto champs = Champs<10>(std::move(s));

        std::int32_t alti = 0;
        if (!LireEntierArrondi(champs[9], alti)) return false;
        d.Alti = alti;

        int h = 0, m = 0, sec = 0;
        if (!LireHeure(champs[1], h, m, sec)) return false;
        // The hour, minute and second are taken from the text itself: going back
        // through the fraction of a day can lose a second to truncation.
        const double t = (h * 3600 + m * 60 + sec) / 86400.0;
        d.Heure = static_cast<std::uint16_t>(h);
        d.Minute = static_cast<std::uint16_t>(m);
        d.Seconde = static_cast<std::uint16_t>(sec);

        if (computeVerticalSpeed) {
            const double dt = t - suivi.PrevFixTime;
            if (suivi.PrevFixTime == 0)
                d.Vmoc = 0;
            else if (dt != 0)
                d.Vmoc = (d.Alti - suivi.PrevFixAltitude) * 0.1L / (86400 * static_cast<long double>(dt)) +
                         d.Vmoc * 0.9L;
            suivi.PrevFixAltitude = d.Alti;
            suivi.PrevFixTime = t;
        }

        long double lat = 0, lon = 0;
        if (!LireAngle(champs[2], 2, lat)) return false;
        if (champs[3] == "S") lat = -lat;
        if (!LireAngle(champs[4], 3, lon)) return false;
        if (champs[5] == "W") lon = -lon;
        d.Lat = Via15Chiffres(lat);
        d.Lon = Via15Chiffres(lon);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool ParseGprmc(std::string s, TDonneesSonde& d) {
    try {
        if (s.rfind("$GPRMC", 0) != 0 || !NmeaChecksumOk(s)) return false;
        // 1 $GPRMC, 2 time, 3 status, 4 latitude, 5 N/S, 6 longitude, 7 E/W,
        // 8 speed over ground (knots), 9 course over ground (degrees)
        const auto champs = Champs<9>(std::move(s));
        long double noeuds = 0;
        if (!ParseFloat(champs[7], noeuds)) return false;
        d.VitesseVent = noeuds * 0.514L;
        std::int32_t cap = 0;
        if (!LireEntierArrondi(champs[8], cap)) return false;
        d.AngleVent = cap;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool ParseExtda(std::string s, std::vector<std::string>& values, const std::string& rsTxt) {
    try {
        if (s.rfind("$EXTDA", 0) != 0) return false;
        values.clear();
        std::string champ;
        NextToken(s, ",", champ);
        while (!s.empty()) {
            NextToken(s, ",", champ);
            if (champ.empty() || champ.find('*') != std::string::npos) break;
            values.push_back(champ);
        }
        CreateTextFile(rsTxt);
        std::string texte;
        for (const std::string& v : values) texte += v + "\r\n";
        AppendLine(texte, rsTxt);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace sondalis

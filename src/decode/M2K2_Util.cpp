// SPDX-License-Identifier: GPL-3.0-or-later
#include "decode/M2K2_Util.h"

#include <cmath>
#include <numbers>

#include "util/Format.h"
#include "util/Rounding.h"
#include "util/UtilitairesGen.h"

namespace sondalis {

namespace {

constexpr char kHexa[] = "0123456789ABCDEF";

void AjouterHexa(std::string& texte, std::uint8_t octet) {
    texte.push_back(kHexa[octet >> 4]);
    texte.push_back(kHexa[octet & 15]);
}

// "(" + the field's bytes in frame order, two hexadecimal digits each, + ")".
std::string HexaChamp(const OctetsTrame& octets, std::size_t debut, std::int32_t n) {
    std::string texte = "(";
    for (std::int32_t i = 0; i < n; ++i) AjouterHexa(texte, octets[debut + static_cast<std::size_t>(i)]);
    texte += ")";
    return texte;
}

// The raw value of a field of n bytes, the first in tampon[0]: one byte
// unsigned, two bytes signed, three bytes unsigned, four (and the first four
// of five) signed.
std::int32_t Brut(const std::array<std::uint8_t, 5>& tampon, std::int32_t n) {
    const std::uint32_t mot = tampon[0] | (std::uint32_t{tampon[1]} << 8) | (std::uint32_t{tampon[2]} << 16) |
                              (std::uint32_t{tampon[3]} << 24);
    switch (n) {
        case 1: return tampon[0];
        case 2: return static_cast<std::int16_t>(mot & 0xFFFF);
        case 3: return static_cast<std::int32_t>(mot & 0xFFFFFF);
        case 4:
        case 5: return static_cast<std::int32_t>(mot);
        default: return 0;
    }
}

// Rows at positions 0..49 read the GPS block, which an M10G frame carries in the M12 layout.
bool DansBlocGps(const ChampM10& champ) { return champ.octets > 0 && champ.position <= 49; }

// Every row of the M12 table lies inside the frame when its positions count from base.
bool BlocM12DansTrame(std::int64_t base) {
    for (const ChampM12& champ : TableChampsM12) {
        const std::int64_t debut = base + champ.position;
        if (debut < 0 || debut + champ.octets > static_cast<std::int64_t>(OctetsTrame{}.size())) return false;
    }
    return true;
}

// Big-endian value of an M12 field: one byte unsigned, two or four bytes signed.
std::int32_t BrutM12(const OctetsTrame& octets, std::size_t debut, std::int32_t n) {
    std::uint32_t mot = 0;
    for (std::int32_t i = 0; i < n; ++i) mot = (mot << 8) | octets[debut + static_cast<std::size_t>(i)];
    if (n == 2) return static_cast<std::int16_t>(mot);
    return static_cast<std::int32_t>(mot);
}

}  // namespace

bool FieldDecoder::DecoderM10(const OctetsTrame& octets, std::string& texte) {
    FinAttenteScan = false;
    Echelle = 0;
    Mesures = 0;
    texte.clear();
    if (!ChampsM10(octets)) return false;
    if (options_.HiddenMode()) texte = Format(" %2.2x", {octets[1]});
    // ListAff names the slots of the line, in its order; anything but a slot
    // number (a word, a negative number, a number past the table) is passed over.
    std::string liste = options_.ListAff;
    std::string jeton;
    for (;;) {
        NextToken(liste, " ", jeton);
        if (jeton.empty()) break;
        std::int64_t n = 0;
        if (!ParseInteger(jeton, n) || n < 0 || n >= kNbChampsM10) continue;
        const std::string& champ = TextesChamps[static_cast<std::size_t>(n)];
        if (!champ.empty()) texte += " " + champ;
    }
    return true;
}

bool FieldDecoder::DecoderM12(const OctetsTrame& octets, std::int32_t echRef, std::string& texte) {
    Echelle = 0;
    Mesures = 0;
    texte.clear();
    // Positions count from four bytes before the frame's start byte.
    const std::int64_t base = std::int64_t{echRef} - 4;
    if (!BlocM12DansTrame(base)) return false;
    ChampsM12(octets, static_cast<std::int32_t>(base));
    for (int i = 0; i < kNbChampsM12; ++i)
        if (!TextesChamps[static_cast<std::size_t>(i)].empty()) texte += " " + TextesChamps[static_cast<std::size_t>(i)];
    return true;
}

bool FieldDecoder::ChampsM10(const OctetsTrame& octets) {
    bool blocGps = false;
    switch (octets[1]) {
        case 0x8F:
            donnees_.TypeSonde = "M2k2";
            if (octets[2] != 0x20) return false;
            break;
        case 0x9F:
            donnees_.TypeSonde = "M10";
            if (octets[2] != 0x20) return false;
            break;
        case 0xAF:
            // The GPS block comes in the M12 layout, two bytes before the M12 base;
            // its texts move to the slots of the M10 rows of the same meaning.
            ChampsM12(octets, -2);
            donnees_.TypeSonde = "M10G";
            for (int i = 0; i < kNbChampsM12; ++i)
                TextesChamps[static_cast<std::size_t>(RenvoiM10G[static_cast<std::size_t>(i)])] =
                    TextesChamps[static_cast<std::size_t>(i)];
            blocGps = true;
            break;
        default: return false;
    }

    // A row's bytes land here, little-endian whatever their order in the frame.
    std::array<std::uint8_t, 5> tampon{};
    VitesseM10 vitesse;
    bool resultat = false;
    for (int ligne = 0; ligne < kNbChampsM10; ++ligne) {
        const ChampM10& champ = TableChampsM10[static_cast<std::size_t>(ligne)];
        const bool saute = (champ.cache && !options_.HiddenMode()) || (blocGps && DansBlocGps(champ));
        if (!saute) {
            const std::size_t debut = champ.octets > 0 ? static_cast<std::size_t>(champ.position) : 0;
            for (std::int32_t i = 0; i < champ.octets; ++i) {
                const std::int32_t j = champ.ordre == Ordre::LE ? i : champ.octets - 1 - i;
                tampon[static_cast<std::size_t>(j)] = octets[debut + static_cast<std::size_t>(i)];
            }
            std::string texte = ConvertirM10(champ, Brut(tampon, champ.octets), tampon, octets, vitesse);
            if (options_.AffHexa) texte += HexaChamp(octets, debut, champ.octets);
            TextesChamps[static_cast<std::size_t>(ligne)] = std::move(texte);
        }
        resultat = true;
        donnees_.Nouveau = 1;
        session_.CptBuffers = 0;
    }
    return resultat;
}

std::string FieldDecoder::ConvertirM10(const ChampM10& champ, std::int32_t brut,
                                       const std::array<std::uint8_t, 5>& tampon, const OctetsTrame& octets,
                                       VitesseM10& vitesse) {
    TDonneesSonde& d = donnees_;
    switch (champ.genre) {
        case 's': {
            long double x = brut * champ.echelle;
            switch (champ.position) {
                case 1:
                    // The frame's own byte says nothing here: show the receiver's
                    // frequency, and let scanning move on at the next buffer.
                    x = FreqTrame;
                    FinAttenteScan = true;
                    break;
                case 14: d.Lat = x; break;
                case 30: d.Sats = Round32(x); break;
                case 22:
                    x -= options_.CorAltitude;
                    d.Alti = Round32(x);
                    break;
                case 98: x = brut & 0x7F; break;
                default: break;
            }
            std::string texte = Format(champ.format, {x});
            if (champ.position == 62) Echelle = static_cast<std::uint8_t>(brut);
            return texte;
        }
        case 'H':
            d.Humid = CalculHumid(brut);
            Mesures |= MesureHumid;
            return Format(champ.format, {d.Humid});
        case 'T':
            d.Temp = CalculTemp(static_cast<std::uint16_t>(brut & 0x0FFF), Echelle);
            Mesures |= MesureTemp;
            return Format(champ.format, {d.Temp});
        case 'm': {
            const long double x = static_cast<std::uint16_t>(brut) * 423 / 4096.0L - 278.0L;
            d.Tup = Round32(x);
            return Format(champ.format, {x});
        }
        case 'p': {
            // A zero high byte means the low byte alone counts the battery voltage.
            const std::size_t debut = static_cast<std::size_t>(champ.position);
            if (octets[debut + 1] == 0)
                d.Pile = octets[debut] * 0.06360357045288552L;
            else
                d.Pile = brut * 0.00662L;
            Mesures |= MesurePile;
            return Format(champ.format, {d.Pile});
        }
        case 'o': {
            // The count measures the longitude westward from 0 as a fraction of a turn.
            const std::uint32_t u = static_cast<std::uint32_t>(brut);
            long double x = (1.0L - u * champ.echelle) * 360.0L;
            if (x > 180.0L) {
                d.EstOuest = "E";
                x = 360.0L - x;
            } else {
                d.EstOuest = "W";
            }
            d.Lon = x;
            return Format(champ.format, {d.EstOuest.view(), x});
        }
        case 'h':
            CalculHeure(d, brut, options_.bHeureGPS_PC, options_.OffsetHeure, clock_);
            return Format(champ.format, {d.Jour, d.Heure, d.Minute, d.Seconde});
        case 'n':
            d.NumSer.clear();
            for (std::int32_t i = 0; i < champ.octets; ++i) {
                std::string hexa;
                AjouterHexa(hexa, tampon[static_cast<std::size_t>(i)]);
                d.NumSer.append(hexa);
            }
            return std::string(champ.format) + d.NumSer.str();
        case 't': {
            // Offset of the humidity sensor's temperature from its count of 893.
            long double x = 0;
            if (brut > 893)
                x = (893 - brut) * 0.021905805L;
            else if (brut < 893)
                x = (893 - brut) * 0.044821092L;
            return Format(champ.format, {x});
        }
        case 'v':
            switch (champ.position) {
                case 26: vitesse.echelle = brut == 0 ? 0.005L : 0.02L; return {};
                case 4: vitesse.est = brut; return {};
                case 6: vitesse.nord = brut; return {};
                case 8: {
                    const long double nord = vitesse.nord * vitesse.echelle;
                    const long double est = vitesse.est * vitesse.echelle;
                    d.VitesseVent = std::sqrt(est * est + nord * nord);
                    d.AngleVent = Round32(CalculCap(nord, est));
                    d.Vmoc = brut * vitesse.echelle;
                    return Format(champ.format, {d.VitesseVent, d.AngleVent, d.Vmoc});
                }
                default: return {};
            }
        case 'd':
            CalculDewPoint(d);
            return Format(champ.format, {d.DewPoint});
        case 'e': return Format(champ.format, {d.Esat});
        default: return "erreur";
    }
}

bool FieldDecoder::ChampsM12(const OctetsTrame& octets, std::int32_t base) {
    if (!BlocM12DansTrame(base)) return false;
    TDonneesSonde& d = donnees_;
    d.TypeSonde = "M12";
    long double est = 0;  // m/s, kept from row 4 for row 5
    for (int ligne = 0; ligne < kNbChampsM12; ++ligne) {
        const ChampM12& champ = TableChampsM12[static_cast<std::size_t>(ligne)];
        const std::size_t debut = static_cast<std::size_t>(std::int64_t{base} + champ.position);
        const std::int32_t brut = BrutM12(octets, debut, champ.octets);
        std::string texte;
        switch (champ.conversion) {
            case ConversionM12::Sats:
                d.Sats = brut;
                texte = Format(champ.format, {d.Sats});
                break;
            case ConversionM12::Lat:
                d.Lat = brut / 1000000.0L;
                texte = Format(champ.format, {d.Lat});
                break;
            case ConversionM12::Lon:
                d.Lon = brut / 1000000.0L;
                texte = Format(champ.format, {d.Lon});
                break;
            case ConversionM12::Alti:
                d.Alti = Round32(brut / 100.0L);
                texte = Format(champ.format, {d.Alti});
                break;
            case ConversionM12::VEst:
                est = brut / 100.0L;
                texte = Format(champ.format, {est});
                break;
            case ConversionM12::VNord: {
                const long double nord = brut / 100.0L;
                d.VitesseVent = std::sqrt(est * est + nord * nord);
                d.AngleVent = Round32(CalculCap(nord, est));
                texte = Format(champ.format, {nord});
                break;
            }
            case ConversionM12::Vmoc:
                d.Vmoc = brut / 100.0L;
                texte = Format(champ.format, {d.Vmoc});
                break;
            case ConversionM12::Heure:
                // A time of 0 or less comes before the receiver's first fix.
                if (brut > 0) {
                    CalculHeure(d, brut, options_.bHeureGPS_PC, options_.OffsetHeure, clock_);
                    texte = Format(champ.format, {d.Heure, d.Minute, d.Seconde});
                }
                break;
            case ConversionM12::Aucune: texte = "erreur " + std::to_string(ligne); break;
        }
        if (options_.AffHexa) texte += HexaChamp(octets, debut, champ.octets);
        TextesChamps[static_cast<std::size_t>(ligne)] = std::move(texte);
        d.Nouveau = 1;
        session_.CptBuffers = 0;
    }
    return true;
}

std::int32_t CalculHumid(std::int32_t count) {
    const std::int32_t h = Round32((static_cast<long double>(count) - 556544) / 1374.0L);
    return h < 0 ? 0 : h;
}

long double CalculTemp(std::uint16_t value, std::uint8_t range) {
    switch (range) {
        case 0: return 52.3L - value * 0.0233L;
        case 1: return 25.0L - value * 0.023L;
        default: return -22.0L - value * 0.023L;  // 2, and any code above it
    }
}

void CalculDewPoint(TDonneesSonde& d) {
    d.Esat = 6.112L * std::exp(17.67L * d.Temp / (d.Temp + 243.5L));
    const long double e = d.Humid / 100.0L * d.Esat;
    // No vapour at all: a very large negative logarithm stands in for ln 0.
    const long double l = e > 0 ? std::log(e / 6.112L) : -10000.0L;
    d.DewPoint = 243.5L * l / (17.67L - l);
}

void CalculHeure(TDonneesSonde& d, std::int32_t ms, bool heureGps, std::int32_t offsetHeure, const Clock& clock) {
    std::int64_t heure = 0;
    if (heureGps) {
        if (ms < 0) return;
        const std::int32_t s = ms / 1000;
        const std::int32_t jour = s / 86400;
        const std::int32_t r = s - 86400 * jour;
        const std::int32_t h = r / 3600;
        const std::int32_t minute = (r - 3600 * h) / 60;
        d.Jour = static_cast<std::uint16_t>(jour);
        d.Minute = static_cast<std::uint16_t>(minute);
        d.Seconde = static_cast<std::uint16_t>(r - 3600 * h - 60 * minute);
        heure = h;
    } else {
        const LocalTime t = clock.Now();
        d.Minute = static_cast<std::uint16_t>(t.minute);
        d.Seconde = static_cast<std::uint16_t>(t.second);
        heure = t.hour;
    }
    // The offset moves the hour of day round the clock; the day number stays.
    heure = (heure + offsetHeure) % 24;
    if (heure < 0) heure += 24;
    d.Heure = static_cast<std::uint16_t>(heure);
}

long double CalculCap(long double north, long double east) {
    if (north == 0) {
        if (east > 0) return 90;
        if (east < 0) return 270;
        return 0;
    }
    const long double a = std::atan(east / north) * 180 / std::numbers::pi_v<long double>;
    if (north < 0) return a + 180;
    return east < 0 ? a + 360 : a;
}

}  // namespace sondalis

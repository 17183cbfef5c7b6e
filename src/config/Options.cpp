// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/Options.h"

#include <SimpleIni.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <tuple>
#include <variant>

#include "util/Format.h"
#include "util/UtilitairesGen.h"

namespace sondalis {

namespace {

// An integer setting the station keeps as a real number (seconds between site emissions).
struct IntegerAsReal {
    double Options::* member;
};

using Member = std::variant<std::string Options::*, std::int32_t Options::*, bool Options::*,
                            long double Options::*, IntegerAsReal>;

struct KeyDef {
    const char* key;
    Member member;
};

// Every key, in the order the loader reads them.
const KeyDef kKeys[] = {
    {"FichierWav", &Options::FichierWav},
    {"FichTrameDest", &Options::FichTrameDest},
    {"ListAff", &Options::ListAff},
    {"BaudsM12", &Options::BaudsM12},
    {"BaudsImet", &Options::BaudsImet},
    {"BaudsM20", &Options::BaudsM20},
    {"Bauds", &Options::Bauds},
    {"CorAltitude", &Options::CorAltitude},
    {"ComPort", &Options::ComPort},
    {"bCRC", &Options::bCRC},
    {"AffHexa", &Options::AffHexa},
    {"AffTramErr", &Options::AffTramErr},
    {"AffAutomScope", &Options::AffAutomScope},
    {"EnregistrementTrameHex", &Options::EnregistrementTrameHex},
    {"EnregistrementTrameHexT", &Options::EnregistrementTrameHexT},
    {"AltitudeBlocageEmSite", &Options::AltitudeBlocageEmSite},
    {"TimeOutForcageGPGGA", &Options::TimeOutForcageGPGGA},
    {"EmissionNmeaCom", &Options::EmissionNmeaCom},
    {"EnregistrementNmea", &Options::EnregistrementNmea},
    {"AffDetail", &Options::AffDetail},
    {"Scanning", &Options::Scanning},
    {"bAlter", &Options::bAlter},
    {"AffReduit", &Options::AffReduit},
    {"AffCourbes", &Options::AffCourbes},
    {"bEXTDA", &Options::bEXTDA},
    {"bM12", &Options::bM12},
    {"bImet", &Options::bImet},
    {"bM20", &Options::bM20},
    {"bInvImet", &Options::bInvImet},
    {"bInvM12", &Options::bInvM12},
    {"bHeureGPS_PC", &Options::bHeureGPS_PC},
    {"OffsetHeure", &Options::OffsetHeure},
    {"FormatEXTDA", &Options::FormatEXTDA},
    {"Height", &Options::Height},
    {"Width", &Options::Width},
    {"Top", &Options::Top},
    {"Left", &Options::Left},
    {"OpenHttp", &Options::OpenHttp},
    {"AideGuide", &Options::AideGuide},
    {"ListeMax", &Options::ListeMax},
    {"LgTrame", &Options::LgTrame},
    {"NomFichierMsgSite", &Options::NomFichierMsgSite},
    {"NomFichierListMsg", &Options::NomFichierListMsg},
    {"NomFichierLog", &Options::NomFichierLog},
    {"Commentaire", &Options::Commentaire},
    {"Icone", &Options::Icone},
    {"TempoScan", &Options::TempoScan},
    {"Freq", &Options::Freq},
    {"SelectEntreeSon", &Options::SelectEntreeSon},
    {"SeuilTrig", &Options::SeuilTrig},
    {"bEnrScope", &Options::bEnrScope},
    {"AffEmissionSite", &Options::AffEmissionSite},
    {"TpEmissionSite", IntegerAsReal{&Options::TpEmissionSite}},
    {"CptMarkers", &Options::CptMarkers},
    {"CptFichierMarkers", &Options::CptFichierMarkers},
    {"HostName", &Options::HostName},
    {"FtpPassif", &Options::FtpPassif},
    {"UserName", &Options::UserName},
    {"PassWord", &Options::PassWord},
    {"HostFileName", &Options::HostFileName},
    {"HostFileName_Secret", &Options::HostFileName_Secret},
    {"HostFileNameMarkers", &Options::HostFileNameMarkers},
    {"HostFileNameMarkers_Secret", &Options::HostFileNameMarkers_Secret},
    {"HostFileNameComment", &Options::HostFileNameComment},
    {"FichierLectureRsTxt", &Options::FichierLectureRsTxt},
    {"EcrasementMarkerMn", &Options::EcrasementMarkerMn},
    {"FtpTls", &Options::FtpTls},
    {"FtpEmpreinteCle", &Options::FtpEmpreinteCle},
    {"DemodSensible", &Options::DemodSensible},
    {"bCheckImet", &Options::bCheckImet},
};

// Integer as the configuration writes it: decimal, or hexadecimal after "0x".
// The utilities' own "$" prefix is not a configuration notation: "$10" does not convert.
bool ConvertInteger(std::string text, std::int32_t& out) {
    if (text.find('$') != std::string::npos) return false;
    const bool hexa = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (hexa) text = "$" + text.substr(2);
    std::int64_t v = 0;
    if (!ParseInteger(text, v)) return false;
    // Hexadecimal values fill the 32 bits as they stand ("0xFFFFFFFF" is -1).
    if (hexa && v >= 0 && v <= 0xFFFFFFFFLL) {
        out = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
        return true;
    }
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) return false;
    out = static_cast<std::int32_t>(v);
    return true;
}

bool ConvertFloat(std::string_view text, long double& out) { return ParseFloat(text, out); }

std::string FloatText(long double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15Lg", v);
    return buf;
}

std::string ValueText(const Options& o, const Member& m) {
    return std::visit(
        [&](auto ptr) -> std::string {
            if constexpr (std::is_same_v<decltype(ptr), IntegerAsReal>) {
                return FloatText(o.*(ptr.member));
            } else {
                using T = std::remove_cvref_t<decltype(o.*ptr)>;
                if constexpr (std::is_same_v<T, std::string>)
                    return o.*ptr;
                else if constexpr (std::is_same_v<T, bool>)
                    return (o.*ptr) ? "1" : "0";
                else if constexpr (std::is_same_v<T, std::int32_t>)
                    return std::to_string(o.*ptr);
                else
                    return FloatText(static_cast<long double>(o.*ptr));
            }
        },
        m);
}

void ReadValue(Options& o, const Member& m, const char* raw) {
    std::visit(
        [&](auto ptr) {
            if constexpr (std::is_same_v<decltype(ptr), IntegerAsReal>) {
                std::int32_t v = 0;
                if (ConvertInteger(raw, v)) o.*(ptr.member) = v;
            } else {
                using T = std::remove_cvref_t<decltype(o.*ptr)>;
                if constexpr (std::is_same_v<T, std::string>) {
                    o.*ptr = raw;
                } else if constexpr (std::is_same_v<T, bool>) {
                    std::int32_t v = 0;
                    if (ConvertInteger(raw, v)) o.*ptr = v != 0;
                } else if constexpr (std::is_same_v<T, std::int32_t>) {
                    std::int32_t v = 0;
                    if (ConvertInteger(raw, v)) o.*ptr = v;
                } else {
                    long double v = 0;
                    if (ConvertFloat(raw, v)) o.*ptr = static_cast<T>(v);
                }
            }
        },
        m);
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

}  // namespace

bool EchParBitValide(long double echParBit) { return std::isfinite(echParBit) && echParBit >= 1.0L && echParBit <= 50.0L; }

namespace {

// The keys of an .ina file already parsed. The "A" flavour of the parser
// compares keys and sections without regard to case; a key given twice keeps
// its last value.
Options OptionsDepuisIni(const CSimpleIniA& ini, std::vector<std::string>& warnings) {
    Options o;
    for (const KeyDef& k : kKeys) {
        const char* raw = ini.GetValue("Option", k.key, nullptr);
        if (raw) ReadValue(o, k.member, raw);
    }

    // Values the station cannot hold are refused here, before anything sizes a table with them.
    const Options defaults;
    long double bauds = 0;
    if (!ConvertFloat(o.Bauds, bauds) || !EchParBitValide(44100.0L / bauds)) {
        warnings.push_back(Format("Option Bauds=%s refusee (882 a 44100 bit/s) : %s retenu", {o.Bauds, defaults.Bauds}));
        o.Bauds = defaults.Bauds;
    }
    // The family bit rates set the samples per bit of a whole session.
    for (auto [cle, valeur, defaut] : {std::tuple{"BaudsM12", &o.BaudsM12, defaults.BaudsM12},
                                       std::tuple{"BaudsImet", &o.BaudsImet, defaults.BaudsImet},
                                       std::tuple{"BaudsM20", &o.BaudsM20, defaults.BaudsM20}}) {
        if (!EchParBitValide(44100.0L / *valeur)) {
            warnings.push_back(Format("Option %s=%s refusee (882 a 44100 bit/s) : %s retenu",
                                      {cle, FloatText(*valeur), FloatText(defaut)}));
            *valeur = defaut;
        }
    }
    if (o.LgTrame < 0 || o.LgTrame > kLgTrameMax) {
        warnings.push_back(Format("Option LgTrame=%d refusee (0 a %d) : %d retenu", {o.LgTrame, kLgTrameMax, defaults.LgTrame}));
        o.LgTrame = defaults.LgTrame;
    }
    return o;
}

}  // namespace

Options ReadOptions(const std::string& fileName, std::vector<std::string>& warnings) {
    CSimpleIniA ini;
    ini.SetMultiKey(false);
    if (ini.LoadFile(fileName.c_str()) < 0) return Options{};  // missing or unreadable: defaults
    return OptionsDepuisIni(ini, warnings);
}

std::vector<OptionValue> ListOptions(const Options& o) {
    std::vector<OptionValue> out;
    for (const KeyDef& k : kKeys) out.push_back({k.key, ValueText(o, k.member)});
    return out;
}

std::vector<OptionValue> SavedOptions(const Options& o) {
    return {
        {"Version", kVersion},
        {"FichierWav", o.FichierWav},
        {"ComPort", o.ComPort},
        {"FichTrameDest", o.FichTrameDest},
        {"AffTramErr", o.AffTramErr ? "1" : "0"},
        {"AffAutomScope", o.AffAutomScope ? "1" : "0"},
        {"TimeOutForcageGPGGA", std::to_string(o.TimeOutForcageGPGGA)},
        {"EmissionNmeaCom", o.EmissionNmeaCom ? "1" : "0"},
        {"EnregistrementNmea", o.EnregistrementNmea ? "1" : "0"},
        {"AffDetail", o.AffDetail ? "1" : "0"},
        {"Scanning", o.Scanning ? "1" : "0"},
        {"AffReduit", o.AffReduit ? "1" : "0"},
        {"Height", std::to_string(o.Height)},
        {"Width", std::to_string(o.Width)},
        {"Top", std::to_string(o.Top)},
        {"Left", std::to_string(o.Left)},
        {"ListAff", o.ListAff},
        {"SelectEntreeSon", std::to_string(o.SelectEntreeSon)},
        {"Bauds", o.Bauds},
        {"CorAltitude", std::to_string(o.CorAltitude)},
        {"AffCourbes", o.AffCourbes ? "1" : "0"},
        {"DemodSensible", o.DemodSensible ? "1" : "0"},
    };
}

bool WriteSavedOptions(const std::string& fileName, const Options& o, std::string& error) {
    std::string content;
    {
        std::ifstream in(fileName, std::ios::binary);
        if (in) {
            std::ostringstream ss;
            ss << in.rdbuf();
            content = ss.str();
        }
    }
    // The loader stops at a NUL byte (a file cut short by a power loss often
    // ends in them): what follows was never read, and is not kept, so that the
    // keys read after the save are the ones saved.
    if (const std::size_t nul = content.find('\0'); nul != std::string::npos) content.resize(nul);
    std::string bom;
    if (content.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        bom = content.substr(0, 3);
        content.erase(0, 3);
    }
    // Keep the file's own line ending; a new file gets CR LF.
    std::string eol = "\r\n";
    std::size_t firstLf = content.find('\n');
    if (firstLf != std::string::npos && (firstLf == 0 || content[firstLf - 1] != '\r')) eol = "\n";

    // Each line with its own ending, as read. The loader ends a line at CR LF,
    // LF or a CR alone (a file from an old Mac editor, or a stray CR): so does
    // the writer, or a key after a lone CR would be taken for part of the
    // line before it and be overwritten with it.
    std::vector<std::string> lines;
    for (std::size_t pos = 0; pos < content.size();) {
        std::size_t nl = content.find_first_of("\r\n", pos);
        std::size_t end = content.size();
        if (nl != std::string::npos)
            end = content[nl] == '\r' && nl + 1 < content.size() && content[nl + 1] == '\n' ? nl + 2 : nl + 1;
        lines.push_back(content.substr(pos, end - pos));
        pos = end;
    }
    if (!lines.empty() && lines.back().back() != '\n' && lines.back().back() != '\r') lines.back() += eol;

    auto isSection = [](std::string_view line) {
        line = Trim(line);
        return line.size() >= 2 && line.front() == '[' && line.back() == ']';
    };
    auto sectionName = [](std::string_view line) {
        line = Trim(line);
        return Trim(line.substr(1, line.size() - 2));
    };
    // Every [Option] section: the loader merges sections of the same name.
    auto sectionsOption = [&] {
        std::vector<std::pair<std::size_t, std::size_t>> out;  // header line, end
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (!isSection(lines[i]) || !EqualsNoCase(sectionName(lines[i]), "Option")) continue;
            std::size_t end = i + 1;
            while (end < lines.size() && !isSection(lines[end])) ++end;
            out.emplace_back(i, end);
        }
        return out;
    };
    if (sectionsOption().empty()) lines.push_back("[Option]" + eol);

    const std::vector<OptionValue> sauvees = SavedOptions(o);
    for (const OptionValue& kv : sauvees) {
        std::string line = kv.key + "=" + kv.value + eol;
        bool found = false;
        const auto sections = sectionsOption();
        for (const auto& [begin, end] : sections) {
            for (std::size_t i = begin + 1; i < end; ++i) {
                std::string_view t = Trim(lines[i]);
                if (t.empty() || t.front() == ';' || t.front() == '#') continue;
                std::size_t eq = t.find('=');
                if (eq == std::string_view::npos || !EqualsNoCase(Trim(t.substr(0, eq)), kv.key)) continue;
                lines[i] = line;
                found = true;
            }
        }
        if (!found) {
            // After the last non-blank line of the first section.
            const auto [begin, end] = sections.front();
            std::size_t at = end;
            while (at > begin + 1 && Trim(lines[at - 1]).empty()) --at;
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), line);
        }
    }

    std::string texte = bom;
    for (const std::string& l : lines) texte += l;

    // The loader must read back what was saved. A damaged file can still fool
    // the line-by-line editing above (a lone "[" makes the parser take the next
    // line for a section name): then a whole [Option] section goes at the end,
    // whose keys the loader takes over any earlier ones. The comment line in
    // front of it is there for a dangling "[" to swallow.
    auto relit = [&](const std::string& t) {
        CSimpleIniA ini;
        ini.SetMultiKey(false);
        std::vector<std::string> ignore;
        if (ini.LoadData(t.data(), t.size()) < 0) return false;
        const std::vector<OptionValue> relues = SavedOptions(OptionsDepuisIni(ini, ignore));
        for (std::size_t i = 0; i < sauvees.size(); ++i)
            if (relues[i].value != sauvees[i].value) return false;
        return true;
    };
    if (!relit(texte)) {
        if (!texte.empty() && texte.back() != '\n' && texte.back() != '\r') texte += eol;
        texte += eol + "; Sondalis" + eol + "[Option]" + eol;
        for (const OptionValue& kv : sauvees) texte += kv.key + "=" + kv.value + eol;
        if (!relit(texte)) {
            error = "Impossible d'ecrire " + fileName + " (les options enregistrees ne se relisent pas)";
            return false;
        }
    }

    // The file is replaced whole or not at all (full or read-only disk): the
    // configuration on disk is the old one or the new one, never a part.
    std::string raison;
    if (!EcrireFichierAtomique(fileName, texte, raison)) {
        error = "Impossible d'ecrire " + fileName + " (" + raison + ")";
        return false;
    }
    return true;
}

std::string ConfigFileNameFor(const std::string& directory) {
    if (directory.empty() || directory.back() == '/') return directory + "Sondalis.ina";
    return directory + "/Sondalis.ina";
}

}  // namespace sondalis

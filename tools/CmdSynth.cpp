// SPDX-License-Identifier: GPL-3.0-or-later
// sondalis-cli synth: writes the receiver output of a simulated sonde as a WAV file.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/SimM10.h"
#include "sim/SimM20.h"
#include "sim/WavWriter.h"
#include "tools/Commands.h"
#include "tools/Synth.h"
#include "util/UtilitairesGen.h"

namespace sondalis::cli {

// Shortest text that reads back as the same double, since to_chars is given no precision. It is
// used for defaults in help texts: 4807.5 prints as "4807.5" and 1.0 as "1". Any long double
// digits beyond double precision are dropped by the cast.
std::string Nombre(long double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v));
    return std::string(buf, r.ptr);
}

// Single entry point for real values, so every option reader accepts the same number syntax as
// ParseFloat.
bool LireReel(std::string_view text, long double& v) { return ParseFloat(text, v); }

// Integer within lo..hi inclusive. It fails when ParseInteger fails or the value is out of range;
// in that case v may already have been overwritten.
bool LireEntier(std::string_view text, std::int64_t lo, std::int64_t hi, std::int64_t& v) {
    return ParseInteger(text, v) && v >= lo && v <= hi;
}

// Accepts either milliseconds of the GPS week (0..604799999) or D:HH:MM:SS with optional decimals.
// The day is 0..6, hours 0..23, minutes 0..59 and seconds below 60, rounded to the nearest ms.
// Example: "1:12:00:00" gives ((1*24+12)*60+0)*60000 + 0 = 129600000 ms.
bool LireTempsGps(std::string_view text, std::int64_t& ms) {
    if (text.find(':') == std::string_view::npos) return LireEntier(text, 0, 604799999, ms);
    std::int64_t parts[3] = {};
    // Reads three colon-ended fields, each with the bound for its position; the rest of the text
    // is the seconds. A text with fewer than three colons fails.
    for (int i = 0; i < 3; ++i) {
        const std::size_t p = text.find(':');
        if (p == std::string_view::npos || !LireEntier(text.substr(0, p), 0, i == 0 ? 6 : i == 1 ? 23 : 59, parts[i]))
            return false;
        text.remove_prefix(p + 1);
    }
    long double s = 0;
    if (!LireReel(text, s) || s < 0 || s >= 60) return false;
    ms = ((parts[0] * 24 + parts[1]) * 60 + parts[2]) * 60000 + static_cast<std::int64_t>(s * 1000 + 0.5L);
    // Needed because of rounding: "6:23:59:59.9996" rounds up to 604800000 ms, a full week, and is
    // refused here.
    return ms < 604800000;
}

// Builds an option reader that stores into dest only when the text parses and lies within lo..hi,
// so a bad value leaves the previous one. dest is captured by reference and must outlive the
// reader.
std::function<bool(std::string_view)> ReelDans(long double& dest, long double lo, long double hi) {
    return [&dest, lo, hi](std::string_view s) {
        long double v = 0;
        if (!LireReel(s, v) || v < lo || v > hi) return false;
        dest = v;
        return true;
    };
}

const char* const kAideEbN0 =
    "add white Gaussian noise given as energy per bit over noise density\n"
    "at the transmitter's bit rate instead of --snr: the whole-band SNR is\n"
    "Eb/N0 + 10*log10(bit rate / (rate/2)) (default: no noise)";

// Builds the --highpass option, which accepts 0..1000 Hz. hz is captured by reference, so the
// option list must not outlive it.
OptionSynth OptionPasseHaut(double& hz) {
    return {"--highpass", "HZ",
            "AC coupling of the sound input: a one-pole high-pass at HZ\n"
            "after everything else (default 0: none, the line DC-coupled)",
            [&hz](std::string_view s) {
                long double v = 0;
                if (!LireReel(s, v) || v < 0 || v > 1000) return false;
                hz = static_cast<double>(v);
                return true;
            }};
}

// Help text for --lowpass showing the family's default cutoff. The shapes it names are parsed by
// LirePasseBas.
std::string AidePasseBas(double defaut) {
    return "receiver low-pass cutoff, 2nd-order Butterworth\n(default " + Nombre(defaut) +
           " Hz; 0 = off), or a shape: butter2:HZ, butter4:HZ\n(4th-order Butterworth), rc:HZ (one pole), none\n"
           "(the ideal square signal)";
}

// Matches argv against the options and applies each value as it is read. A repeated option
// therefore overrides the earlier one. Returns 0 after printing help, and 2 with a message on an
// unknown option, a missing value or a refused value. Returns -1 when every argument was accepted,
// meaning the caller goes on.
int LireOptionsSynth(const char* famille, const char* usage, const std::vector<OptionSynth>& options, int argc,
                     char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--help" || a == "-h") {
            std::puts(usage);
            for (const OptionSynth& o : options) {
                // Help layout: the option and its argument are padded to column 30. If that head
                // is 30 characters or longer, a line break and 30 spaces follow it instead.
                // --output also shows its short form -o.
                std::string tete = std::string(o.nom == "--output" ? "  -o, " : "  ") + o.nom +
                                   (o.argument.empty() ? "" : " " + o.argument);
                if (tete.size() < 30) tete.resize(30, ' ');
                else tete += "\n" + std::string(30, ' ');
                std::string aide = o.aide;
                // Indents each continuation line of the help text by 30 spaces. After inserting at
                // p+1, the search resumes at p+31, just past the spaces added. Example: "a\nb"
                // becomes "a\n", 30 spaces, then "b".
                for (std::size_t p = 0; (p = aide.find('\n', p)) != std::string::npos; p += 31)
                    aide.insert(p + 1, std::string(30, ' '));
                std::printf("%s%s\n", tete.c_str(), aide.c_str());
            }
            return 0;
        }
        const OptionSynth* o = nullptr;
        for (const OptionSynth& c : options)
            if (a == c.nom || (a == "-o" && c.nom == "--output")) o = &c;
        if (!o) {
            std::fprintf(stderr, "sondalis-cli synth %s: unknown option '%s' (see --help)\n", famille, argv[i]);
            return 2;
        }
        if (!o->argument.empty() && i + 1 >= argc) {
            std::fprintf(stderr, "sondalis-cli synth %s: %s needs a value %s\n", famille, argv[i], o->argument.c_str());
            return 2;
        }
        // Flag options get an empty text, which their readers ignore. The value's index is
        // consumed only for options that take one.
        const char* valeur = o->argument.empty() ? "" : argv[++i];
        if (!o->lire(valeur)) {
            std::fprintf(stderr, "sondalis-cli synth %s: bad value '%s' for %s %s\n", famille, valeur, o->nom.c_str(),
                         o->argument.c_str());
            return 2;
        }
    }
    return -1;
}

namespace {

// Exactly ten hex digits, two per byte, first pair first. Each pair must convert completely, so a
// sign or any other character fails. Example: "0123456789" gives bytes 01 23 45 67 89.
bool LireSerie(std::string_view text, std::array<std::uint8_t, 5>& octets) {
    if (text.size() != 10) return false;
    for (int i = 0; i < 5; ++i) {
        unsigned v = 0;
        const char* debut = text.data() + 2 * i;
        const auto r = std::from_chars(debut, debut + 2, v, 16);
        if (r.ec != std::errc() || r.ptr != debut + 2) return false;
        octets[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v);
    }
    return true;
}

// The signal options the M10 and the M20 share, with the flight's first
// position and velocities; the values land in signal and t once parsed
// (Appliquer), as the reals are read at full precision first.
struct ReglagesSignalM10 {
    // Refers to the caller's signal, which must outlive this object and the options built from it.
    SignalM10& signal;
    // amplitude, delai and graine start from the signal's defaults. Appliquer writes them back
    // unconditionally, so they are unchanged when no option sets them.
    long double amplitude, delai, duree = 0, snr = 0, ebN0 = 0, decalage = 0;
    // Records which noise option was given, so Appliquer can refuse both together and pick the
    // right conversion.
    bool avecSnr = false, avecEbN0 = false;
    std::int64_t graine;

    explicit ReglagesSignalM10(SignalM10& s)
        : signal(s), amplitude(s.amplitude), delai(s.delai), graine(static_cast<std::int64_t>(s.graine)) {}

    template <typename Telemetrie>
    void Ajouter(std::vector<OptionSynth>& o, std::string& sortie, Telemetrie& t) {
        // The defaults shown in help come from these copies, taken before any option is read.
        const SignalM10 d = signal;
        const Telemetrie dt = t;
        const std::vector<OptionSynth> communes = {
            {"--output", "FILE", "WAV file to write, 16-bit PCM mono (required)",
             [&sortie](std::string_view s) { sortie = s; return !sortie.empty(); }},
            {"--frames", "N", "frames, one a second (default " + std::to_string(d.nbTrames) + ")",
             EntierDans(signal.nbTrames, 0, 100000)},
            {"--duration", "S", "file length (default: delay + frames, in s);\nonly the frames that fit whole are sent",
             [this](std::string_view s) {
                 // --duration is written straight into the signal, unlike the amplitude, delay,
                 // offset and seed, which wait for Appliquer.
                 if (!LireReel(s, duree) || duree <= 0 || duree > 100000) return false;
                 signal.duree = static_cast<double>(duree);
                 return true;
             }},
            {"--delay", "S", "unmodulated carrier before the first frame (default " + Nombre(d.delai) + " s)",
             ReelDans(delai, 0, 3600)},
            {"--rate", "HZ", "sample rate (default " + std::to_string(d.rate) + " Hz)",
             EntierDans(signal.rate, 8000, 192000)},
            {"--bauds", "BPS", "transmitter's nominal bit rate (default " + Nombre(d.bauds) + " bit/s)",
             ReelDans(signal.bauds, 101, 99999)},
            {"--bauds-offset-ppm", "PPM",
             "transmitter bit rate offset from " + Nombre(d.bauds) + " bit/s (default 0 ppm)",
             ReelDans(signal.decalagePpm, -100000, 100000)},
            {"--bauds-offset-percent", "PCT", "the same offset in percent (default 0 %)",
             [this](std::string_view s) {
                 long double v = 0;
                 if (!LireReel(s, v) || v < -10 || v > 10) return false;
                 // Converts percent to ppm: 1 % is 10000 ppm, so the ±10 % bound equals the
                 // ±100000 ppm bound of --bauds-offset-ppm.
                 signal.decalagePpm = v * 10000;
                 return true;
             }},
            {"--amplitude", "N", "chip level, in sample units (default " + Nombre(d.amplitude) + ")",
             ReelDans(amplitude, 1, 32767)},
            {"--invert", "", "flip the sign of the output (default off)",
             [this](std::string_view) { signal.inverse = true; return true; }},
            {"--dc-offset", "N", "constant added to the output, in sample units (default 0)",
             ReelDans(decalage, -32767, 32767)},
            {"--snr", "DB",
             "add white Gaussian noise at this SNR: amplitude^2 over the noise\n"
             "power in the whole band 0..rate/2; the noise is added before the\n"
             "low-pass (default: no noise)",
             [this](std::string_view s) { return avecSnr = LireReel(s, snr) && snr >= -30 && snr <= 100; }},
            {"--ebn0", "DB", kAideEbN0, [this](std::string_view s) { return avecEbN0 = LireReel(s, ebN0) && ebN0 >= -30 && ebN0 <= 100; }},
            {"--lowpass", "SHAPE", AidePasseBas(d.passeBas),
             [this](std::string_view s) { return LirePasseBas(s, signal.formePasseBas, signal.passeBas); }},
            OptionPasseHaut(signal.passeHaut),
            {"--seed", "N", "noise seed (default " + std::to_string(d.graine) + ")", EntierDans(graine, 0, INT64_MAX)},
            {"--preamble", "BITS", "preamble length, even (default " + std::to_string(d.bitsPreambule) + " bits)",
             EntierDans(signal.bitsPreambule, 16, 2000)},
            {"--lat", "DEG", "latitude of the first frame, north positive (default " + Nombre(dt.lat) + " deg)",
             ReelDans(t.lat, -90, 90)},
            {"--lon", "DEG", "longitude of the first frame, east positive (default " + Nombre(dt.lon) + " deg)",
             ReelDans(t.lon, -180, 180)},
            {"--alt", "M", "altitude of the first frame (default " + Nombre(dt.alt) + " m)",
             ReelDans(t.alt, -1000, 100000)},
            {"--climb", "M/S", "vertical speed, up positive (default " + Nombre(dt.vMontee) + " m/s)",
             ReelDans(t.vMontee, -300, 300)},
            {"--east", "M/S", "eastward drift (default " + Nombre(dt.vEst) + " m/s)", ReelDans(t.vEst, -300, 300)},
            {"--north", "M/S", "northward drift (default " + Nombre(dt.vNord) + " m/s)", ReelDans(t.vNord, -300, 300)},
        };
        // Inserted at the front so the shared options lead the help listing.
        o.insert(o.begin(), communes.begin(), communes.end());
    }

    // Empty when the noise options agree, else what is wrong.
    std::string Appliquer() const {
        // Called after all options are parsed, so the last values given are the ones applied.
        // Writing is allowed in a const method because signal is a reference member; constness
        // does not reach the referred signal.
        signal.amplitude = static_cast<double>(amplitude);
        signal.delai = static_cast<double>(delai);
        signal.decalage = static_cast<double>(decalage);
        signal.graine = static_cast<std::uint64_t>(graine);
        // Checked after the writes above, so on this error the signal already holds the new
        // amplitude, delay, offset and seed; the callers then exit 2.
        if (avecSnr && avecEbN0) return "give the noise as --snr or as --ebn0, not both";
        if (avecSnr) signal.snrDb = static_cast<double>(snr);
        // Eb/N0 is converted at the actual bit rate, offset included. Example: 4807.5 bit/s with
        // +1000 ppm uses 4812.3075 bit/s.
        if (avecEbN0)
            signal.snrDb = SnrDepuisEbN0(static_cast<double>(ebN0),
                                         static_cast<double>(signal.bauds * (1 + signal.decalagePpm * 1e-6L)), signal.rate);
        return {};
    }
};

// Builds the M10 options on top of the shared ones, parses them and checks the settings. It then
// modulates the track into the WAV file, with optional JSON lines. Returns EcrireSynth's result, 2
// on an option or settings error, 1 on an exception.
int SynthM10(int argc, char** argv) {
    SignalM10 signal;
    PisteM10 piste;
    // Aliases the track's starting telemetry, so the telemetry options set where and how the
    // flight begins.
    TelemetrieM10& t = piste.depart;
    std::string sortie, json;
    ReglagesSignalM10 reglages(signal);

    // A default-built telemetry used only to show defaults in the help text.
    const TelemetrieM10 dt;
    std::vector<OptionSynth> options = {
        {"--type", "m10|m2k2|m10g", "frame type (default m10)",
         [&](std::string_view s) {
             if (s == "m10") signal.type = TypeM10::M10;
             else if (s == "m2k2") signal.type = TypeM10::M2k2;
             else if (s == "m10g") signal.type = TypeM10::M10G;
             else return false;
             return true;
         }},
        {"--gps-time", "T",
         "GPS time of the first frame: ms of the week, or D:HH:MM:SS\n(default " +
             std::to_string(dt.gpsMs) + " ms = 1:12:00:00)",
         [&](std::string_view s) { return LireTempsGps(s, t.gpsMs); }},
        {"--sats", "N", "GPS satellites (default " + std::to_string(dt.sats) + ")", EntierDans(t.sats, 0, 255)},
        {"--serial", "HEX", "serial number, 10 hex digits (default " + SerieHexM10(dt.numSer) + ")",
         [&](std::string_view s) { return LireSerie(s, t.numSer); }},
        {"--battery", "V", "battery voltage (default " + Nombre(dt.pile) + " V)", ReelDans(t.pile, 0, 200)},
        {"--humidity", "COUNT",
         "humidity channel, 24-bit count (default " + std::to_string(dt.humid) + " = 50 %)",
         EntierDans(t.humid, 0, 0xFFFFFF)},
        {"--temp-range", "CODE", "temperature range code 0..2 (default " + std::to_string(dt.echelle) + ")",
         EntierDans(t.echelle, 0, 2)},
        {"--temp-value", "N",
         "temperature channel, 12 bits (default " + std::to_string(dt.temp) + ": 17.35 degC in range 0)",
         EntierDans(t.temp, 0, 0x0FFF)},
        {"--tup", "COUNT", "Tup channel, 16-bit count (default " + std::to_string(dt.tup) + ", about 15 degC)",
         EntierDans(t.tup, 0, 0xFFFF)},
        {"--tphu", "COUNT", "TpHu channel, 24-bit count (default " + std::to_string(dt.tphu) + ")",
         EntierDans(t.tphu, 0, 0xFFFFFF)},
        {"--frames-json", "FILE",
         "also write one JSON object a line per frame with the values sent:\n"
         "frame, type, serial, day, hour, minute, second, lat, lon (east\n"
         "positive), alt, speed, heading, climb, sats, battery",
         [&](std::string_view s) { json = s; return !json.empty(); }},
    };
    reglages.Ajouter(options, sortie, t);

    // -1 means parsing finished and the command goes on; 0 after help or 2 on an error is returned
    // as is.
    if (const int fin = LireOptionsSynth("m10",
                                         "Usage: sondalis-cli synth m10 -o FILE.wav [OPTIONS]\n\n"
                                         "Writes what a receiver's FM discriminator gives for an M10-family sonde: one frame a\n"
                                         "second built from the telemetry below (moving with the given velocities), each sent as\n"
                                         "a 100-bit preamble, the sync word and 101 bytes in differential Manchester at 4807.5\n"
                                         "bit/s, with unmodulated carrier between frames.\n",
                                         options, argc, argv);
        fin >= 0)
        return fin;
    if (sortie.empty()) {
        std::fprintf(stderr, "sondalis-cli synth m10: no output file given (-o FILE.wav, see --help)\n");
        return 2;
    }
    // Applied before Verifier, so the signal's own checks see the final amplitude, delay, noise
    // and seed.
    if (const std::string e = reglages.Appliquer(); !e.empty()) {
        std::fprintf(stderr, "sondalis-cli synth m10: %s\n", e.c_str());
        return 2;
    }
    if (const std::string e = signal.Verifier(); !e.empty()) {
        std::fprintf(stderr, "sondalis-cli synth m10: %s\n", e.c_str());
        return 2;
    }

    try {
        // Built inside the try, so an exception from construction or from writing ends with a
        // message and exit 1.
        ModulateurM10 mod(signal, piste);
        return EcrireSynth(sortie, json, signal.rate, mod, std::string(NomTypeM10(signal.type)) + " frame",
                           [&](int k) { return LigneJsonTrameM10(k, signal.type, piste.Trame(k)); });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sondalis-cli synth m10: %s\n", e.what());
        return 1;
    }
}

int SynthM20(int argc, char** argv) {
    SignalM10 signal;
    // Set before ReglagesSignalM10 and the help copy read the signal, so the M20 help and the
    // Eb/N0 conversion start from 4800 bit/s.
    signal.bauds = 4800;
    PisteM20 piste;
    TelemetrieM20& t = piste.depart;
    std::string sortie, json;
    ReglagesSignalM10 reglages(signal);

    const TelemetrieM20 dt;
    // The GPS time is parsed in milliseconds, like the M10's, and stored as whole seconds only
    // after parsing. Example: "1:12:00:00.7" gives 129600700 ms, then 129600 s.
    std::int64_t gpsMs = dt.gpsS * 1000;
    std::vector<OptionSynth> options = {
        {"--firmware", "N",
         "firmware version: below 7 a block check follows the PTU words, 7 and\n"
         "later a pressure (default " + std::to_string(dt.firmware) + ")",
         EntierDans(t.firmware, 0, 255)},
        {"--short", "", "the rarer 68-byte frame (default: 70 bytes)",
         [&](std::string_view) { t.courte = true; return true; }},
        {"--gps-time", "T",
         "GPS time of the first frame: ms of the week, or D:HH:MM:SS\n(default " + std::to_string(gpsMs) +
             " ms = 1:12:00:00; whole seconds are sent)",
         [&](std::string_view s) { return LireTempsGps(s, gpsMs); }},
        {"--serial", "WORD", "serial word, 24 bits, decimal or 0x hex (default 0x39F52C = 309-3-03709)",
         [&](std::string_view s) {
             // The number parser takes '$' as its hexadecimal prefix.
             std::string texte(s);
             // Rewrites "0x39F52C" as "$39F52C". Any other text, decimal included, reaches the
             // parser unchanged.
             if (texte.size() > 2 && texte[0] == '0' && (texte[1] == 'x' || texte[1] == 'X')) texte.replace(0, 2, "$");
             // A fresh reader is built on each call and applied at once to the rewritten text.
             return EntierDans(t.serie, 0, 0xFFFFFF)(texte);
         }},
        {"--battery", "V", "battery voltage, 0..3.3 (default " + Nombre(dt.pile) + " V)", ReelDans(t.pile, 0, 3.3L)},
        {"--pressure", "HPA", "pressure, firmware 7 and later (default " + Nombre(dt.pression) + " hPa)",
         ReelDans(t.pression, 0, 4000)},
        {"--frames-json", "FILE",
         "also write one JSON object a line per frame with the values sent:\n"
         "frame, type, serial, day, hour, minute, second, lat, lon (east\n"
         "positive), alt, speed, heading, climb, battery",
         [&](std::string_view s) { json = s; return !json.empty(); }},
    };
    reglages.Ajouter(options, sortie, t);

    if (const int fin = LireOptionsSynth("m20",
                                         "Usage: sondalis-cli synth m20 -o FILE.wav [OPTIONS]\n\n"
                                         "Writes what a receiver's FM discriminator gives for an M20 sonde: one frame a second\n"
                                         "built from the telemetry below, each sent as a 100-bit preamble, the sync word and 70\n"
                                         "bytes (68 for the short frame) in differential Manchester at 4800 bit/s.\n",
                                         options, argc, argv);
        fin >= 0)
        return fin;
    if (sortie.empty()) {
        std::fprintf(stderr, "sondalis-cli synth m20: no output file given (-o FILE.wav, see --help)\n");
        return 2;
    }
    if (const std::string e = reglages.Appliquer(); !e.empty()) {
        std::fprintf(stderr, "sondalis-cli synth m20: %s\n", e.c_str());
        return 2;
    }
    // Done after Appliquer and before Verifier, so the checks and the modulator see the final
    // time. Integer division drops the milliseconds.
    t.gpsS = gpsMs / 1000;
    if (const std::string e = signal.Verifier(); !e.empty()) {
        std::fprintf(stderr, "sondalis-cli synth m20: %s\n", e.c_str());
        return 2;
    }
    try {
        ModulateurM20 mod(signal, piste);
        return EcrireSynth(sortie, json, signal.rate, mod, "M20 frame",
                           [&](int k) { return LigneJsonTrameM20(k, piste.Trame(k)); });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sondalis-cli synth m20: %s\n", e.what());
        return 1;
    }
}

// One synth family: its command-line name, a one-line description and its entry point.
struct Famille {
    const char* nom;
    const char* description;
    int (*run)(int argc, char** argv);  // argv[0] is the family's name; nullptr: not built yet
};

// Synth searches this table in order and AideSynth lists it in the same order. Each entry holds a
// function's address, so run is non-null for all four.
constexpr Famille kFamilles[] = {
    {"m10", "M10, M2k2 and M10G frames", &SynthM10},
    {"m20", "M20 frames", &SynthM20},
    {"m12", "M12 frames", &SynthM12},
    {"imet", "iMet packets", &SynthImet},
};

// Prints the general usage, then one line per family with its name padded to six columns.
void AideSynth(std::FILE* out) {
    std::fputs("Usage: sondalis-cli synth FAMILY -o FILE.wav [OPTIONS]\n\n"
               "Writes a simulated sonde signal, as the receiver's discriminator gives it, to a WAV file.\n"
               "'sondalis-cli synth FAMILY --help' lists the options of a family.\n\nFamilies:\n",
               out);
    for (const Famille& f : kFamilles)
        std::fprintf(out, "  %-6s %s%s\n", f.nom, f.description, f.run ? "" : " (not available yet)");
}

}  // namespace

// Dispatches on the family name. No family prints help to stderr and returns 2; --help or -h
// prints it to stdout and returns 0. An unknown name returns 2 with help. Otherwise the family's
// own result is returned, including for "synth FAMILY --help".
int Synth(int argc, char** argv) {
    if (argc < 2) {
        AideSynth(stderr);
        return 2;
    }
    const std::string_view famille = argv[1];
    if (famille == "--help" || famille == "-h") {
        AideSynth(stdout);
        return 0;
    }
    for (const Famille& f : kFamilles) {
        if (famille != f.nom) continue;
        if (!f.run) {
            std::fprintf(stderr, "sondalis-cli synth: the %s signal is not available yet\n", f.nom);
            return 2;
        }
        // Passes argv from the family name on, so the family's parser, which starts at index 1,
        // sees only the family's options.
        return f.run(argc - 1, argv + 1);
    }
    std::fprintf(stderr, "sondalis-cli synth: unknown family '%s'\n\n", argv[1]);
    AideSynth(stderr);
    return 2;
}

}  // namespace sondalis::cli

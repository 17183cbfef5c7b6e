// SPDX-License-Identifier: GPL-3.0-or-later
// sondalis-cli synth m12 / synth imet: the M12 and iMet simulators as WAV files.
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sim/SimImet.h"
#include "sim/SimM12.h"
#include "sim/WavWriter.h"
#include "tools/Synth.h"

namespace sondalis::cli {

namespace {

// Options every family takes, as text first and checked by the signal.
struct Commun {
    // sortie is the WAV path that --output fills and json the path that --frames-json fills. Both
    // options refuse an empty value, and an empty sortie after parsing makes the command refuse to
    // run.
    std::string sortie, json;
    // Kept as long double so that options read by LireReel can be range-checked before narrowing.
    // duree is used only when avecDuree is set, and snr / ebN0 only when their flags are set.
    long double amplitude = 8000, delai = 0.2, duree = 0, snr = 0, ebN0 = 0, ppm = 0, decalage = 0;
    // The default cutoff comes from a default-constructed Canal, so the help text and the channel
    // built without --lowpass quote the same value.
    double passeBas = Canal{}.passeBas;
    double passeHaut = 0;
    FormePasseBas forme = FormePasseBas::Butter2;
    std::int64_t graine = 1;
    std::int32_t rate = 44100;
    int nbTrames = 10;
    // The avec* flags record that an option was accepted, because 0 is itself a valid value for
    // --snr, --ebn0 and --duration's field. Each flag takes the parse result, so a rejected value
    // leaves it false.
    bool inverse = false, avecDuree = false, avecSnr = false, avecEbN0 = false;

    // The channel of a signal of bauds bit/s whose power is puissance x amplitude²;
    // an empty erreur when the options agree.
    Canal Canal_(long double bauds, double puissance, std::string& erreur) const {
        // Starts from a default Canal and overwrites only the fields the options carry; any other
        // field keeps Canal's own default.
        Canal c;
        c.rate = rate;
        c.amplitude = static_cast<double>(amplitude);
        c.inverse = inverse;
        // The error is only recorded and the channel is still filled, with --ebn0 winning. The
        // caller must test erreur before using the result.
        if (avecSnr && avecEbN0) erreur = "give the noise as --snr or as --ebn0, not both";
        if (avecSnr) c.snrDb = static_cast<double>(snr);
        // Eb/N0 is turned into an SNR at the bit rate actually sent, not the nominal one. For
        // example, 4800 bit/s with --bauds-offset-ppm 1000 gives 4800 × 1.001 = 4804.8 bit/s.
        // puissance is 1 for M12 and 0.5 for the iMet sines.
        if (avecEbN0)
            c.snrDb = SnrDepuisEbN0(static_cast<double>(ebN0), static_cast<double>(bauds * (1 + ppm * 1e-6L)), rate, puissance);
        c.passeBas = passeBas;
        c.forme = forme;
        // --seed is bounded to 0..INT64_MAX, so this cast never changes the value.
        c.graine = static_cast<std::uint64_t>(graine);
        c.decalage = static_cast<double>(decalage);
        c.passeHaut = passeHaut;
        return c;
    }
};

// The options of the signal and the flight common to M12 and iMet; the
// telemetry fields are those of either family's first frame.
void OptionsCommunes(std::vector<OptionSynth>& o, Commun& c, long double& bauds, const char* trame, long double& lat,
                     long double& lon, long double& alt, long double& climb, long double& est, long double& nord,
                     std::int64_t& gpsMs) {
    // A fresh Commun that is never written, so the defaults quoted in the help are the struct's
    // defaults.
    const Commun d;
    // Every handler captures c, bauds or the telemetry fields by reference, so these objects must
    // outlive the parsing of o.
    o.push_back({"--output", "FILE", "WAV file to write, 16-bit PCM mono (required)",
                 [&c](std::string_view s) { c.sortie = s; return !c.sortie.empty(); }});
    // Zero frames is accepted, which leaves only the delay's idle signal plus any --duration.
    o.push_back({"--frames", "N", std::string(trame) + "s, one a second (default " + std::to_string(d.nbTrames) + ")",
                 EntierDans(c.nbTrames, 0, 100000)});
    // The assignment makes the handler's result and avecDuree the same value: true only for a
    // parsed length in (0, 100000] s.
    o.push_back({"--duration", "S", "file length (default: delay + frames, in s);\nonly the frames that fit whole are sent",
                 [&c](std::string_view s) { return c.avecDuree = LireReel(s, c.duree) && c.duree > 0 && c.duree <= 100000; }});
    o.push_back({"--delay", "S", "idle signal before the first frame (default " + Nombre(d.delai) + " s)",
                 ReelDans(c.delai, 0, 3600)});
    o.push_back({"--rate", "HZ", "sample rate (default " + std::to_string(d.rate) + " Hz)", EntierDans(c.rate, 8000, 192000)});
    // bauds is the caller's signal field, so its current value is both the help's default and the
    // reference for the offsets.
    o.push_back({"--bauds", "BPS", "transmitter's nominal bit rate (default " + Nombre(bauds) + " bit/s)",
                 ReelDans(bauds, 300, 20000)});
    o.push_back({"--bauds-offset-ppm", "PPM", "transmitter bit rate offset from " + Nombre(bauds) + " bit/s (default 0 ppm)",
                 ReelDans(c.ppm, -100000, 100000)});
    // Writes the same c.ppm as --bauds-offset-ppm at 10000 ppm per percent. For example, 0.5 %
    // gives 5000 ppm, and ±10 % spans the same ±100000 ppm as the ppm option.
    o.push_back({"--bauds-offset-percent", "PCT", "the same offset in percent (default 0 %)", [&c](std::string_view s) {
                     long double v = 0;
                     if (!LireReel(s, v) || v < -10 || v > 10) return false;
                     c.ppm = v * 10000;
                     return true;
                 }});
    o.push_back({"--amplitude", "N", "signal level, in sample units (default " + Nombre(d.amplitude) + ")",
                 ReelDans(c.amplitude, 1, 32767)});
    // A flag without a value; the assignment yields true, so it never fails.
    o.push_back({"--invert", "", "flip the sign of the output (default off)", [&c](std::string_view) { return c.inverse = true; }});
    o.push_back({"--dc-offset", "N", "constant added to the output, in sample units (default 0)",
                 ReelDans(c.decalage, -32767, 32767)});
    // As with --duration, avecSnr stays false unless a value in -30..100 dB was read.
    o.push_back({"--snr", "DB",
                 "add white Gaussian noise at this SNR: amplitude^2 over the noise\n"
                 "power in the whole band 0..rate/2; the noise is added before the\n"
                 "low-pass (default: no noise)",
                 [&c](std::string_view s) { return c.avecSnr = LireReel(s, c.snr) && c.snr >= -30 && c.snr <= 100; }});
    // --ebn0 is range-checked like --snr, and the conversion to an SNR waits until Canal_ knows
    // the bit rate and the signal's power.
    o.push_back({"--ebn0", "DB", kAideEbN0,
                 [&c](std::string_view s) { return c.avecEbN0 = LireReel(s, c.ebN0) && c.ebN0 >= -30 && c.ebN0 <= 100; }});
    o.push_back({"--lowpass", "SHAPE", AidePasseBas(d.passeBas),
                 [&c](std::string_view s) { return LirePasseBas(s, c.forme, c.passeBas); }});
    // The high-pass option is built elsewhere and writes straight into c.passeHaut.
    o.push_back(OptionPasseHaut(c.passeHaut));
    // The upper bound is INT64_MAX so that the later unsigned cast of graine keeps its value.
    o.push_back({"--seed", "N", "noise seed (default " + std::to_string(d.graine) + ")", EntierDans(c.graine, 0, INT64_MAX)});
    o.push_back({"--lat", "DEG", "latitude of the first frame, north positive (default " + Nombre(lat) + " deg)",
                 ReelDans(lat, -90, 90)});
    o.push_back({"--lon", "DEG", "longitude of the first frame, east positive (default " + Nombre(lon) + " deg)",
                 ReelDans(lon, -180, 180)});
    o.push_back({"--alt", "M", "altitude of the first frame (default " + Nombre(alt) + " m)", ReelDans(alt, -1000, 100000)});
    o.push_back({"--climb", "M/S", "vertical speed, up positive (default " + Nombre(climb) + " m/s)", ReelDans(climb, -160, 160)});
    o.push_back({"--east", "M/S", "eastward drift (default " + Nombre(est) + " m/s)", ReelDans(est, -160, 160)});
    o.push_back({"--north", "M/S", "northward drift (default " + Nombre(nord) + " m/s)", ReelDans(nord, -160, 160)});
    // The time goes into the caller's gpsMs, which for iMet is a temporary in milliseconds rather
    // than the telemetry field itself.
    o.push_back({"--gps-time", "T",
                 "GPS time of the first frame: ms of the week, or D:HH:MM:SS\n(default " + std::to_string(gpsMs) +
                     " ms = 1:12:00:00)",
                 [&gpsMs](std::string_view s) { return LireTempsGps(s, gpsMs); }});
}

// Exit status 2 marks a refusal of the command line, kept apart from 1, which marks a failure
// while synthesising.
int Refus(const char* famille, const std::string& e) {
    std::fprintf(stderr, "sondalis-cli synth %s: %s\n", famille, e.c_str());
    return 2;
}

}  // namespace

int SynthM12(int argc, char** argv) {
    Commun c;
    PisteM12 piste;
    // t aliases the track's first-frame telemetry, so the flight options edit it in place and
    // later frames move on from it.
    TelemetrieM12& t = piste.depart;
    SignalM12 signal;
    std::vector<OptionSynth> options;
    // The bit rate is bound to signal.bauds, so --bauds edits the modulator's setting directly.
    OptionsCommunes(options, c, signal.bauds, "frame", t.lat, t.lon, t.alt, t.vMontee, t.vEst, t.vNord, t.gpsMs);
    options.push_back({"--sats", "N", "GPS satellites (default " + std::to_string(t.sats) + ")", EntierDans(t.sats, 0, 255)});
    options.push_back({"--sync", "N", "0xAA bytes before each frame (default " + std::to_string(signal.nbSync) + ")",
                       EntierDans(signal.nbSync, 0, 100)});
    options.push_back({"--frames-json", "FILE",
                       "also write one JSON object a line per frame with the values sent:\n"
                       "frame, type, day, hour, minute, second, lat, lon (east positive),\n"
                       "alt, speed, heading, climb, sats",
                       [&c](std::string_view s) { c.json = s; return !c.json.empty(); }});
    // A non-negative result ends the command with that status, after help or a bad option. Only a
    // negative one lets synthesis go on.
    if (const int fin = LireOptionsSynth("m12",
                                         "Usage: sondalis-cli synth m12 -o FILE.wav [OPTIONS]\n\n"
                                         "Writes what a receiver gives for an M12 sonde: one frame a second built from the\n"
                                         "telemetry below (moving with the given velocities), sent as asynchronous serial\n"
                                         "bytes at 4800 bit/s (start bit low, 8 data bits least significant first, stop bit\n"
                                         "high): 0xAA sync bytes, then 47 bytes from 0x01 to the CRC-16, the line idle high\n"
                                         "between frames.\n",
                                         options, argc, argv);
        fin >= 0)
        return fin;
    // No handler can require an option, so the mandatory -o is checked only after parsing.
    if (c.sortie.empty()) return Refus("m12", "no output file given (-o FILE.wav, see --help)");
    std::string erreur;
    // Power factor 1 means the M12 serial line's power is taken as amplitude².
    signal.canal = c.Canal_(signal.bauds, 1, erreur);
    if (!erreur.empty()) return Refus("m12", erreur);
    signal.decalagePpm = c.ppm;
    signal.nbTrames = c.nbTrames;
    signal.delai = static_cast<double>(c.delai);
    // Without --duration, signal.duree keeps the value SignalM12 starts with.
    if (c.avecDuree) signal.duree = static_cast<double>(c.duree);
    // The signal's own consistency check runs last, after every option has been copied into it.
    if (const std::string e = signal.Verifier(); !e.empty()) return Refus("m12", e);
    try {
        // Exceptions from building the modulator or writing the files end the command with status
        // 1, not the refusal status 2.
        ModulateurM12 mod(signal, piste);
        // The JSON writer asks the track for frame k again rather than reading it back from the
        // modulator.
        return EcrireSynth(c.sortie, c.json, c.rate, mod, "M12 frame", [&piste](int k) { return LigneJsonTrameM12(k, piste.Trame(k)); });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sondalis-cli synth m12: %s\n", e.what());
        return 1;
    }
}

int SynthImet(int argc, char** argv) {
    Commun c;
    PisteImet piste;
    TelemetrieImet& t = piste.depart;
    SignalImet signal;
    // iMet telemetry keeps whole seconds, so --gps-time is parsed into this millisecond copy.
    std::int64_t gpsMs = t.gpsS * 1000;
    std::vector<OptionSynth> options;
    // The shared options receive "packet" for their help texts and the temporary gpsMs instead of
    // a telemetry field.
    OptionsCommunes(options, c, signal.bauds, "packet", t.lat, t.lon, t.alt, t.vMontee, t.vEst, t.vNord, gpsMs);
    options.push_back({"--serial", "TEXT", "serial, 5 printable characters (default " + t.serie + ")",
                       [&t](std::string_view s) {
                           // Exactly five characters, each printable ASCII (0x20..0x7E); anything
                           // else rejects the option.
                           if (s.size() != 5) return false;
                           for (const char ch : s)
                               if (ch < 0x20 || ch > 0x7E) return false;
                           t.serie = s;
                           return true;
                       }});
    // The first packet's number is bounded to 0..65535.
    options.push_back({"--number", "N", "frame number of the first packet (default " + std::to_string(t.numero) + ")",
                       EntierDans(t.numero, 0, 65535)});
    options.push_back({"--frames-json", "FILE",
                       "also write one JSON object a line per packet with the values sent:\n"
                       "frame, type, number, serial, day, hour, minute, second, lat, lon\n"
                       "(east positive), alt, speed, heading, climb",
                       [&c](std::string_view s) { c.json = s; return !c.json.empty(); }});
    if (const int fin = LireOptionsSynth("imet",
                                         "Usage: sondalis-cli synth imet -o FILE.wav [OPTIONS]\n\n"
                                         "Writes what a receiver gives for an iMet sonde: one 195-byte packet a second built\n"
                                         "from the telemetry below (moving with the given velocities), sent on a continuous\n"
                                         "tone at 2400 bit/s: a 1 bit is two cycles of 4800 Hz, a 0 bit one cycle of 2400 Hz,\n"
                                         "bits least significant first, one 1200 Hz cycle after every byte and 1200 Hz cycles\n"
                                         "between packets; every 0x10 of the data is sent twice. Values whose bytes put two\n"
                                         "0x10 in a row cannot come back as sent: the receiver keeps one 0x10 of a run.\n"
                                         "The tones are sines: for --ebn0 their power is amplitude^2 / 2.\n",
                                         options, argc, argv);
        fin >= 0)
        return fin;
    if (c.sortie.empty()) return Refus("imet", "no output file given (-o FILE.wav, see --help)");
    // Converting back truncates: --gps-time 129600500 gives 129600 s, and the 500 ms are dropped.
    t.gpsS = gpsMs / 1000;
    std::string erreur;
    // 0.5 because the tones are sines, whose power is amplitude² / 2.
    signal.canal = c.Canal_(signal.bauds, 0.5, erreur);
    if (!erreur.empty()) return Refus("imet", erreur);
    signal.decalagePpm = c.ppm;
    signal.nbTrames = c.nbTrames;
    signal.delai = static_cast<double>(c.delai);
    if (c.avecDuree) signal.duree = static_cast<double>(c.duree);
    // The same check as for M12: an empty string means the signal is accepted.
    if (const std::string e = signal.Verifier(); !e.empty()) return Refus("imet", e);
    try {
        ModulateurImet mod(signal, piste);
        // Each JSON line is built from piste.Trame(k), with k the packet's index.
        return EcrireSynth(c.sortie, c.json, c.rate, mod, "iMet packet", [&piste](int k) { return LigneJsonPaquetImet(k, piste.Trame(k)); });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sondalis-cli synth imet: %s\n", e.what());
        return 1;
    }
}

}  // namespace sondalis::cli

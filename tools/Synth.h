// SPDX-License-Identifier: GPL-3.0-or-later
// What the families of 'sondalis-cli synth' share: option tables, value
// readers, the command-line loop and the writing of the files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sim/WavWriter.h"

namespace sondalis::cli {

struct OptionSynth {
    std::string nom;       // "--rate"
    std::string argument;  // "HZ", empty for a switch
    std::string aide;      // with the default and the unit
    std::function<bool(std::string_view)> lire;
};

// Shortest text that reads back as the same value.
std::string Nombre(long double v);
bool LireReel(std::string_view text, long double& v);
bool LireEntier(std::string_view text, std::int64_t lo, std::int64_t hi, std::int64_t& v);
// GPS time: milliseconds of the week, or D:HH:MM:SS[.sss] (day of the week 0..6).
bool LireTempsGps(std::string_view text, std::int64_t& ms);

// Reads argv[1..] against the table ("-o" stands for "--output"). Returns -1
// when the command should go on, else its exit code: 0 after --help (usage,
// then the options), 2 after a refused option (the reason on stderr).
int LireOptionsSynth(const char* famille, const char* usage, const std::vector<OptionSynth>& options, int argc,
                     char** argv);

// Help of the --ebn0 and --lowpass options every family takes.
extern const char* const kAideEbN0;
std::string AidePasseBas(double defaut);
// The --highpass option every family takes: the sound input's AC coupling into hz.
OptionSynth OptionPasseHaut(double& hz);

// Readers for an option table: a number in [lo, hi] into dest.
std::function<bool(std::string_view)> ReelDans(long double& dest, long double lo, long double hi);
template <typename T>
std::function<bool(std::string_view)> EntierDans(T& dest, std::int64_t lo, std::int64_t hi) {
    return [&dest, lo, hi](std::string_view s) {
        std::int64_t v = 0;
        if (!LireEntier(s, lo, hi, v)) return false;
        dest = static_cast<T>(v);
        return true;
    };
}

// Writes a modulator's samples to the WAV file sortie and, when json is not
// empty, ligneJson(k) of every frame sent, one a line; then prints the summary
// "FILE: N <quoi>s, S s at R Hz". Throws std::runtime_error when a file cannot be written.
template <typename Modulateur, typename Ligne>
int EcrireSynth(const std::string& sortie, const std::string& json, std::int32_t rate, Modulateur& mod,
                const std::string& quoi, Ligne ligneJson) {
    WavWriter wav;
    if (!wav.Ouvrir(sortie, rate)) throw std::runtime_error(wav.erreur());
    std::vector<std::int16_t> bloc(65536);
    while (const std::int32_t n = mod.Generer(bloc.data(), static_cast<std::int32_t>(bloc.size())))
        if (!wav.Ecrire(bloc.data(), n)) throw std::runtime_error(wav.erreur());
    if (!wav.Fermer()) throw std::runtime_error(wav.erreur());
    if (!json.empty()) {
        std::ofstream f(json, std::ios::binary | std::ios::trunc);
        for (int k = 0; k < mod.NbTrames() && f; ++k) f << ligneJson(k) << '\n';
        if (!f.flush()) throw std::runtime_error("cannot write " + json);
    }
    std::printf("%s: %d %s%s, %s s at %d Hz\n", sortie.c_str(), mod.NbTrames(), quoi.c_str(), mod.NbTrames() == 1 ? "" : "s",
                Nombre(static_cast<double>(mod.NbEchantillons()) / rate).c_str(), rate);
    return 0;
}

int SynthM12(int argc, char** argv);
int SynthImet(int argc, char** argv);

}  // namespace sondalis::cli

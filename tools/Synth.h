// What the families of 'sondalis-cli synth' share: option tables, value
// readers and the command-line loop.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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

int SynthM12(int argc, char** argv);
int SynthImet(int argc, char** argv);

}  // namespace sondalis::cli

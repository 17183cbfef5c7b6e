// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as the configuration file: load (with the scanning list), save
// the kept keys, load again.
// The kept keys must come back with the values saved, and a second save of
// the same options must leave the file as the first one wrote it.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "config/Options.h"
#include "receiver/Scan.h"

using namespace sondalis;

namespace {

bool Egales(const std::vector<OptionValue>& a, const std::vector<OptionValue>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].key != b[i].key || a[i].value != b[i].value) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = ConfigFileNameFor(fuzz::Dossier());
    fuzz::Ecrire(path, std::string_view(reinterpret_cast<const char*>(data), size));
    std::vector<std::string> warnings;
    const Options lues = ReadOptions(path, warnings);
    ListOptions(lues);
    // The scanning list the loader builds from the Freq key.
    ScanState scan;
    ChargerListeFreq(scan, lues.Freq, warnings);
    if (scan.NbFreq > kListeFreqMax) __builtin_trap();

    std::string erreur;
    if (!WriteSavedOptions(path, lues, erreur)) __builtin_trap();
    const std::string premier = fuzz::Lire(path);
    const Options relues = ReadOptions(path, warnings);
    if (!Egales(SavedOptions(lues), SavedOptions(relues))) __builtin_trap();

    if (!WriteSavedOptions(path, relues, erreur)) __builtin_trap();
    if (fuzz::Lire(path) != premier) __builtin_trap();
    return 0;
}

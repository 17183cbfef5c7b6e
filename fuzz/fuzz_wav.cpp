// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as a recorded file, read block by block to its end as the
// analysis reads it.
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "decode/WavReader.h"

using namespace sondalis;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::Dossier() + "/entree.wav";
    fuzz::Ecrire(path, std::string_view(reinterpret_cast<const char*>(data), size));
    WavReader wav;
    if (!wav.Ouvrir(path)) return 0;
    std::vector<std::int16_t> bloc(4096);
    std::int64_t position = 0;
    for (;;) {
        const std::int32_t n = wav.LireBloc(position, bloc.data(), static_cast<std::int32_t>(bloc.size()));
        if (n < 0 || n > static_cast<std::int32_t>(bloc.size())) __builtin_trap();
        if (n == 0) break;
        position += n;
    }
    return 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// Every input that once crashed a fuzz target, tripped a sanitizer or broke a
// target's check (tests/fuzz/regressions/<target>/), and the seed inputs
// (tests/fuzz/corpus/<target>/), replayed through the same target code. The
// sanitizer build of this suite replays them under ASan and UBSan too.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#define CIBLE(nom) extern "C" int Sondalis_fuzz_##nom(const std::uint8_t* data, std::size_t size);
CIBLE(ftp)
CIBLE(nmea)
CIBLE(options)
CIBLE(recepteur)
CIBLE(station)
CIBLE(trames)
CIBLE(variante)
CIBLE(wav)
#undef CIBLE

namespace sondalis {
namespace {

struct Cible {
    const char* nom;
    int (*entree)(const std::uint8_t*, std::size_t);
};

const Cible kCibles[] = {
    {"ftp", Sondalis_fuzz_ftp},         {"nmea", Sondalis_fuzz_nmea},       {"options", Sondalis_fuzz_options},
    {"recepteur", Sondalis_fuzz_recepteur}, {"station", Sondalis_fuzz_station}, {"trames", Sondalis_fuzz_trames},
    {"variante", Sondalis_fuzz_variante}, {"wav", Sondalis_fuzz_wav},
};

class RejeuRegressions : public ::testing::TestWithParam<Cible> {};

TEST_P(RejeuRegressions, SeedsAndKnownReproducersPass) {
    const std::filesystem::path fuzz = std::filesystem::path(SONDALIS_TESTS_DIR) / "fuzz";
    int rejoues = 0;
    for (const char* genre : {"corpus", "regressions"}) {
        const std::filesystem::path dossier = fuzz / genre / GetParam().nom;
        if (!std::filesystem::is_directory(dossier)) continue;
        for (const auto& f : std::filesystem::directory_iterator(dossier)) {
            SCOPED_TRACE(f.path().string());
            std::ifstream in(f.path(), std::ios::binary);
            const std::vector<std::uint8_t> octets{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            EXPECT_EQ(GetParam().entree(octets.data(), octets.size()), 0);
            ++rejoues;
        }
    }
    EXPECT_GT(rejoues, 0) << "no seed for this target";
}

INSTANTIATE_TEST_SUITE_P(Cibles, RejeuRegressions, ::testing::ValuesIn(kCibles),
                         [](const auto& info) { return std::string(info.param.nom); });

}  // namespace
}  // namespace sondalis

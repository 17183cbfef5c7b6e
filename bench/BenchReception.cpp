// SPDX-License-Identifier: GPL-3.0-or-later
// Reception throughput as multiples of real time.
//
//   BM_AnalyseWav/clean, /noisy   a simulated 10-minute 44.1 kHz M10 flight
//                                 through the whole WAV analysis (file reading,
//                                 demodulation, checks, decoding, message list)
//   BM_EtatPreambule              per-sample cost while waiting for a preamble (block entry)
//   BM_EtatPreambuleUnParUn       the same, one Echantillon call per sample
//   BM_CorrelSynchro              one sync correlation walked over the whole window
//   BM_RechercheSynchro           per-sample cost of the sync search (running sums)
//   BM_LectureBits                per-sample cost of reading the bits of a frame
//
// The counter "x_temps_reel" is seconds of audio processed per second of CPU.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app/Station.h"
#include "sim/SimM10.h"
#include "sim/WavWriter.h"

namespace sondalis {
namespace {

class VueMuette : public ViewPort {};

std::string FichierVol(bool bruit) {
    const std::string nom = std::filesystem::temp_directory_path() /
                            (bruit ? "sondalis-bench-vol-bruit.wav" : "sondalis-bench-vol.wav");
    if (std::filesystem::exists(nom)) return nom;
    SignalM10 s;
    s.nbTrames = 600;
    if (bruit) s.snrDb = 10;
    PisteM10 piste;
    ModulateurM10 m(s, piste);
    WavWriter w;
    if (!w.Ouvrir(nom, s.rate)) return {};
    std::vector<std::int16_t> bloc(65536);
    for (std::int32_t n; (n = m.Generer(bloc.data(), static_cast<std::int32_t>(bloc.size()))) > 0;)
        w.Ecrire(bloc.data(), n);
    w.Fermer();
    return nom;
}

struct StationBanc {
    VueMuette vue;
    ManualClock horloge;
    Station station{vue, horloge};
    StationBanc() {
        station.FormShow(std::filesystem::temp_directory_path() / "sondalis-bench-absent.ina");
        station.options.ListAff = "15 16 17 18 19";
        station.options.bHeureGPS_PC = true;
    }
};

void BM_AnalyseWav(benchmark::State& state) {
    const bool bruit = state.range(0) != 0;
    const std::string fichier = FichierVol(bruit);
    StationBanc banc;
    banc.station.options.FichierWav = fichier;
    std::int64_t echantillons = 0;
    for (auto _ : state) {
        banc.station.AnalyseFichierWav();
        echantillons += banc.station.EchWavLus;
    }
    state.counters["trames_ok"] = banc.station.trames.NbTramesOk;
    state.counters["x_temps_reel"] =
        benchmark::Counter(static_cast<double>(echantillons) / 44100.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AnalyseWav)->Arg(0)->Arg(1)->ArgNames({"bruit"})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EtatPreambule(benchmark::State& state) {
    StationBanc banc;
    std::vector<std::int16_t> silence(22050, 3);
    for (auto _ : state) banc.station.TraitementBuffer(silence.data(), static_cast<std::int32_t>(silence.size()));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(silence.size()));
    state.counters["x_temps_reel"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * silence.size() / 44100.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EtatPreambule);

void BM_EtatPreambuleUnParUn(benchmark::State& state) {
    StationBanc banc;
    std::vector<std::int16_t> silence(22050, 3);
    for (auto _ : state)
        for (std::int16_t x : silence) banc.station.m10.Echantillon(x);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(silence.size()));
}
BENCHMARK(BM_EtatPreambuleUnParUn);

void BM_CorrelSynchro(benchmark::State& state) {
    StationBanc banc;
    TTrame& t = banc.station.trames.Courante();
    for (int i = 0; i < 2000; ++i) t.Echantillons[static_cast<std::size_t>(i)] = static_cast<std::int16_t>((i * 37) % 2000 - 1000);
    t.NbEch = 1000;
    std::int32_t c = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(c += banc.station.m10.CorrelSynchro(t));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CorrelSynchro);

void BM_RechercheSynchro(benchmark::State& state) {
    // An endless preamble: the demodulator keeps finding it and searching for a
    // sync that never comes, so nearly every sample is a sync-search sample.
    StationBanc banc;
    const double echParBit = 44100.0 / 4807.5;
    std::vector<std::int16_t> preambule(22050);
    for (std::size_t n = 0; n < preambule.size(); ++n)
        preambule[n] = std::fmod(n + 0.5, 2 * echParBit) < echParBit ? 8000 : -8000;
    for (auto _ : state) banc.station.TraitementBuffer(preambule.data(), static_cast<std::int32_t>(preambule.size()));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(preambule.size()));
}
BENCHMARK(BM_RechercheSynchro);

void BM_LectureBits(benchmark::State& state) {
    // One clean burst, fed over and over: most of its samples are read as bits.
    SignalM10 s;
    s.nbTrames = 1;
    s.delai = 0.01;
    s.duree = 0.25;
    ModulateurM10 m(s, PisteM10{});
    std::vector<std::int16_t> salve(static_cast<std::size_t>(m.NbEchantillons()));
    m.Generer(salve.data(), static_cast<std::int32_t>(salve.size()));
    StationBanc banc;
    for (auto _ : state) banc.station.TraitementBuffer(salve.data(), static_cast<std::int32_t>(salve.size()));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(salve.size()));
    state.counters["trames_ok"] = banc.station.trames.NbTramesOk;
}
BENCHMARK(BM_LectureBits);

}  // namespace
}  // namespace sondalis

BENCHMARK_MAIN();

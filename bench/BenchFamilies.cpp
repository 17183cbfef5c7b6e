// SPDX-License-Identifier: GPL-3.0-or-later
// M12 and iMet reception throughput as multiples of real time.
//
//   BM_AnalyseWavM12/bruit:0|1/sensible:0|1
//   BM_AnalyseWavImet/bruit:0|1/sensible:0|1
//                                 a simulated 10-minute 44.1 kHz flight (clean, or with
//                                 noise at which most frames still pass) through the
//                                 whole WAV analysis (file reading, dispatch,
//                                 demodulation, checks, decoding, message list), with
//                                 the exact or the sensitive demodulator (DemodSensible)
//   BM_M12Trame/sensible:0|1      per-sample cost of the M12 path over one frame and its idle second
//   BM_ImetPaquet/sensible:0|1    per-sample cost of the iMet path over one packet and its gap
//
// The counter "x_temps_reel" is seconds of audio processed per second.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/Station.h"
#include "sim/SimImet.h"
#include "sim/SimM12.h"
#include "sim/WavWriter.h"

namespace sondalis {
namespace {

class VueMuette : public ViewPort {};

constexpr int kNbTramesVol = 600;

template <typename Modulateur>
std::string Ecrire(const std::string& nom, Modulateur& m, std::int32_t rate) {
    WavWriter w;
    if (!w.Ouvrir(nom, rate)) return {};
    std::vector<std::int16_t> bloc(65536);
    for (std::int32_t n; (n = m.Generer(bloc.data(), static_cast<std::int32_t>(bloc.size()))) > 0;) w.Ecrire(bloc.data(), n);
    w.Fermer();
    return nom;
}

std::string FichierVol(bool imet, bool bruit) {
    const std::string nom = std::filesystem::temp_directory_path() /
                            (std::string("sondalis-bench-vol-") + (imet ? "imet" : "m12") + (bruit ? "-bruit" : "") + ".wav");
    if (std::filesystem::exists(nom)) return nom;
    Canal canal;
    if (bruit) canal.snrDb = imet ? 20 : 30;
    if (imet) {
        SignalImet s;
        s.canal = canal;
        s.nbTrames = kNbTramesVol;
        ModulateurImet m(s, PisteImet{});
        return Ecrire(nom, m, s.canal.rate);
    }
    SignalM12 s;
    s.canal = canal;
    s.nbTrames = kNbTramesVol;
    ModulateurM12 m(s, PisteM12{});
    return Ecrire(nom, m, s.canal.rate);
}

struct StationBanc {
    VueMuette vue;
    ManualClock horloge;
    Station station{vue, horloge};
    explicit StationBanc(bool imet) {
        station.FormShow(std::filesystem::temp_directory_path() / "sondalis-bench-absent.ina");
        station.options.bHeureGPS_PC = true;
        station.options.bImet = imet;
        station.options.bM12 = !imet;
    }
};

void AnalyseWav(benchmark::State& state, bool imet) {
    const bool bruit = state.range(0) != 0;
    const std::string fichier = FichierVol(imet, bruit);
    StationBanc banc(imet);
    banc.station.options.DemodSensible = state.range(1) != 0;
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

void BM_AnalyseWavM12(benchmark::State& state) { AnalyseWav(state, false); }
void BM_AnalyseWavImet(benchmark::State& state) { AnalyseWav(state, true); }
BENCHMARK(BM_AnalyseWavM12)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"bruit", "sensible"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_AnalyseWavImet)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"bruit", "sensible"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One second of signal holding one frame, fed over and over through the live path.
template <typename Signal, typename Modulateur, typename Piste>
void UneSeconde(benchmark::State& state, bool imet) {
    Signal s;
    s.nbTrames = 1;
    s.delai = 0.01;
    s.duree = 1.02;  // the iMet packet is handed over by the byte after it
    Modulateur m(s, Piste{});
    std::vector<std::int16_t> v(static_cast<std::size_t>(m.NbEchantillons()));
    m.Generer(v.data(), static_cast<std::int32_t>(v.size()));
    StationBanc banc(imet);
    banc.station.options.DemodSensible = state.range(0) != 0;
    banc.station.IniRecTrame(44100);
    for (auto _ : state) banc.station.TraitementBuffer(v.data(), static_cast<std::int32_t>(v.size()));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(v.size()));
    state.counters["x_temps_reel"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(v.size()) / 44100.0, benchmark::Counter::kIsRate);
    state.counters["trames_ok"] = banc.station.trames.NbTramesOk;
}

void BM_M12Trame(benchmark::State& state) { UneSeconde<SignalM12, ModulateurM12, PisteM12>(state, false); }
void BM_ImetPaquet(benchmark::State& state) { UneSeconde<SignalImet, ModulateurImet, PisteImet>(state, true); }
BENCHMARK(BM_M12Trame)->Arg(0)->Arg(1)->ArgNames({"sensible"});
BENCHMARK(BM_ImetPaquet)->Arg(0)->Arg(1)->ArgNames({"sensible"});

}  // namespace
}  // namespace sondalis

// SPDX-License-Identifier: GPL-3.0-or-later
// Sensitivity of the station's reception: frames decoded against Eb/N0 and
// against the transmitter's bit-rate offset, for each family and both
// demodulation modes (DemodSensible=0: the exact demodulators, 1: the
// sensitive ones).
//
// Each point is a simulated flight (one frame a second, 44.1 kHz, white noise
// added to the discriminator output before a 6 kHz 2nd-order Butterworth
// low-pass) written to a temporary WAV file and run through the station's own
// WAV analysis, as the window runs it. A frame counts as decoded when the
// station hands on a record whose time, position, altitude and vertical speed
// are those the simulator sent; a record that matches no frame sent is counted
// as false (it should never happen: every frame handed on passed its family's
// check, though an 8-bit check lets one corrupted frame in 256 through).
//
//   bench_sensibilite [--quick] [--threads N] [--frames N] [--ebn0-rate DB] [--family NAME]... [--seed N] [--out DIR]
//
// writes a Markdown table to stdout and to DIR/sensibilite.md, and the plot
// DIR/sensibilite.svg (default DIR: docs).
//
// ---- Eb/N0 of an ideal receiver at 90 % of frames --------------------------
//
// Eb/N0 here is the energy of one line bit over the one-sided density of the
// white noise added to the discriminator output (the whole-band SNR of the
// simulator is Eb/N0 + 10·log10(Rb / (fs/2)), see SnrDepuisEbN0). Everything
// happens in the audio band: the ideal figures below are those of baseband
// signalling in white Gaussian noise, with perfect bit timing.
//
// A frame of n bits whose bits fail independently with probability p is
// whole with probability (1 - p)^n; 90 % of frames need
//     p <= 1 - 0.9^(1/n)  (about 0.105 / n).
//
// M10 and M20: differential Manchester, each bit a two-chip symbol ("01" or
// "10", antipodal, energy Eb) whose repetition or inversion of the previous
// symbol carries the bit. A coherent matched filter decides each symbol with
// q = Q(sqrt(2 Eb/N0)); the bit is wrong when exactly one of its two symbols
// is, p = 2q(1 - q), about twice q. n = 8 × 101 bytes (M10), 8 × 70 (M20).
// About 8.6 dB (M10) and 8.4 dB (M20).
//
// M12: asynchronous NRZ, +level for 1, -level for 0, start and stop bits. We
// take the discriminator output to be that baseband NRZ (the FSK already
// turned into two levels by the FM discriminator, the noise added after it),
// so the ideal receiver is the antipodal matched filter, p = Q(sqrt(2 Eb/N0)).
// n = 10 × 47 line bits (a broken start or stop bit loses the byte too).
// About 7.9 dB.
//
// iMet: audio FSK on the discriminator output — a 1 bit is two cycles of
// 4800 Hz, a 0 bit one cycle of 2400 Hz over the same bit time, each bit
// starting at an upward zero crossing. The two waveforms are orthogonal over
// a bit (sin 2x against sin x over whole periods), and their phase is known
// from the bit timing, so the ideal receiver is coherent orthogonal FSK:
// p = Q(sqrt(Eb/N0)), 3 dB behind antipodal signalling. (A non-coherent
// receiver, p = exp(-Eb/2N0)/2, needs about 1 dB more; the coherent figure is
// the bound.) The 1200 Hz cycle after every byte carries no data and is not
// counted in Eb, which is per bit time at 2400 bit/s; the tones are sines, so
// their power is amplitude²/2. n = 8 × the bytes sent of a packet (195 and
// the doubled 0x10). About 11.6 dB.
//
// The program computes these figures and prints, per family and mode, the
// Eb/N0 at which 90 % of the frames come through (interpolated between sweep
// points) and its distance from the ideal.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "app/Station.h"
#include "config/Options.h"
#include "sim/CanalSim.h"
#include "sim/SimImet.h"
#include "sim/SimM10.h"
#include "sim/SimM12.h"
#include "sim/SimM20.h"
#include "sim/WavWriter.h"
#include "util/Clock.h"

namespace sondalis {
namespace {

constexpr std::int32_t kRate = 44100;
constexpr double kPasseBas = 6000;

enum class Fam { M10, M20, M12, Imet };

struct Famille {
    Fam fam;
    const char* nom;
    const char* type;     // TypeSonde of its records
    const char* ini;      // configuration lines that select it
    double bauds;         // nominal bit rate
    double puissance;     // signal power over amplitude²
    int bitsTrame;        // bits that must all be right
    const char* couleur;  // in the plot
    const char* ideal;    // the receiver the ideal figure assumes
    bool trace = true;    // a curve in the plot
};

int BitsImet() { return static_cast<int>(8 * OctetsEmisImet(ConstruirePaquetImet(TelemetrieImet{})).size()); }

const std::vector<Famille>& Familles() {
    static const std::vector<Famille> f = {
        {Fam::M10, "M10", "M10", "", 4807.5, 1, 8 * kOctetsTrameSim, "#1f77b4", "coherent biphase, differential"},
        {Fam::M20, "M20", "M20", "bM20=1\r\n", 4800, 1, 8 * 70, "#9467bd", "coherent biphase, differential"},
        // An M20 heard with the M10 settings: only a demodulator that tracks both rates and frame lengths hears it.
        {Fam::M20, "M20 on M10", "M20", "", 4800, 1, 8 * 70, "#8c564b", "coherent biphase, differential", false},
        {Fam::M12, "M12", "M12", "bM12=1\r\n", 4800, 1, 10 * kOctetsTrameM12, "#d62728", "antipodal NRZ"},
        {Fam::Imet, "iMet", "IMET", "bImet=1\r\n", 2400, 0.5, BitsImet(), "#2ca02c", "coherent orthogonal FSK"},
    };
    return f;
}

// ---- ideal receiver ----------------------------------------------------

double Q(double x) { return 0.5 * std::erfc(x / std::sqrt(2.0)); }

double BerIdeal(Fam fam, double ebN0Db) {
    const double x = std::pow(10.0, ebN0Db / 10);
    switch (fam) {
        case Fam::M10:
        case Fam::M20: {
            const double q = Q(std::sqrt(2 * x));
            return 2 * q * (1 - q);
        }
        case Fam::M12: return Q(std::sqrt(2 * x));
        case Fam::Imet: return Q(std::sqrt(x));
    }
    return 1;
}

// Eb/N0 (dB) at which (1 - p)^n = 0.9.
double EbN0Ideal90(const Famille& f) {
    const double pMax = 1 - std::pow(0.9, 1.0 / f.bitsTrame);
    double lo = -5, hi = 30;
    for (int i = 0; i < 100; ++i) {
        const double mi = (lo + hi) / 2;
        (BerIdeal(f.fam, mi) > pMax ? lo : hi) = mi;
    }
    return (lo + hi) / 2;
}

// ---- one simulated flight through the station -----------------------------

struct Verite {
    std::int64_t secondeJour;
    long double lat, lon, alt, vMontee;
};

// The receivers of the third table, at a good Eb/N0 and the nominal rate.
struct Condition {
    const char* nom;
    FormePasseBas forme;
    double coupure;    // Hz, 0: none
    double decalage;   // DC offset, sample units
    double amplitude;  // sample units
    bool bruit = true;
    double passeHaut = 0;  // the sound input's AC coupling, Hz; 0: none
};

const Condition kConditions[] = {
    {"6 kHz 2nd-order Butterworth (the sweeps' receiver)", FormePasseBas::Butter2, kPasseBas, 0, 8000},
    {"no low-pass: the ideal square signal, no noise", FormePasseBas::Butter2, 0, 0, 8000, false},
    {"no low-pass: the ideal square signal, noise of the whole band", FormePasseBas::Butter2, 0, 0, 8000},
    {"6 kHz 4th-order Butterworth", FormePasseBas::Butter4, 6000, 0, 8000},
    {"5 kHz one-pole RC", FormePasseBas::RC, 5000, 0, 8000},
    {"DC offset of half the amplitude", FormePasseBas::Butter2, kPasseBas, 4000, 8000},
    {"amplitude 1000 instead of 8000", FormePasseBas::Butter2, kPasseBas, 0, 1000},
    {"sound input AC-coupled at 5 Hz", FormePasseBas::Butter2, kPasseBas, 0, 8000, true, 5},
    {"sound input AC-coupled at 20 Hz", FormePasseBas::Butter2, kPasseBas, 0, 8000, true, 20},
};

enum class Balayage { EbN0, Debit, Recepteur };

struct Point {
    const Famille* famille;
    bool sensible;
    double ebN0;       // dB
    double bauds;      // transmitter's nominal bit rate
    double ppm;        // and its offset
    Balayage quoi;
    int nbTrames;
    std::uint64_t graine;
    int condition = 0;  // in kConditions
    // Results.
    int envoyees = 0, bonnes = 0, fausses = 0;
    std::string detailFausses{};  // one line per false record
    double secondes = 0;  // in the WAV analysis
    double audio = 0;     // seconds of signal analysed

    double DebitReel() const { return bauds * (1 + ppm * 1e-6); }
    double Snr() const { return SnrDepuisEbN0(ebN0, DebitReel(), kRate, famille->puissance); }
    double Pourcent() const { return envoyees ? 100.0 * bonnes / envoyees : 0; }
};

class VueBanc : public ViewPort {
public:
    void TrameDecodee(int) override { releves.push_back(station->donnees); }
    Station* station = nullptr;
    std::vector<TDonneesSonde> releves;
};

template <typename Modulateur>
bool EcrireWav(const std::string& nom, Modulateur& m) {
    WavWriter w;
    if (!w.Ouvrir(nom, kRate)) return false;
    std::vector<std::int16_t> bloc(65536);
    for (std::int32_t n; (n = m.Generer(bloc.data(), static_cast<std::int32_t>(bloc.size()))) > 0;)
        if (!w.Ecrire(bloc.data(), n)) return false;
    return w.Fermer();
}

Canal CanalDuPoint(const Point& p) {
    const Condition& k = kConditions[p.condition];
    Canal c;
    c.rate = kRate;
    c.passeBas = k.coupure;
    c.forme = k.forme;
    c.decalage = k.decalage;
    c.amplitude = k.amplitude;
    c.passeHaut = k.passeHaut;
    if (k.bruit) c.snrDb = p.Snr();
    c.graine = p.graine;
    return c;
}

// Writes the flight of p to wav; the truth of every frame sent.
std::vector<Verite> Simuler(const Point& p, const std::string& wav) {
    std::vector<Verite> v;
    const Canal c = CanalDuPoint(p);
    bool ok = false;
    // The flight to the file, and what each frame carried; gpsS: a frame's GPS time in whole seconds.
    auto ecrire = [&](auto& modulateur, const auto& piste, auto gpsS) {
        ok = EcrireWav(wav, modulateur);
        for (int k = 0; k < modulateur.NbTrames(); ++k) {
            const auto t = piste.Trame(k);
            v.push_back({gpsS(t) % 86400, t.lat, t.lon, t.alt, t.vMontee});
        }
    };
    auto regler = [&](auto& s) {
        s.canal = c;
        s.bauds = p.bauds;
        s.decalagePpm = p.ppm;
        s.nbTrames = p.nbTrames;
    };
    switch (p.famille->fam) {
        case Fam::M10:
        case Fam::M20: {
            SignalM10 s;
            s.rate = c.rate;
            s.bauds = p.bauds;
            s.decalagePpm = p.ppm;
            s.snrDb = c.snrDb;  // none without noise
            s.passeBas = c.passeBas;
            s.formePasseBas = c.forme;
            s.decalage = c.decalage;
            s.amplitude = c.amplitude;
            s.graine = c.graine;
            s.passeHaut = c.passeHaut;
            s.nbTrames = p.nbTrames;
            if (p.famille->fam == Fam::M10) {
                PisteM10 piste;
                ModulateurM10 m(s, piste);
                ecrire(m, piste, [](const TelemetrieM10& t) { return static_cast<std::int64_t>(t.gpsMs / 1000); });
            } else {
                PisteM20 piste;
                ModulateurM20 m(s, piste);
                ecrire(m, piste, [](const TelemetrieM20& t) { return static_cast<std::int64_t>(t.gpsS); });
            }
            break;
        }
        case Fam::M12: {
            SignalM12 s;
            regler(s);
            PisteM12 piste;
            ModulateurM12 m(s, piste);
            ecrire(m, piste, [](const TelemetrieM12& t) { return static_cast<std::int64_t>(t.gpsMs / 1000); });
            break;
        }
        case Fam::Imet: {
            SignalImet s;
            regler(s);
            PisteImet piste;
            ModulateurImet m(s, piste);
            ecrire(m, piste, [](const TelemetrieImet& t) { return static_cast<std::int64_t>(t.gpsS); });
            break;
        }
    }
    if (!ok) throw std::runtime_error("cannot write " + wav);
    return v;
}

// The frame sent that a record is, or -1.
int FrameDe(const TDonneesSonde& d, const Famille& f, const std::vector<Verite>& v) {
    if (d.TypeSonde.str() != f.type) return -1;
    const std::int64_t s = d.Heure * 3600LL + d.Minute * 60LL + d.Seconde;
    for (std::size_t k = 0; k < v.size(); ++k) {
        if (v[k].secondeJour != s) continue;
        const bool ok = std::fabs(static_cast<double>(d.Lat - v[k].lat)) < 1e-5 &&
                        std::fabs(static_cast<double>(d.LonSignee() - v[k].lon)) < 1e-5 &&
                        std::fabs(d.Alti - static_cast<double>(v[k].alt)) <= 1 &&
                        std::fabs(static_cast<double>(d.Vmoc - v[k].vMontee)) < 0.05;
        return ok ? static_cast<int>(k) : -1;
    }
    return -1;
}

void Executer(Point& p, const std::string& dossier) {
    const std::string wav = dossier + "/vol.wav";
    const std::vector<Verite> verite = Simuler(p, wav);
    p.envoyees = static_cast<int>(verite.size());

    const std::string config = ConfigFileNameFor(dossier);
    {
        std::ofstream f(config, std::ios::binary | std::ios::trunc);
        f << "[Option]\r\nbHeureGPS_PC=1\r\nCorAltitude=0\r\nOffsetHeure=0\r\n" << p.famille->ini
          << "DemodSensible=" << (p.sensible ? 1 : 0) << "\r\n";
    }
    VueBanc vue;
    ManualClock horloge;
    auto station = std::make_unique<Station>(vue, horloge);
    vue.station = station.get();
    station->siteWeb.Dossier = dossier;
    station->FormShow(config);
    station->options.FichierWav = wav;
    const auto debut = std::chrono::steady_clock::now();
    station->AnalyseFichierWav();
    p.secondes = std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
    p.audio = static_cast<double>(station->EchWavLus) / kRate;

    std::vector<bool> vue_(verite.size(), false);
    for (const TDonneesSonde& d : vue.releves) {
        const int k = FrameDe(d, *p.famille, verite);
        if (k < 0) {
            ++p.fausses;
            char ligne[256];
            std::snprintf(ligne, sizeof ligne, "%s %02d:%02d:%02d lat %.7f lon %.7f alt %d",
                          d.TypeSonde.str().c_str(), d.Heure, d.Minute, d.Seconde, static_cast<double>(d.Lat),
                          static_cast<double>(d.LonSignee()), static_cast<int>(d.Alti));
            p.detailFausses += ligne;
            p.detailFausses += '\n';
        } else if (!vue_[static_cast<std::size_t>(k)]) {
            vue_[static_cast<std::size_t>(k)] = true;
            ++p.bonnes;
        }
    }
}

// ---- sweeps ---------------------------------------------------------------

struct Reglages {
    bool rapide = false;
    int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    int nbTrames = 0;  // 0: 60, 30 when quick
    double ebN0Debit = 20;
    std::string sortie = "docs";
    std::vector<std::string> familles;  // names to run (empty: all)
    std::uint64_t decalageGraine = 0;   // added to every point's seed: another draw of the same sweep
};

std::vector<double> Pas(double a, double b, double pas) {
    std::vector<double> v;
    for (double x = a; x <= b + 1e-9; x += pas) v.push_back(std::nearbyint(x * 1000) / 1000);
    return v;
}

std::vector<Point> Balayages(const Reglages& r) {
    std::vector<Point> points;
    const int n = r.nbTrames > 0 ? r.nbTrames : (r.rapide ? 30 : 60);
    std::uint64_t graine = 1;
    for (const Famille& f : Familles()) {
        if (!r.familles.empty() && std::find(r.familles.begin(), r.familles.end(), f.nom) == r.familles.end()) continue;
        for (const bool sensible : {false, true}) {
            // The same noise for both modes.
            graine = 1000 * static_cast<std::uint64_t>(&f - Familles().data()) + 1 + r.decalageGraine;
            for (const double e : r.rapide ? Pas(4, 20, 2) : Pas(4, 20, 1))
                points.push_back({&f, sensible, e, f.bauds, 0, Balayage::EbN0, n, graine++});
            const bool large = f.fam == Fam::M12 || f.fam == Fam::Imet;
            const std::vector<double> pct = large ? (r.rapide ? Pas(-2, 2, 1) : Pas(-2, 2, 0.5))
                                                  : (r.rapide ? std::vector<double>{-0.3, -0.1, 0, 0.1, 0.3} : Pas(-0.3, 0.3, 0.1));
            for (const double x : pct)
                points.push_back({&f, sensible, r.ebN0Debit, f.bauds, x * 1e4, Balayage::Debit, n, graine++});
            if (f.fam == Fam::M10)
                for (const double b : {4806.0, 4808.0})
                    points.push_back({&f, sensible, r.ebN0Debit, b, 0, Balayage::Debit, n, graine++});
            for (int k = 1; k < static_cast<int>(std::size(kConditions)); ++k)
                points.push_back({&f, sensible, r.ebN0Debit, f.bauds, 0, Balayage::Recepteur, n, graine++, k});
        }
    }
    return points;
}

// ---- output ---------------------------------------------------------------

std::string Fmt(const char* format, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

std::string Cellule(const Point& p) {
    std::string s = std::to_string(p.bonnes) + "/" + std::to_string(p.envoyees);
    if (p.fausses) s += " (" + std::to_string(p.fausses) + " false)";
    return s;
}

const Point* Trouver(const std::vector<Point>& pts, const Famille& f, bool sensible, bool debit, double x) {
    for (const Point& p : pts)
        if (p.famille == &f && p.sensible == sensible && p.quoi == (debit ? Balayage::Debit : Balayage::EbN0) &&
            std::fabs((debit ? (p.DebitReel() / f.bauds - 1) * 100 : p.ebN0) - x) < 1e-6)
            return &p;
    return nullptr;
}

double OffsetPct(const Point& p) {
    const double x = (p.DebitReel() / p.famille->bauds - 1) * 100;
    return std::fabs(x) < 1e-9 ? 0 : x;
}

// Eb/N0 from which every point reaches 90 %, interpolated; nullopt when the
// highest point does not; -inf when even the lowest does.
std::optional<double> EbN090(const std::vector<Point>& pts, const Famille& f, bool sensible) {
    std::vector<const Point*> c;
    for (const Point& p : pts)
        if (p.famille == &f && p.sensible == sensible && p.quoi == Balayage::EbN0) c.push_back(&p);
    std::sort(c.begin(), c.end(), [](const Point* a, const Point* b) { return a->ebN0 < b->ebN0; });
    int dernier = -1;
    for (std::size_t i = 0; i < c.size(); ++i)
        if (c[i]->Pourcent() < 90) dernier = static_cast<int>(i);
    if (dernier < 0) return -INFINITY;
    if (dernier + 1 >= static_cast<int>(c.size())) return std::nullopt;
    const Point& a = *c[static_cast<std::size_t>(dernier)];
    const Point& b = *c[static_cast<std::size_t>(dernier + 1)];
    return a.ebN0 + (90 - a.Pourcent()) / (b.Pourcent() - a.Pourcent()) * (b.ebN0 - a.ebN0);
}

bool Presente(const std::vector<Point>& pts, const Famille& f) {
    return std::any_of(pts.begin(), pts.end(), [&f](const Point& p) { return p.famille == &f; });
}

std::string Tableau(const std::vector<Point>& pts, const Reglages& r, double duree) {
    std::ostringstream o;
    std::vector<std::reference_wrapper<const Famille>> fs;
    for (const Famille& f : Familles())
        if (Presente(pts, f)) fs.emplace_back(f);
    o << "# Sensitivity of the reception\n\n"
      << "Simulated flights of " << pts.front().nbTrames << " frames at " << kRate
      << " Hz, white noise added before a 6 kHz 2nd-order Butterworth low-pass, through the station's WAV analysis."
      << " A cell is frames decoded with the values sent / frames sent; false frames (decoded values that were never"
      << " sent) are shown when there are any. exact: DemodSensible=0, sensitive: DemodSensible=1."
      << (r.rapide ? " Quick run (coarser sweeps, fewer frames)." : "") << "\n\n";

    o << "## Frames decoded against Eb/N0\n\n"
      << "SNR is the whole-band SNR the simulator sets (amplitude² over the noise in 0..22050 Hz):"
      << " Eb/N0 + 10·log10(Rb / 22050), shown for 4800 bit/s (M10 at 4807.5 bit/s: 0.01 dB more). The iMet's"
      << " is the same: half the bit rate, and sine tones of half the power of a square signal.\n\n";
    o << "| Eb/N0 dB | SNR dB |";
    for (const Famille& f : fs) o << " " << f.nom << " exact | " << f.nom << " sensitive |";
    o << "\n|---:|---:|";
    for (std::size_t i = 0; i < fs.size(); ++i) o << "---:|---:|";
    o << "\n";
    std::vector<double> ebs;
    for (const Point& p : pts)
        if (p.quoi == Balayage::EbN0 && std::find(ebs.begin(), ebs.end(), p.ebN0) == ebs.end()) ebs.push_back(p.ebN0);
    std::sort(ebs.begin(), ebs.end());
    for (const double e : ebs) {
        o << "| " << Fmt("%.0f", e) << " | " << Fmt("%.1f", SnrDepuisEbN0(e, 4800, kRate)) << " |";
        for (const Famille& f : fs)
            for (const bool s : {false, true}) {
                const Point* p = Trouver(pts, f, s, false, e);
                o << " " << (p ? Cellule(*p) : "") << " |";
            }
        o << "\n";
    }

    o << "\n## Frames decoded against the transmitter's bit rate\n\n"
      << "At Eb/N0 = " << Fmt("%.0f", r.ebN0Debit) << " dB; the station at its default bit rate settings.\n\n"
      << "| Family | Bit rate | Offset | exact | sensitive |\n|---|---:|---:|---:|---:|\n";
    for (const Famille& f : fs) {
        std::vector<const Point*> c;
        for (const Point& p : pts)
            if (p.famille == &f && !p.sensible && p.quoi == Balayage::Debit) c.push_back(&p);
        std::sort(c.begin(), c.end(), [](const Point* a, const Point* b) { return a->DebitReel() < b->DebitReel(); });
        for (const Point* p : c) {
            const Point* s = nullptr;
            for (const Point& q : pts)
                if (q.famille == &f && q.sensible && q.quoi == Balayage::Debit && q.bauds == p->bauds && q.ppm == p->ppm) s = &q;
            o << "| " << f.nom << " | " << Fmt("%.1f", p->DebitReel()) << " | " << Fmt("%+.2f %%", OffsetPct(*p)) << " | "
              << Cellule(*p) << " | " << (s ? Cellule(*s) : "") << " |\n";
        }
    }

    o << "\n## Frames decoded through other receivers\n\n"
      << "At Eb/N0 = " << Fmt("%.0f", r.ebN0Debit) << " dB and the nominal bit rate.\n\n| Receiver |";
    for (const Famille& f : fs) o << " " << f.nom << " exact | " << f.nom << " sensitive |";
    o << "\n|---|";
    for (std::size_t i = 0; i < fs.size(); ++i) o << "---:|---:|";
    o << "\n";
    for (int k = 0; k < static_cast<int>(std::size(kConditions)); ++k) {
        o << "| " << kConditions[k].nom << " |";
        for (const Famille& f : fs)
            for (const bool sens : {false, true}) {
                const Point* trouve = nullptr;
                for (const Point& p : pts)
                    if (p.famille == &f && p.sensible == sens &&
                        (k == 0 ? p.quoi == Balayage::Debit && p.ppm == 0 && p.bauds == f.bauds
                                : p.quoi == Balayage::Recepteur && p.condition == k))
                        trouve = &p;
                o << " " << (trouve ? Cellule(*trouve) : "") << " |";
            }
        o << "\n";
    }

    o << "\n## Eb/N0 at 90 % of frames\n\n"
      << "Ideal: the Eb/N0 at which an ideal receiver of the family's line coding keeps 90 % of its frames"
      << " (derivation in bench/sensibilite.cpp). Distance: how far each mode is from it.\n\n"
      << "| Family | Ideal receiver | Bits a frame | Ideal dB | exact dB | distance | sensitive dB | distance |\n"
      << "|---|---|---:|---:|---:|---:|---:|---:|\n";
    for (const Famille& f : fs) {
        const double ideal = EbN0Ideal90(f);
        o << "| " << f.nom << " | " << f.ideal << " | " << f.bitsTrame << " | " << Fmt("%.1f", ideal) << " |";
        for (const bool s : {false, true}) {
            const std::optional<double> e = EbN090(pts, f, s);
            if (!e) o << " > " << Fmt("%.0f", ebs.back()) << " | > " << Fmt("%.1f", ebs.back() - ideal) << " |";
            else if (std::isinf(*e)) o << " ≤ " << Fmt("%.0f", ebs.front()) << " | ≤ " << Fmt("%+.1f", ebs.front() - ideal) << " |";
            else o << " " << Fmt("%.1f", *e) << " | " << Fmt("%+.1f", *e - ideal) << " |";
        }
        o << "\n";
    }
    int fausses = 0;
    double audio[2] = {}, calcul[2] = {};
    for (const Point& p : pts) {
        fausses += p.fausses;
        audio[p.sensible] += p.audio;
        calcul[p.sensible] += p.secondes;
    }
    o << "\nFalse frames in all: " << fausses << ". " << pts.size() << " flights in " << Fmt("%.0f", duree) << " s;"
      << " the WAV analysis ran at " << Fmt("%.0f", audio[0] / calcul[0]) << "x real time in the exact mode, "
      << Fmt("%.0f", audio[1] / calcul[1]) << "x in the sensitive mode (" << r.threads << " threads on a shared machine:"
      << " a rough figure, bench/analyse-temps-reel.sh measures throughput).\n";
    return o.str();
}

// ---- plot -------------------------------------------------------------------

struct Panneau {
    double x0, y0, l, h;       // place in the picture
    double xmin, xmax;         // axis range
    std::string titre, axeX;
};

std::string Svg(const std::vector<Point>& pts, const Reglages& r) {
    std::ostringstream o;
    const double L = 1260, H = 470;
    o << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << L << "\" height=\"" << H << "\" viewBox=\"0 0 " << L << " "
      << H << "\" font-family=\"sans-serif\" font-size=\"12\">\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    std::vector<double> ebs;
    for (const Point& p : pts)
        if (p.quoi == Balayage::EbN0) ebs.push_back(p.ebN0);
    const auto [emin, emax] = std::minmax_element(ebs.begin(), ebs.end());
    const Panneau panneaux[] = {
        {60, 40, 440, 330, *emin, *emax, "Frames decoded against Eb/N0", "Eb/N0 (dB)"},
        {570, 40, 300, 330, -0.3, 0.3, "M10, M20: bit-rate offset (Eb/N0 " + Fmt("%.0f", r.ebN0Debit) + " dB)", "offset (%)"},
        {930, 40, 300, 330, -2, 2, "M12, iMet: bit-rate offset", "offset (%)"},
    };
    for (int ip = 0; ip < 3; ++ip) {
        const Panneau& pn = panneaux[ip];
        auto X = [&](double x) { return pn.x0 + (x - pn.xmin) / (pn.xmax - pn.xmin) * pn.l; };
        auto Y = [&](double y) { return pn.y0 + pn.h - y / 100 * pn.h; };
        o << "<text x=\"" << pn.x0 + pn.l / 2 << "\" y=\"" << pn.y0 - 14 << "\" text-anchor=\"middle\" font-weight=\"bold\">"
          << pn.titre << "</text>\n";
        o << "<rect x=\"" << pn.x0 << "\" y=\"" << pn.y0 << "\" width=\"" << pn.l << "\" height=\"" << pn.h
          << "\" fill=\"none\" stroke=\"#444\"/>\n";
        for (int y = 0; y <= 100; y += 20) {
            o << "<line x1=\"" << pn.x0 << "\" x2=\"" << pn.x0 + pn.l << "\" y1=\"" << Y(y) << "\" y2=\"" << Y(y)
              << "\" stroke=\"#ddd\"/><text x=\"" << pn.x0 - 6 << "\" y=\"" << Y(y) + 4 << "\" text-anchor=\"end\">" << y
              << "</text>\n";
        }
        const int nbGrad = ip == 0 ? static_cast<int>(std::lround(pn.xmax - pn.xmin)) : (ip == 1 ? 6 : 8);
        for (int i = 0; i <= nbGrad; ++i) {
            const double x = pn.xmin + (pn.xmax - pn.xmin) * i / nbGrad;
            o << "<line x1=\"" << X(x) << "\" x2=\"" << X(x) << "\" y1=\"" << pn.y0 << "\" y2=\"" << pn.y0 + pn.h
              << "\" stroke=\"#eee\"/><text x=\"" << X(x) << "\" y=\"" << pn.y0 + pn.h + 16 << "\" text-anchor=\"middle\">"
              << Fmt(ip == 0 ? "%.0f" : (ip == 1 ? "%.1f" : "%.1f"), x) << "</text>\n";
        }
        o << "<text x=\"" << pn.x0 + pn.l / 2 << "\" y=\"" << pn.y0 + pn.h + 34 << "\" text-anchor=\"middle\">" << pn.axeX
          << "</text>\n";
        if (ip == 0)
            o << "<text transform=\"translate(" << pn.x0 - 36 << "," << pn.y0 + pn.h / 2
              << ") rotate(-90)\" text-anchor=\"middle\">frames decoded (%)</text>\n";
        for (const Famille& f : Familles()) {
            if (!f.trace || !Presente(pts, f)) continue;
            const bool large = f.fam == Fam::M12 || f.fam == Fam::Imet;
            if ((ip == 1 && large) || (ip == 2 && !large)) continue;
            if (ip == 0) {
                // The ideal receiver's 90 % point.
                const double xi = EbN0Ideal90(f);
                if (xi >= pn.xmin && xi <= pn.xmax)
                    o << "<line x1=\"" << X(xi) << "\" x2=\"" << X(xi) << "\" y1=\"" << pn.y0 << "\" y2=\"" << pn.y0 + pn.h
                      << "\" stroke=\"" << f.couleur << "\" stroke-dasharray=\"1,3\"/>\n";
            }
            for (const bool s : {false, true}) {
                std::vector<std::pair<double, double>> c;
                for (const Point& p : pts)
                    if (p.famille == &f && p.sensible == s && p.quoi == (ip != 0 ? Balayage::Debit : Balayage::EbN0))
                        c.emplace_back(ip == 0 ? p.ebN0 : OffsetPct(p), p.Pourcent());
                std::sort(c.begin(), c.end());
                o << "<polyline fill=\"none\" stroke=\"" << f.couleur << "\" stroke-width=\"2\""
                  << (s ? "" : " stroke-dasharray=\"6,4\"") << " points=\"";
                for (const auto& [x, y] : c) o << Fmt("%.1f", X(x)) << "," << Fmt("%.1f", Y(y)) << " ";
                o << "\"/>\n";
                for (const auto& [x, y] : c)
                    o << "<circle cx=\"" << Fmt("%.1f", X(x)) << "\" cy=\"" << Fmt("%.1f", Y(y)) << "\" r=\"2.5\" fill=\""
                      << (s ? f.couleur : "white") << "\" stroke=\"" << f.couleur << "\"/>\n";
            }
        }
    }
    // Legend.
    double lx = 60;
    const double ly = H - 40;
    for (const Famille& f : Familles()) {
        if (!f.trace || !Presente(pts, f)) continue;
        for (const bool s : {false, true}) {
            o << "<line x1=\"" << lx << "\" x2=\"" << lx + 30 << "\" y1=\"" << ly << "\" y2=\"" << ly << "\" stroke=\""
              << f.couleur << "\" stroke-width=\"2\"" << (s ? "" : " stroke-dasharray=\"6,4\"") << "/><text x=\"" << lx + 36
              << "\" y=\"" << ly + 4 << "\">" << f.nom << (s ? " sensitive" : " exact") << "</text>\n";
            lx += 145;
        }
    }
    o << "<text x=\"60\" y=\"" << H - 14
      << "\">Dotted verticals: Eb/N0 at which an ideal receiver of each family's line coding keeps 90 % of its frames. "
      << pts.front().nbTrames << " frames a point, 44.1 kHz, noise before a 6 kHz low-pass.</text>\n";
    o << "</svg>\n";
    return o.str();
}

int Principal(int argc, char** argv) {
    Reglages r;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto valeur = [&]() -> std::string {
            if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
            return argv[++i];
        };
        if (a == "--quick") r.rapide = true;
        else if (a == "--threads") r.threads = std::max(1, std::stoi(valeur()));
        else if (a == "--frames") r.nbTrames = std::clamp(std::stoi(valeur()), 2, 600);
        else if (a == "--ebn0-rate") r.ebN0Debit = std::stod(valeur());
        else if (a == "--out") r.sortie = valeur();
        else if (a == "--seed") r.decalageGraine = std::stoull(valeur());
        else if (a == "--family") {
            r.familles.push_back(valeur());
            if (std::none_of(Familles().begin(), Familles().end(), [&r](const Famille& f) { return r.familles.back() == f.nom; }))
                throw std::invalid_argument("unknown family '" + r.familles.back() + "' (M10, M20, \"M20 on M10\", M12, iMet)");
        }
        else if (a == "--help" || a == "-h") {
            std::puts("Usage: bench_sensibilite [--quick] [--threads N] [--frames N] [--ebn0-rate DB] [--family NAME]...\n"
                      "                         [--seed N] [--out DIR]\n\n"
                      "Frames decoded against Eb/N0 and bit-rate offset, per family and demodulation mode.\n"
                      "--family runs only the families named (M10, M20, \"M20 on M10\", M12, iMet; repeatable).\n"
                      "--seed N draws other noise: N is added to every point's seed (default 0).\n"
                      "Writes DIR/sensibilite.md and DIR/sensibilite.svg (default DIR: docs).");
            return 0;
        } else {
            std::fprintf(stderr, "bench_sensibilite: unknown option '%s' (see --help)\n", a.c_str());
            return 2;
        }
    }
    std::vector<Point> points = Balayages(r);
    const auto debut = std::chrono::steady_clock::now();
    const std::filesystem::path base =
        std::filesystem::temp_directory_path() / ("sondalis-sensibilite-" + std::to_string(::getpid()));
    std::atomic<std::size_t> suivant{0};
    std::atomic<int> faits{0};
    std::mutex sortie;
    std::string erreur;
    auto travail = [&](int t) {
        const std::string dossier = (base / std::to_string(t)).string();
        std::filesystem::create_directories(dossier);
        for (std::size_t i; (i = suivant++) < points.size();) {
            try {
                Executer(points[i], dossier);
            } catch (const std::exception& e) {
                const std::lock_guard<std::mutex> l(sortie);
                erreur = e.what();
            }
            const int n = ++faits;
            const std::lock_guard<std::mutex> l(sortie);
            std::fprintf(stderr, "\r%d/%zu flights", n, points.size());
        }
    };
    std::vector<std::thread> fils;
    for (int t = 0; t < r.threads; ++t) fils.emplace_back(travail, t);
    for (std::thread& f : fils) f.join();
    std::filesystem::remove_all(base);
    std::fprintf(stderr, "\n");
    if (!erreur.empty()) {
        std::fprintf(stderr, "bench_sensibilite: %s\n", erreur.c_str());
        return 1;
    }
    const double duree = std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
    // What the false records were, for whoever looks into them.
    for (const Point& p : points)
        if (p.fausses)
            std::fprintf(stderr, "false records: %s %s, Eb/N0 %.1f dB, %.1f bit/s, receiver \"%s\", seed %llu:\n%s",
                         p.famille->nom, p.sensible ? "sensitive" : "exact", p.ebN0, p.DebitReel(),
                         kConditions[p.condition].nom, static_cast<unsigned long long>(p.graine), p.detailFausses.c_str());
    const std::string md = Tableau(points, r, duree);
    std::fputs(md.c_str(), stdout);
    std::filesystem::create_directories(r.sortie);
    std::ofstream(r.sortie + "/sensibilite.md", std::ios::binary | std::ios::trunc) << md;
    std::ofstream(r.sortie + "/sensibilite.svg", std::ios::binary | std::ios::trunc) << Svg(points, r);
    std::fprintf(stderr, "written %s/sensibilite.md and %s/sensibilite.svg\n", r.sortie.c_str(), r.sortie.c_str());
    return 0;
}

}  // namespace
}  // namespace sondalis

int main(int argc, char** argv) {
    try {
        return sondalis::Principal(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_sensibilite: %s\n", e.what());
        return 2;
    }
}

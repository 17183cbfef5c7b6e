// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary samples through the whole station, live or as a recorded file.
//
// Input: a header choosing the entry (live buffers or WAV analysis), the
// sample width, the session's rate and the options, then commands until the
// input ends:
//   0..4  a buffer: 16-bit count, then the samples (8-bit: the high byte);
//         a recorded file holds one buffer, and an input analyses six at most
//   5     the options rewritten (another flag word) and reloaded
//   6     a new text in the bit-rate box, or the sensitive mode switched
//   7     a new session (live: listening restarted at another rate) and a timer tick
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "app/Station.h"
#include "config/Options.h"
#include "sim/WavWriter.h"
#include "util/Clock.h"

using namespace sondalis;

namespace {

constexpr int kAnalysesMax = 6;

const char* const kBauds[] = {"4807.5", "4800", "2400", "9600", "1200", "882", "44100", "0", "-1", "nan", "1e308"};

std::int32_t Rate(fuzz::Entree& in) {
    static constexpr std::int32_t kTable[] = {44100, 48000, 22050, 8000, 96000, 11025, 16000};
    const std::uint8_t c = in.Octet();
    if (c < 7 * 32) return kTable[c % 7];
    // Anything a listening input accepts.
    return 8000 + static_cast<std::int32_t>((static_cast<std::uint32_t>(in.Mot()) * 6) % 376001);
}

std::string TexteBauds(fuzz::Entree& in) {
    const std::uint8_t c = in.Octet();
    if (c < 200) return kBauds[c % std::size(kBauds)];
    return in.Texte();
}

// The configuration file of one flag word; the files it names are in the scratch folder.
std::string Ini(fuzz::Entree& in) {
    const std::string dir = fuzz::Dossier() + "/";
    const std::uint16_t f = in.Mot();
    const std::uint8_t famille = in.Octet();
    std::string s = "[Option]\n";
    auto cle = [&s](const char* k, const std::string& v) { s += std::string(k) + "=" + v + "\n"; };
    cle("bImet", (famille & 3) == 2 ? "1" : "0");
    cle("bM12", (famille & 3) == 1 ? "1" : "0");
    cle("bM20", (famille & 3) == 3 ? "1" : "0");
    cle("bInvImet", f & 1 ? "1" : "0");
    cle("bInvM12", f & 2 ? "1" : "0");
    cle("bCRC", f & 4 ? "1" : "0");
    cle("bEnrScope", f & 8 ? "1" : "0");
    cle("bCheckImet", f & 16 ? "0" : "1");
    cle("AffTramErr", f & 32 ? "1" : "0");
    cle("AffHexa", f & 64 ? "1" : "0");
    cle("bAlter", f & 128 ? std::to_string(kHiddenModeKey) : "0");
    cle("bHeureGPS_PC", f & 256 ? "1" : "0");
    cle("AffDetail", f & 512 ? "1" : "0");
    cle("AffAutomScope", f & 1024 ? "1" : "0");
    cle("AffReduit", f & 2048 ? "1" : "0");
    cle("ListAff", f & 4096 ? "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 99" : "0 1 2 3");
    // Mostly the usual frame length; now and then any, past a slot's bytes too.
    const int lg = famille >> 2;
    cle("LgTrame", std::to_string(lg < 48 ? 100 : (lg - 48) * 14));
    cle("OffsetHeure", std::to_string(static_cast<std::int8_t>(in.Octet())));
    cle("CorAltitude", std::to_string(static_cast<std::int16_t>(in.Mot())));
    cle("SeuilTrig", std::to_string(in.Mot()));
    const std::uint8_t plus = in.Octet();
    cle("DemodSensible", plus & 1 ? "1" : "0");
    cle("Bauds", TexteBauds(in));
    cle("BaudsM12", TexteBauds(in));
    cle("BaudsImet", TexteBauds(in));
    cle("BaudsM20", TexteBauds(in));
    cle("NomFichierListMsg", f & 8192 ? dir + "liste.txt" : "");
    cle("NomFichierLog", f & 16384 ? dir + "journal.txt" : "");
    cle("FichTrameDest", dir + "trames.txt");
    cle("EnregistrementTrameHex", f & 32768 ? "1" : "0");
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Entree in(data, size);
    const std::string dir = fuzz::Dossier();
    const std::string config = ConfigFileNameFor(dir);
    const std::string wavPath = dir + "/bloc.wav";

    const std::uint8_t mode = in.Octet();
    const bool wav = mode & 1;
    const bool huitBits = mode & 2;
    std::int32_t rate = Rate(in);
    fuzz::Ecrire(config, Ini(in));

    fuzz::VueMuette vue;
    ManualClock horloge;
    Station station(vue, horloge);
    station.siteWeb.Dossier = dir;
    station.FormShow(config);
    if (!wav) {
        station.PreparerEcoute();
        station.DemarrerEcoute(rate);
    }

    std::vector<std::int16_t> bloc;
    int analyses = 0;
    while (in.Restant() > 0) {
        const std::uint8_t c = in.Octet() % 8;
        if (c <= 4) {
            const std::size_t n = in.Mot();
            const std::string_view octets = in.Octets(huitBits ? n : 2 * n);
            bloc.clear();
            if (huitBits) {
                for (const char o : octets) bloc.push_back(static_cast<std::int16_t>(static_cast<std::int8_t>(o) * 256));
            } else {
                for (std::size_t i = 0; i + 1 < octets.size(); i += 2)
                    bloc.push_back(static_cast<std::int16_t>(static_cast<std::uint8_t>(octets[i]) |
                                                             (static_cast<std::uint8_t>(octets[i + 1]) << 8)));
            }
            if (wav) {
                // An analysis opens and writes files: a few per input keep the target fast.
                if (++analyses > kAnalysesMax) break;
                WavWriter w;
                if (!w.Ouvrir(wavPath, rate) || !w.Ecrire(bloc.data(), static_cast<std::int32_t>(bloc.size())) ||
                    !w.Fermer())
                    __builtin_trap();
                station.options.FichierWav = wavPath;
                station.AnalyseFichierWav();
            } else {
                station.BufferAudio(bloc.data(), static_cast<std::int32_t>(2 * bloc.size()));
            }
        } else if (c == 5) {
            fuzz::Ecrire(config, Ini(in));
            station.LoadOptions();
        } else if (c == 6) {
            if (in.Bool())
                station.BasculerDemodSensible();
            else
                station.Bauds1Change(TexteBauds(in));
        } else {
            rate = Rate(in);
            if (!wav) {
                station.ArreterEcoute();
                station.PreparerEcoute();
                station.DemarrerEcoute(rate);
            }
            horloge.AdvanceMs(100);
            station.Timer1Timer();
            station.Timer2Timer();
        }
    }
    station.ArreterEcoute();
    return 0;
}

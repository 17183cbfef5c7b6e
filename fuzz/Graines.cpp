// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the seed inputs of the fuzz targets from the signal simulators:
//   sondalis_graines FOLDER   (FOLDER/<target>/<name>)
// The files are small: a frame or two at a low rate, in the targets' own
// input layouts.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/SimImet.h"
#include "sim/SimM10.h"
#include "sim/SimM12.h"
#include "sim/SimM20.h"

using namespace sondalis;

namespace {

// Set once from the command line in main before any file is written; every seed lands under it.
std::string racine;

// Creates FOLDER/target when needed, then overwrites FOLDER/target/name with the bytes.
void Ecrire(const std::string& cible, const std::string& nom, const std::string& octets) {
    std::filesystem::create_directories(racine + "/" + cible);
    std::ofstream(racine + "/" + cible + "/" + nom, std::ios::binary) << octets;
}

// Little-endian, low byte first, the order Entree::Mot reads back: 0x0400 becomes the bytes 00 04.
void Mot(std::string& s, std::uint16_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
}
// Low half then high half, so a 32-bit value takes four little-endian bytes, as RIFF headers need.
void Mot32(std::string& s, std::uint32_t v) {
    Mot(s, static_cast<std::uint16_t>(v));
    Mot(s, static_cast<std::uint16_t>(v >> 16));
}

template <typename Modulateur>
std::vector<std::int16_t> Echantillons(Modulateur&& m) {
    // Sized from the modulator's own count, then filled by repeated Generer calls into the space
    // still free; a call returning zero or less stops early and the vector is cut to what was
    // produced.
    std::vector<std::int16_t> e(static_cast<std::size_t>(m.NbEchantillons()));
    std::size_t n = 0;
    while (n < e.size()) {
        const std::int32_t k = m.Generer(e.data() + n, static_cast<std::int32_t>(e.size() - n));
        if (k <= 0) break;
        n += static_cast<std::size_t>(k);
    }
    e.resize(n);
    return e;
}

// fuzz_station: 8-bit samples, the family's usual options; live, buffers of
// an eighth of a second, or one recorded file.
std::string Station(int famille, std::int32_t rate, const std::vector<std::int16_t>& e, bool wav, bool sensible = false) {
    std::string s;
    // Bit 1 is always set and bit 0 chooses one recorded file over live buffers.
    s += static_cast<char>((wav ? 1 : 0) | 2);
    // Rate code 0 means 44100 Hz and code 2 is used for any other rate, here only 22050 Hz.
    s += static_cast<char>(rate == 44100 ? 0 : 2);  // 44100 or 22050 Hz
    Mot(s, 0x0400);             // flags: AffAutomScope
    s += static_cast<char>(famille == 0 ? 0 : famille == 1 ? 1 : famille == 2 ? 2 : 3);  // M10, M12, iMet, M20
    s += static_cast<char>(0);  // OffsetHeure
    Mot(s, 48);                 // CorAltitude
    Mot(s, 1000);               // SeuilTrig
    s += static_cast<char>(sensible ? 1 : 0);  // DemodSensible
    s += static_cast<char>(0);  // Bauds 4807.5
    s += static_cast<char>(1);  // BaudsM12 4800
    s += static_cast<char>(2);  // BaudsImet 2400
    s += static_cast<char>(1);  // BaudsM20 4800
    // Each buffer is a zero byte, a 16-bit length and that many 8-bit samples; live buffers hold
    // at most 5512 samples, about an eighth of a second at 44100 Hz, so 11025 samples give buffers
    // of 5512, 5512 and 1, while the recorded file takes up to 65535, the largest 16-bit length.
    for (std::size_t i = 0; i < e.size();) {
        const std::size_t n = std::min<std::size_t>(e.size() - i, wav ? 65535 : 5512);
        s += static_cast<char>(0);
        Mot(s, static_cast<std::uint16_t>(n));
        // Keeps the top 8 bits of each signed sample, so -32768 becomes -128 and 32767 becomes
        // 127.
        for (std::size_t k = 0; k < n; ++k) s += static_cast<char>(e[i + k] >> 8);
        i += n;
    }
    return s;
}

// fuzz_trames: family, flags, hour offset, altitude correction, M12 start byte, frame.
std::string Trame(int famille, std::uint8_t flags, std::int16_t echRef, const std::uint8_t* o, std::size_t n) {
    std::string s;
    s += static_cast<char>(famille);
    s += static_cast<char>(flags);
    s += static_cast<char>(0);
    Mot(s, 48);
    // The reference value goes as a 16-bit word: 4 for the M12 seed, 0 for the others.
    Mot(s, static_cast<std::uint16_t>(echRef));
    s.append(reinterpret_cast<const char*>(o), n);
    return s;
}

// A RIFF/WAVE file: a format chunk, optional extra chunk, data.
std::string Wav(std::uint16_t format, std::uint16_t canaux, std::uint32_t rate, std::uint16_t bits,
                const std::string& donnees, std::uint32_t tailleDonnees, bool extra) {
    std::string fmt;
    Mot(fmt, format);
    Mot(fmt, canaux);
    Mot32(fmt, rate);
    // Byte rate and block alignment follow from the other fields: 22050 Hz stereo 16-bit gives
    // 88200 bytes per second and 4-byte blocks.
    Mot32(fmt, rate * canaux * bits / 8);
    Mot(fmt, static_cast<std::uint16_t>(canaux * bits / 8));
    Mot(fmt, bits);
    // The extensible tag 0xFFFE adds a size of 22, the valid bits, a channel mask and the
    // subformat GUID, making the format chunk 40 bytes instead of 16.
    if (format == 0xFFFE) {
        Mot(fmt, 22);
        Mot(fmt, bits);
        Mot32(fmt, canaux == 1 ? 4 : 3);
        // KSDATAFORMAT_SUBTYPE_PCM
        const std::uint8_t guid[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
        fmt.append(reinterpret_cast<const char*>(guid), 16);
    }
    std::string corps = "WAVE";
    corps += "fmt ";
    Mot32(corps, static_cast<std::uint32_t>(fmt.size()));
    corps += fmt;
    // A LIST chunk holding only INFO sits between format and data, so a reader must step over a
    // chunk it does not use.
    if (extra) {
        corps += "LIST";
        Mot32(corps, 4);
        corps += "INFO";
    }
    corps += "data";
    // The declared data size is passed apart from the bytes, so a seed can claim 0 or 0xFFFFFFFF
    // while holding 400 bytes.
    Mot32(corps, tailleDonnees);
    corps += donnees;
    std::string s = "RIFF";
    // The RIFF size counts everything after the 8-byte RIFF header.
    Mot32(s, static_cast<std::uint32_t>(corps.size()));
    return s + corps;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sondalis_graines FOLDER\n");
        return 2;
    }
    racine = argv[1];

    // ---- one burst of each family (iMet at 22050 Hz, the others at 44100 Hz)
    SignalM10 m10;
    m10.rate = 44100;
    m10.nbTrames = 1;
    m10.delai = 0.02;
    m10.duree = 0.25;
    const auto eM10 = Echantillons(ModulateurM10(m10, PisteM10{}));
    // The M20 burst reuses the M10 settings with only the baud rate changed to 4800.
    SignalM10 m20 = m10;
    m20.bauds = 4800;
    const auto eM20 = Echantillons(ModulateurM20(m20, PisteM20{}));
    SignalM12 m12;
    m12.canal.rate = 44100;
    m12.nbTrames = 1;
    m12.delai = 0.02;
    m12.duree = 0.2;
    auto eM12 = Echantillons(ModulateurM12(m12, PisteM12{}));
    SignalImet imet;
    imet.canal.rate = 22050;
    imet.nbTrames = 1;
    imet.delai = 0.02;
    const auto eImet = Echantillons(ModulateurImet(imet, PisteImet{}));

    Ecrire("station", "m10", Station(0, 44100, eM10, false));
    Ecrire("station", "m10-wav", Station(0, 44100, eM10, true));
    Ecrire("station", "m12", Station(1, 44100, eM12, false));
    Ecrire("station", "imet", Station(2, 22050, eImet, false));
    Ecrire("station", "m20", Station(3, 44100, eM20, false));
    // The same bursts again with the sensitive demodulation byte set, one live and one as a
    // recorded file.
    Ecrire("station", "m10-sensible", Station(0, 44100, eM10, false, true));
    Ecrire("station", "m20-sensible", Station(3, 44100, eM20, true, true));

    // ---- frames for the field decoders
    for (const TypeM10 t : {TypeM10::M10, TypeM10::M2k2, TypeM10::M10G}) {
        const TrameM10 tr = ConstruireTrameM10(t, TelemetrieM10{});
        Ecrire("trames", std::string("m10-") + NomTypeM10(t), Trame(0, 0, 0, tr.data(), tr.size()));
        // Same frame with flags 1 | 8, that is 9, so the flagged decoding paths get a seed too.
        Ecrire("trames", std::string("m10-cache-") + NomTypeM10(t), Trame(0, 1 | 8, 0, tr.data(), tr.size()));
    }
    const TrameM12 tr12 = ConstruireTrameM12(TelemetrieM12{});
    Ecrire("trames", "m12", Trame(1, 0, 4, tr12.data(), tr12.size()));
    const std::vector<std::uint8_t> tr20 = ConstruireTrameM20(TelemetrieM20{});
    Ecrire("trames", "m20", Trame(2, 0, 0, tr20.data(), tr20.size()));
    Ecrire("trames", "m20-cache", Trame(2, 1, 0, tr20.data(), tr20.size()));
    const PaquetImet p = ConstruirePaquetImet(TelemetrieImet{});
    Ecrire("trames", "imet", Trame(3, 0, 0, p.data(), p.size()));

    // ---- recorded files of the kinds recorders write
    std::string pcm16, pcm8, pcm24, flottant;
    // Takes 200 samples from index 400 of the M10 burst and writes each in four encodings: 16-bit
    // little-endian, 8-bit offset by 128 (-32768 gives 0, 0 gives 128), 24-bit as a zero low byte
    // then the 16-bit sample, and a float of v / 32768 in the machine's own byte order.
    for (int i = 0; i < 200; ++i) {
        const std::int16_t v = eM10[static_cast<std::size_t>(400 + i)];
        Mot(pcm16, static_cast<std::uint16_t>(v));
        pcm8 += static_cast<char>((v >> 8) + 128);
        pcm24 += static_cast<char>(0);
        Mot(pcm24, static_cast<std::uint16_t>(v));
        const float f = static_cast<float>(v) / 32768.0F;
        flottant.append(reinterpret_cast<const char*>(&f), 4);
    }
    Ecrire("wav", "pcm16", Wav(1, 1, 22050, 16, pcm16, static_cast<std::uint32_t>(pcm16.size()), false));
    Ecrire("wav", "pcm16-stereo", Wav(1, 2, 22050, 16, pcm16, static_cast<std::uint32_t>(pcm16.size()), true));
    // Sizes that disagree with the data: zero, and the largest 32-bit value.
    Ecrire("wav", "pcm16-taille0", Wav(1, 1, 44100, 16, pcm16, 0, false));
    Ecrire("wav", "pcm16-taille-max", Wav(1, 1, 44100, 16, pcm16, 0xFFFFFFFF, false));
    Ecrire("wav", "pcm8", Wav(1, 1, 8000, 8, pcm8, static_cast<std::uint32_t>(pcm8.size()), false));
    Ecrire("wav", "pcm24", Wav(1, 1, 48000, 24, pcm24, static_cast<std::uint32_t>(pcm24.size()), false));
    Ecrire("wav", "float", Wav(3, 1, 48000, 32, flottant, static_cast<std::uint32_t>(flottant.size()), false));
    // Extensible format over the same 16-bit mono samples.
    Ecrire("wav", "extensible", Wav(0xFFFE, 1, 44100, 16, pcm16, static_cast<std::uint32_t>(pcm16.size()), false));
    return 0;
}

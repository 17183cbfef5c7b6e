// SPDX-License-Identifier: GPL-3.0-or-later
// Field decoder of M20 frames.
//
// The M20 sends its frame with the M10's line coding and frame check, 70
// bytes a second (a rarer short frame has 68). Offsets in hex; GPS fields
// big-endian, PTU words little-endian:
//
//  00   01    02-07  08-0A   0B-0C  0D-0E  0F-11    12-14   15     16-17         18-19  1A-1B
//  len  0x20  PTU    alt cm  vE     vN     GPS s    serial  count  block check   vUp    GPS week
//  1C-1F         20-23          24-25       26       43         44-45
//  lat 1e-6 deg  lon 1e-6 deg   press. hi   battery  firmware   frame check (over 00..43)
//
// len is the index of the last byte: 0x45, or 0x43 for the short frame, whose
// firmware byte is at 0x41 and frame check at 0x42. Velocities in cm/s,
// east, north and up. The serial is a 24-bit little-endian word printed
// "YMM-N-PNNNN". Firmware below 7 carries a block check over 0x02..0x15 at
// 0x16-0x17; from 7 on, byte 0x16 is the low byte of the pressure
// (bytes 25 24 16, in 1/4096 hPa).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/Options.h"
#include "decode/DonneesSonde.h"
#include "decode/PisteVol.h"
#include "demod/Session.h"
#include "util/Clock.h"

namespace sondalis {

inline constexpr std::uint8_t kM20Longue = 0x45;  // length byte of the usual frame
inline constexpr std::uint8_t kM20Courte = 0x43;  // length byte of the short frame
inline constexpr std::uint8_t kM20Type = 0x20;
inline constexpr int kM20FirmwarePression = 7;    // from this firmware on, 0x16 carries pressure

// Which conversion a row applies.
enum class GenreM20 : std::uint8_t {
    Heure,      // GPS seconds of the week
    Lat,        // int32, 1e-6 degree
    Lon,        // int32, 1e-6 degree, east positive
    Alti,       // u24, cm
    Vitesses,   // vE, vN and vUp, int16 cm/s each
    Pile,       // u8, 3.3 V full scale
    Serie,      // 24-bit word, "YMM-N-PNNNN"
    Brut,       // the field's value as it is (hidden mode)
    Pression,   // hPa, firmware 7 and later
    ControleBloc,  // result of the block check, firmware below 7 (hidden mode)
    Firmware,   // firmware version (hidden mode)
};

struct ChampM20 {
    std::int32_t position = 0;  // byte offset in the frame
    std::int32_t octets = 0;    // field length
    bool grosBoutiste = true;   // most significant byte first
    bool cache = false;         // shown only in hidden mode
    GenreM20 genre = GenreM20::Brut;
    std::string_view format{};
};

inline constexpr int kNbChampsM20 = 15;

// In the order of the message line.
inline constexpr std::array<ChampM20, kNbChampsM20> TableChampsM20{{
    {.position = 0x0F, .octets = 3, .genre = GenreM20::Heure, .format = "J=%d %dh%dmn%d"},
    {.position = 0x1C, .octets = 4, .genre = GenreM20::Lat, .format = "%s%2.5f"},
    {.position = 0x20, .octets = 4, .genre = GenreM20::Lon, .format = "%s%2.5f"},
    {.position = 0x08, .octets = 3, .genre = GenreM20::Alti, .format = "alti=%-5.0f"},
    {.position = 0x0B, .octets = 2, .genre = GenreM20::Vitesses, .format = "%3.1fm/s %3d° %2.1fm/s"},
    {.position = 0x26, .octets = 1, .genre = GenreM20::Pile, .format = "Pile=%3.2f"},
    {.position = 0x12, .octets = 3, .grosBoutiste = false, .genre = GenreM20::Serie, .format = "NSer="},
    {.position = 0x16, .octets = 1, .genre = GenreM20::Pression, .format = "P=%4.1fhPa"},
    {.position = 0x15, .octets = 1, .cache = true, .genre = GenreM20::Brut, .format = "Num=%d"},
    {.position = 0x1A, .octets = 2, .cache = true, .genre = GenreM20::Brut, .format = "Sem=%d"},
    {.position = 0x02, .octets = 2, .grosBoutiste = false, .cache = true, .genre = GenreM20::Brut, .format = "Hum=%d"},
    {.position = 0x04, .octets = 2, .grosBoutiste = false, .cache = true, .genre = GenreM20::Brut, .format = "TAdc=%4x"},
    {.position = 0x06, .octets = 2, .grosBoutiste = false, .cache = true, .genre = GenreM20::Brut, .format = "TCapt=%d"},
    {.position = 0x16, .octets = 2, .cache = true, .genre = GenreM20::ControleBloc, .format = "Bloc=%s"},
    {.position = 0x43, .octets = 1, .cache = true, .genre = GenreM20::Firmware, .format = "Firm=%d"},
}};

// "YMM-N-PNNNN" of the serial word (its 24 low bits): bits 0..6 = 12·Y + MM − 1,
// bits 7..9 = N − 1, bits 10..22 = NNNN, bit 23 = P.
std::string SerieM20(std::uint32_t mot);

// The block check of a frame of firmware below 7: true when the value at
// 0x16-0x17 is the frame check's sum over the value 0x16 and bytes 0x02..0x15.
bool ControleBlocM20(const std::array<std::uint8_t, 205>& octets);

// Firmware byte of a frame (0x43, or 0x41 in the short frame).
std::uint8_t FirmwareM20(const std::array<std::uint8_t, 205>& octets);

class DecodeurM20 {
public:
    DecodeurM20(const Options& options, TDonneesSonde& donnees, Session& session, const Clock& clock)
        : options_(options), donnees_(donnees), session_(session), clock_(clock) {}

    // Fills the record from a frame whose check passed and leaves its line in
    // texte: " " + the text of every row shown. False, with an empty line, for
    // a frame that is not an M20's (length or type byte).
    bool DecoderM20(const std::array<std::uint8_t, 205>& octets, std::string& texte);

    std::array<std::string, kNbChampsM20> TextesChamps{};
    // Measurements the last frame wrote into the record (MesureVol bits: the battery).
    std::uint8_t Mesures = 0;

private:
    std::string Convertir(const ChampM20& champ, const std::array<std::uint8_t, 205>& octets);

    const Options& options_;
    TDonneesSonde& donnees_;
    Session& session_;
    const Clock& clock_;
};

}  // namespace sondalis

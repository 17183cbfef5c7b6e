// SPDX-License-Identifier: GPL-3.0-or-later
// The station's settings, as read from Sondalis.ina (section "Option").
//
// Settings that the window shows as a menu check mark or a control text
// (AffTramErr, EmissionNmeaCom, the Bauds1 box, the serial port name ...) live
// here too: the window mirrors them and writes changes back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sondalis {

inline constexpr const char* kVersion = "V89 17 avril 2017";
inline constexpr int kHiddenModeKey = 63185;
inline constexpr int kLgTrameMax = 204;  // a slot holds the length byte + 204 bytes

struct Options {
    // Signal and decoding
    std::string Bauds = "4807.5";  // text of the bit-rate box Bauds1
    long double BaudsM12 = 4800;
    long double BaudsImet = 2400;
    long double BaudsM20 = 4800;
    bool bM12 = false;
    bool bImet = false;
    bool bM20 = false;     // decode the M20 (bImet and bM12 come first)
    bool bInvImet = false;
    bool bInvM12 = false;
    std::int32_t LgTrame = 100;
    bool bCRC = false;
    std::int32_t CorAltitude = 48;
    bool bHeureGPS_PC = false;
    std::int32_t OffsetHeure = 0;
    std::int32_t SeuilTrig = 1000;
    bool bEnrScope = false;
    bool bCheckImet = true;  // an iMet packet must carry the XOR of its bytes at offset 194
    // The sensitive demodulators (filtered sync search, tracked bit clock, soft
    // decisions) instead of the exact ones; taken at the next session start.
    bool DemodSensible = false;

    // Sound input and files
    std::int32_t SelectEntreeSon = 0;
    std::string FichierWav;
    std::string FichTrameDest;
    bool EnregistrementTrameHex = false;
    bool EnregistrementTrameHexT = false;
    std::string NomFichierLog;
    std::string NomFichierListMsg;
    std::string NomFichierMsgSite;

    // Display and window
    std::string ListAff = "0 1 2 3";
    std::int32_t ListeMax = 20;
    bool AffTramErr = false;
    bool AffDetail = false;
    bool AffAutomScope = true;
    bool AffHexa = false;
    bool AffReduit = false;
    bool AffCourbes = true;  // the flight plots panel is shown
    std::int32_t Height = 600;
    std::int32_t Width = 600;
    std::int32_t Top = 600;
    std::int32_t Left = 600;
    std::int32_t bAlter = 0;

    // NMEA
    std::string ComPort = "COM1";
    bool EmissionNmeaCom = false;
    bool EnregistrementNmea = false;
    std::int32_t TimeOutForcageGPGGA = 10;
    bool bEXTDA = false;
    std::string FormatEXTDA;

    // Web-site publishing
    std::string HostName = "sondalis.example.net";
    bool FtpPassif = false;
    // Explicit FTPS (AUTH TLS, control and data protected); 0 is plain FTP.
    bool FtpTls = false;
    // "sha256//BASE64" pin of the server's public key: accepts a self-signed host
    // whose key matches instead of checking its certificate against the system store.
    std::string FtpEmpreinteCle;
    std::string UserName = "login";
    std::string PassWord = "pqzx";
    std::string HostFileName = "js/rs.txt";
    std::string HostFileName_Secret = "js/rsQsTv.txt";
    std::string HostFileNameMarkers = "js/markers.xml";
    std::string HostFileNameMarkers_Secret = "js/markersQsTv.xml";
    std::string HostFileNameComment = "js/comment.txt";
    std::string FichierLectureRsTxt = "rs.txt";
    bool AffEmissionSite = false;
    double TpEmissionSite = 5;  // read as an integer of seconds, kept as a real number
    std::int32_t CptMarkers = 2;
    std::int32_t CptFichierMarkers = 5;
    std::int32_t AltitudeBlocageEmSite = 0;
    std::int32_t EcrasementMarkerMn = 240;
    std::string Commentaire = "Commentaire a saisir";
    std::string Icone = "Icone a saisir";
    std::string OpenHttp = "http://sondalis.example.net/js/sondalis10.php";
    std::string AideGuide = "http://aide.sondalis.example.org/sondalis.htm";

    // Receiver control and scanning
    bool Scanning = false;
    std::int32_t TempoScan = 1500;
    std::string Freq;

    bool HiddenMode() const { return bAlter == kHiddenModeKey; }
};

// One key as the loader read it: its name and the effective value as text.
struct OptionValue {
    std::string key;
    std::string value;
};

// Reads every key from the file in the loader's order; a missing file, a missing
// key or a value that does not convert gives the default. Values that the station
// cannot hold (a frame length beyond a slot, ...) are replaced by a safe value and
// a warning is added to warnings. Never throws for a bad or missing file.
Options ReadOptions(const std::string& fileName, std::vector<std::string>& warnings);

// The effective values in the loader's order, as "Key" and text.
std::vector<OptionValue> ListOptions(const Options& o);

// The twenty-two keys written back at close, in their order, with their values.
std::vector<OptionValue> SavedOptions(const Options& o);

// Writes the twenty-two saved keys into the file, replacing their lines in section
// "Option" (matched without regard to case) and adding the ones that are
// missing; every other line stays as it is. Returns false with a reason when
// the file cannot be written.
bool WriteSavedOptions(const std::string& fileName, const Options& o, std::string& error);

// Current directory + "/" + "Sondalis.ina" (no doubled separator at the root).
std::string ConfigFileNameFor(const std::string& directory);

// Samples per bit = rate / bit rate must fit the Manchester filter table.
bool EchParBitValide(long double echParBit);

}  // namespace sondalis

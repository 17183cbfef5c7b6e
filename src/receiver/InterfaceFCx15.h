// SPDX-License-Identifier: GPL-3.0-or-later
// Host side of the controlled receiver's serial protocol.
//
// The receiver behaves as a small memory behind the serial line: the host
// writes bytes at a 16-bit address or reads bytes from one, and the receiver
// echoes every byte group it receives. A command is a header of three echoed
// groups (command byte | address high, low | byte count) followed, for a write
// (0xA4), by the data in echoed groups of at most TailleBloc bytes, or, for a
// read (0xA7), by the bytes the receiver sends back (not echoed).
//
//   frequency:       A4 | 11 01 | 10 | 16 block bytes
//                    A4 | 11 00 | 01 | AA            (apply the block)
//                    A7 | 11 00 | 01   -> 1 byte     (control byte read back)
//   identification:  A7 | E8 8D | 0E   -> 14 bytes
//
// The unit knows nothing of the window: it reaches it through the hooks the
// station installs. Bytes arrive through RxCom on the main thread (the serial
// adapter delivers them there) and are consumed by the exchange, which waits
// by letting the station run its pending events, so the two never overlap.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "nmea/SerialPort.h"
#include "util/Clock.h"
#include "util/ShortString.h"

namespace sondalis {

// What the window lends the receiver unit.
struct CrochetsFCx15 {
    // Modal message box; it always says "port non connecté".
    std::function<void(const std::string&)> AfficheMessage;
    // One message line (log file and message list).
    std::function<void(const std::string&)> AjouteLigne;
    // Lets the window run its pending events while an exchange waits; may
    // block briefly for the next event.
    std::function<void()> TraiteMessages;
    // The station's serial port (shared with NMEA).
    SerialPort* PortCom = nullptr;
};

inline constexpr std::uint8_t kCmdWrite = 0xA4;
inline constexpr std::uint8_t kCmdRead = 0xA7;
inline constexpr std::uint16_t kAdrBlocFrequence = 0x1101;
inline constexpr std::uint16_t kAdrControle = 0x1100;
inline constexpr std::uint8_t kAppliquerBloc = 0xAA;
inline constexpr std::uint16_t kAdrIdentification = 0xE88D;
inline constexpr std::array<std::uint8_t, 14> kIdentification = {0xC6, 0x55, 0xD7, 0x38, 0xC6, 0x31, 0xD7,
                                                                  0x39, 0xC6, 0x30, 0xD7, 0x3A, 0xC6, 0x32};
// Frequency register block; bytes 1 and 2 take the channel code (high byte first).
inline constexpr std::array<std::uint8_t, 16> kModeleBlocFrequence = {0xCC, 0x7E, 0x91, 0xDD, 0x01, 0xBD, 0xEF, 0x2C,
                                                                      0xC6, 0x00, 0xF7, 0x11, 0x00, 0x7E, 0xE9, 0x48};
inline constexpr std::size_t kTailleTamponRx = 200;
inline constexpr int kTailleGroupeMax = 200;
// Time limits: an echo of n bytes, and the whole of a read's data.
inline constexpr double kAttenteEchoMs = 1000.0;
inline constexpr double kAttenteEchoParOctetMs = 10.0;
inline constexpr double kAttenteDonneesMs = 1000.0;

class InterfaceFCx15 {
public:
    explicit InterfaceFCx15(const Clock& clock) : clock_(clock) {}
    InterfaceFCx15(const InterfaceFCx15&) = delete;
    InterfaceFCx15& operator=(const InterfaceFCx15&) = delete;

    // Window show: the hooks are in place and the receive buffer is free.
    void InstallerCrochets(const CrochetsFCx15& crochets);
    void SetPortCom(SerialPort* port) { crochets_.PortCom = port; }

    // Bytes from the serial port while scanning. What does not fit in the
    // 200 bytes of TamponRx is dropped, with a message line.
    void RxCom(std::string_view bytes);

    // Sends a group of 1..200 bytes and waits for its echo; a trace of the
    // exchange is added to trace when TraceDetail is set.
    bool EnvoiEcho(std::span<const std::uint8_t> groupe, const std::string& label, std::string& trace);
    bool EnvoiEntete(std::uint8_t commande, std::uint16_t adresse, int count, const std::string& label);
    bool TxDatas(const std::uint8_t* data, int offset, int count);
    bool ReceptionDonnees(std::uint8_t* buffer, int offset, int count);
    bool Write(std::uint16_t adresse, const std::uint8_t* data, int count);
    bool Read(std::uint16_t adresse, std::uint8_t* buffer, int count);
    bool Verif(std::uint16_t adresse, const std::uint8_t* attendu, int count);
    // The receiver's identification bytes.
    bool VersionCs4();
    // Tunes the receiver to a channel of 12.5 kHz: register block, apply, read back.
    bool EcrireFrequence(std::uint16_t canal);

    const std::array<std::uint8_t, 16>& BlocFrequence() const { return blocFrequence_; }

    std::uint8_t RxLibre = 0;
    ShortString<kTailleTamponRx> TamponRx;
    std::uint8_t EchoOk = 0;
    std::uint8_t EchoDifferent = 0;
    std::uint8_t TraceDetail = 0;
    std::uint16_t TailleBloc = 16;

private:
    void Ligne(const std::string& texte) const;
    void Pomper() const;
    double MsDepuis(std::int64_t t0) const;

    const Clock& clock_;
    CrochetsFCx15 crochets_;
    std::array<std::uint8_t, 16> blocFrequence_ = kModeleBlocFrequence;
};

}  // namespace sondalis

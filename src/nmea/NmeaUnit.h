// SPDX-License-Identifier: GPL-3.0-or-later
// NMEA emission and reception of the station: the $GPGGA of every decoded
// frame to the serial port, the recording file and the network; the forcing
// timer that repeats it; the serial port's ownership rules and menu states; the
// gathering of received characters into lines and their dispatch to the readers.
//
// The unit works on the station's state (record, options, menus, NMEA state)
// and reaches the outside only through the serial and datagram ports the
// front end injects and through the station's view; what it asks of the
// station itself goes through NmeaHost.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "config/Menus.h"
#include "config/Options.h"
#include "decode/DonneesSonde.h"
#include "nmea/DatagramPort.h"
#include "nmea/NmeaState.h"
#include "nmea/SerialPort.h"
#include "publish/SiteState.h"
#include "util/Clock.h"
#include "util/UtilitairesGen.h"
#include "util/ViewPort.h"

namespace sondalis {

// What NMEA emission and reception ask of the station that owns them.
class NmeaHost {
public:
    virtual ~NmeaHost() = default;
    virtual void AjouterLigne(const std::string& text) = 0;
    // A new position reached the record: the site emission decides what to publish.
    virtual void EmitSite() = 0;
    // Reception switched on: site session, session reset, running state.
    // False when the station is busy and refused it.
    virtual bool DemarrerReceptionNmea() = 0;
    // Reception switched off: the Stop command.
    virtual void ArreterReceptionNmea() = 0;
    virtual std::string Caption() const = 0;
};

// The station's state the unit reads and writes.
struct NmeaContexte {
    NmeaHost& hote;
    Options& options;
    Menus& menus;
    NmeaState& nmea;
    TDonneesSonde& donnees;
    SiteState& site;
    ViewPort& view;
    const Clock& clock;
};

inline constexpr std::int32_t kBaudsNmea = 4800;

class NmeaUnit final : public SerialPortListener {
public:
    explicit NmeaUnit(const NmeaContexte& contexte) : st_(contexte) {}
    NmeaUnit(const NmeaUnit&) = delete;
    NmeaUnit& operator=(const NmeaUnit&) = delete;

    // The ports the front end provides (nullptr: none). The serial port must
    // outlive its use here, or be replaced by nullptr first.
    void SetComPort(SerialPort* port);
    void SetReseau(DatagramPort* port) { reseau_ = port; }
    SerialPort* ComPort() const { return port_; }

    // ---- emission
    // One decoded frame: its $GPGGA to the recording file, the serial port and the network.
    void EmitNmeaOutputs();
    // Forcing timer tick (100 ms): repeats the sentence when no position came for
    // TimeOutForcageGPGGA tenths of a second.
    void Timer2Timer();
    // Which serial-port uses may be switched on: scanning excludes NMEA output and input.
    void UpdateComMenus();
    // Opens the serial port named by ComPort at the bit rate unless it is open
    // already (then its rate stays). False, with the reason shown once, when it cannot.
    bool OuvrirPort(std::int32_t bitRate);

    // ---- commands
    void EmissionNmeaCom();
    void EnregistrementNmea();
    void ComPortSel();
    void ForcageGPGGA();
    void OuvrirFichEnr();
    void AdresseIP1();
    void PortReseau1();
    void EmissionReseau();

    // ---- reception
    void ComReceptionNmea();
    // Bytes from the serial port: to the receiver protocol while scanning, otherwise
    // gathered into lines (LF ignored, CR ends a line, at most 250 characters kept).
    void ComPortRxChar(std::string_view bytes);
    // Offers the line in NmeaLine to the $EXTDA, $GPGGA and $GPRMC readers and lists it.
    void DispatchNmeaLine();
    // Test replays of a file of sentences, one a line; false when the file cannot be read.
    bool LectureFichierNmeaTest() { return RejouerFichier(FichierNmeaTest, false); }
    bool LectureFichierNmeaSM() { return RejouerFichier(FichierNmeaSM, true); }
    // Timer1 tick (100 ms): while reception is on, or emission is on after a
    // failure was shown, and the port was lost or could not be opened, a new
    // open is tried every second (the failure is shown once, the return once).
    void Timer1Timer();

    // SerialPortListener
    void BytesReceived(std::string_view bytes) override { ComPortRxChar(bytes); }
    void PortLost(const std::string& reason) override;

    // Files of the test replays and the file the $EXTDA reader writes.
    std::string FichierNmeaTest = "NmeaTest.txt";
    std::string FichierNmeaSM = "NmeaSM.txt";
    std::string FichierRsTxt = "rs.txt";
    // While scanning, received bytes belong to the receiver protocol.
    std::function<void(std::string_view)> ReceptionRecepteur;

private:
    void EcrirePort(std::string_view line);
    void EmettreReseau(std::string_view line);
    bool PortOuvert() const;
    void SignalerErreurPort(const std::string& text);
    bool RejouerFichier(const std::string& path, bool sondeMonitor);

    NmeaContexte st_;
    SerialPort* port_ = nullptr;
    DatagramPort* reseau_ = nullptr;
    std::string erreurPortSignalee_;    // last port failure shown, not repeated until the port opens
    std::string erreurReseauSignalee_;
    bool repriseAnnoncee_ = false;      // a failure was shown: say so when the port opens again
    int ticksReprise_ = 0;
    std::int32_t bitRateOuverture_ = kBaudsNmea;  // rate of the last successful open
    std::string attente_;               // received bytes not yet gathered
    bool enReception_ = false;          // gathering is running (a dispatch may let more bytes in)
    SuiviEcritures ecritures_;          // the NMEA recording failing to be written
};

}  // namespace sondalis

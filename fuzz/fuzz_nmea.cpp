// SPDX-License-Identifier: GPL-3.0-or-later
// The NMEA readers on one arbitrary sentence, or arbitrary serial bytes
// through the line gatherer while reception is on.
//
// Input: mode byte; mode even: the rest is one sentence for every reader.
// Mode odd: chunks (length byte, bytes), each followed by a control byte:
// a timer tick, the port lost, the port refusing to reopen, or the record's
// sentence sent out.
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "FauxPortSerie.h"
#include "FuzzSupport.h"
#include "config/Menus.h"
#include "config/Options.h"
#include "nmea/NmeaUnit.h"
#include "publish/SiteState.h"
#include "nmea/NmeaCodec.h"
#include "util/Clock.h"

using namespace sondalis;

namespace {

void Lecteurs(const std::string& phrase, bool vitesse) {
    TDonneesSonde d;
    SuiviGpgga suivi;
    std::vector<std::string> valeurs;
    NmeaChecksumOk(phrase);
    ParseExtda(phrase, valeurs, fuzz::Dossier() + "/rs.txt");
    // Twice: the second sentence smooths its vertical speed with the first.
    if (ParseGpgga(phrase, vitesse, d, suivi)) ParseGpgga(phrase, vitesse, d, suivi);
    ParseGprmc(phrase, d);
    // What a reader accepted may be sent on as a sentence of the station's own.
    try {
        const std::string gga = BuildGpgga(d);
        if (!NmeaChecksumOk(gga)) __builtin_trap();
    } catch (const std::invalid_argument&) {
    }
}

class HoteNmea : public NmeaHost {
public:
    void AjouterLigne(const std::string&) override {}
    void EmitSite() override {}
    bool DemarrerReceptionNmea() override { return true; }
    void ArreterReceptionNmea() override {}
    std::string Caption() const override { return "Sondalis"; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Entree in(data, size);
    const std::uint8_t mode = in.Octet();
    if (!(mode & 1)) {
        Lecteurs(std::string(in.Reste()), mode & 2);
        return 0;
    }

    const std::string dir = fuzz::Dossier();
    HoteNmea hote;
    Options options;
    options.EmissionNmeaCom = mode & 2;
    options.bEXTDA = mode & 4;
    Menus menus;
    menus.EmissionSite.checked = mode & 8;
    NmeaState nmea;
    TDonneesSonde donnees;
    SiteState site;
    fuzz::VueMuette vue;
    ManualClock horloge;
    fuzz::FauxPortSerie port;
    NmeaUnit unite(NmeaContexte{hote, options, menus, nmea, donnees, site, vue, horloge});
    unite.FichierRsTxt = dir + "/rs.txt";
    unite.SetComPort(&port);
    unite.ComReceptionNmea();
    while (in.Restant() > 0) {
        port.Recevoir(in.Octets(in.Octet()));
        switch (in.Octet() % 8) {
            case 0:
                horloge.AdvanceMs(100);
                unite.Timer1Timer();
                unite.Timer2Timer();
                break;
            case 1: port.Perdre(); break;
            case 2: port.refuse = !port.refuse; break;
            case 3: unite.EmitNmeaOutputs(); break;
            default: break;
        }
    }
    unite.SetComPort(nullptr);
    return 0;
}

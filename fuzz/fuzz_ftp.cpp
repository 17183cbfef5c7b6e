// SPDX-License-Identifier: GPL-3.0-or-later
// The site upload against a server that answers anything: every FTP call
// ends as the input says (done, failed, connection lost) after reply lines
// and error texts of arbitrary bytes, while the station publishes.
//
// Input: the length of the server's script (16 bits), the script (per call:
// an end byte, then up to three lines: kind byte, length byte, bytes), then
// the station's commands. Every command waits for the uploads it started,
// so the server's script is read in one order only.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "app/Station.h"
#include "publish/FtpTransport.h"
#include "util/Clock.h"

using namespace sondalis;

namespace {

// Runs on the upload worker, one call at a time.
class ServeurScripte : public FtpTransport {
public:
    explicit ServeurScripte(std::string_view script) : script_(script.data(), script.size()), in_(Octets(), script.size()) {}

    FinFtp Connect(const FtpReglages& r, FtpLignes& l) override {
        if (r.delaiMs <= 0) __builtin_trap();
        return Repondre(l);
    }
    FinFtp TypeBinary(FtpLignes& l) override { return Repondre(l); }
    FinFtp Put(const std::string& distant, const std::string&, FtpLignes& l) override {
        if (distant.empty()) __builtin_trap();
        return Repondre(l);
    }
    void Quit(FtpLignes& l) override { Repondre(l); }

private:
    const std::uint8_t* Octets() const { return reinterpret_cast<const std::uint8_t*>(script_.data()); }
    FinFtp Repondre(FtpLignes& l) {
        const std::uint8_t fin = in_.Octet();
        for (int k = fin >> 2 & 3; k > 0; --k) {
            const bool erreur = in_.Bool();
            const std::string texte(in_.Octets(in_.Octet()));
            if (erreur)
                l.Erreur(texte);
            else
                l.Afficher("< " + texte);
        }
        return static_cast<FinFtp>(fin % 3);
    }

    std::string script_;
    fuzz::Entree in_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Entree in(data, size);
    ServeurScripte serveur(in.Octets(in.Mot()));
    const std::string dir = fuzz::Dossier();
    fuzz::Ecrire(ConfigFileNameFor(dir), "[Option]\nHostName=127.0.0.1:2121\nTpEmissionSite=0\nCptMarkers=1\nCptFichierMarkers=1\n");
    fuzz::VueMuette vue;
    ManualClock horloge;
    Station station(vue, horloge);
    station.siteWeb.Dossier = dir;
    station.SetFtp(&serveur);
    station.FormShow(ConfigFileNameFor(dir));
    station.StartSiteSession();

    while (in.Restant() > 0) {
        switch (in.Octet() % 6) {
            case 0: station.TestEmissionSite(); break;
            case 1: station.EmissionSite(); break;
            case 2:
                horloge.AdvanceMs(100 * in.Octet());
                station.Timer1Timer();
                break;
            case 3: station.Timer2Timer(); break;
            case 4: station.StartSiteSession(); break;
            default:
                station.donnees.Nouveau = 1;
                station.donnees.Lat = static_cast<std::int16_t>(in.Mot()) / 300.0L;
                station.donnees.Lon = static_cast<std::int16_t>(in.Mot()) / 150.0L;
                station.donnees.Alti = static_cast<std::int16_t>(in.Mot()) * 2;
                station.donnees.Vmoc = static_cast<std::int8_t>(in.Octet()) / 4.0L;
                station.EmitSite();
                break;
        }
        // The fake server never blocks: a job that does not end is a hang.
        if (!station.siteWeb.AttendreEnvois(20000)) __builtin_trap();
        station.siteWeb.Relever();
    }
    station.siteWeb.Fermer(20000);
    return 0;
}

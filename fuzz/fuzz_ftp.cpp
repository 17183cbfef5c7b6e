// SPDX-License-Identifier: GPL-3.0-or-later
// The site upload against a server that answers anything: every FTP call
// ends as the input says (done, failed, connection lost) after reply lines
// and error texts of arbitrary bytes, while positions are published.
//
// Input: the length of the server's script (16 bits), the script (per call:
// an end byte, then up to three lines: kind byte, length byte, bytes), then
// the station's commands. Every command waits for the uploads it started,
// so the server's script is read in one order only.
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "config/Menus.h"
#include "config/Options.h"
#include "publish/SiteWeb.h"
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

class HoteSite : public SiteHost {
public:
    void AjouterLigne(const std::string&) override {}
    void SetLabel(Label, const std::string&) override {}
    bool Occupe() const override { return false; }
    void ActiverTimer2() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Entree in(data, size);
    ServeurScripte serveur(in.Octets(in.Mot()));
    HoteSite hote;
    Options options;
    options.HostName = "127.0.0.1:2121";
    options.TpEmissionSite = 0;
    options.CptMarkers = 1;
    options.CptFichierMarkers = 1;
    Menus menus;
    SiteState site;
    TDonneesSonde donnees;
    const std::int32_t freq = 403000;
    const std::uint8_t recepteurOk = 0;
    const std::vector<std::string> noms, valeurs;
    fuzz::VueMuette vue;
    ManualClock horloge;
    SiteWeb web(SiteContexte{hote, options, menus, site, donnees, freq, recepteurOk, noms, valeurs, vue, horloge});
    web.Dossier = fuzz::Dossier();
    web.SetTransport(&serveur);
    web.StartSiteSession();

    while (in.Restant() > 0) {
        switch (in.Octet() % 6) {
            case 0:
                menus.EmissionSite.checked = !menus.EmissionSite.checked;
                web.EmissionSiteBasculee(menus.EmissionSite.checked);
                break;
            case 1: web.ConnectSite(); break;
            case 2: web.DisconnectSite(); break;
            case 3: web.StartSiteSession(); break;
            case 4: {
                // Wall time and the monotonic clock move together.
                const int ms = 100 * in.Octet();
                horloge.AdvanceMs(ms);
                horloge.Set(FromDateTime(horloge.NowDateTime() + ms / 86400000.0));
                break;
            }
            default:
                donnees.Nouveau = 1;
                donnees.Lat = static_cast<std::int16_t>(in.Mot()) / 300.0L;
                donnees.Lon = static_cast<std::int16_t>(in.Mot()) / 150.0L;
                donnees.Alti = static_cast<std::int16_t>(in.Mot()) * 2;
                donnees.Vmoc = static_cast<std::int8_t>(in.Octet()) / 4.0L;
                // As the station calls it: a file that cannot be written is reported.
                try {
                    web.EmitSite();
                } catch (const std::exception&) {
                }
                break;
        }
        // The fake server never blocks: a job that does not end is a hang.
        if (!web.AttendreEnvois(20000)) __builtin_trap();
        web.Relever();
    }
    web.Fermer(20000);
    return 0;
}

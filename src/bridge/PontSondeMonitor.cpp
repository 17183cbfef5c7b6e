// SPDX-License-Identifier: GPL-3.0-or-later
#include "bridge/PontSondeMonitor.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "bridge/VarianteSM.h"
#include "util/Format.h"

namespace sondalis {

void PontSondeMonitor::SetFournisseur(FournisseurSondeMonitor* f) {
    Liberer();
    fournisseur_ = f;
}

bool PontSondeMonitor::Creer(std::string& raison) {
    if (!fournisseur_) {
        raison = "aucun acces a SondeMonitor sur ce systeme";
        return false;
    }
    if (!fournisseur_->Creer(raison)) return false;
    tenu_ = true;
    CptSondeMonitor = 0;
    return true;
}

void PontSondeMonitor::Liberer() {
    if (!tenu_) return;
    tenu_ = false;
    if (fournisseur_) fournisseur_->Liberer();
}

ValeurSM PontSondeMonitor::Item(std::int32_t index) {
    const std::int64_t reste = kDelaiReleveMs - clock_.ElapsedMs(debutReleve_);
    const std::int32_t delai = static_cast<std::int32_t>(std::min<std::int64_t>(kDelaiItemMs, reste));
    if (delai <= 0) throw HorsDelai{index};
    ReponseSM r = fournisseur_->GetSondeData(index, delai);
    // Stop came while the call waited: the poll has nothing left to do.
    if (!tenu_) throw Abandon{};
    switch (r.etat) {
    case ReponseSM::Etat::Ok:
        if (disparu_) {
            disparu_ = false;
            hote_.AjouterLigne("SondeMonitor de nouveau joignable");
        }
        return std::move(r.valeur);
    case ReponseSM::Etat::Delai:
        throw HorsDelai{index};
    case ReponseSM::Etat::Absent:
        throw Disparu{r.erreur};
    case ReponseSM::Etat::Echec:
        break;
    }
    throw std::runtime_error(Format("SondeMonitor : GetSondeData(%d) a echoue : %s", {index, r.erreur}));
}

bool PontSondeMonitor::Releve(std::string& line) {
    TDonneesSonde& d = donnees_;
    d.TypeSonde = EnTexte(Item(0));
    if (d.TypeSonde.empty()) return false;

    const std::string s = EnTexte(Item(6));
    if (s == DernierHorodatage) return false;
    HeureSM h;
    if (!LireHorodatage(s, h)) throw std::runtime_error("SondeMonitor : '" + s + "' n'est pas une date et heure valide");
    d.Heure = static_cast<std::uint16_t>(h.heure);
    d.Minute = static_cast<std::uint16_t>(h.minute);
    d.Seconde = static_cast<std::uint16_t>(h.seconde);

    d.Lat = EnReel(Item(1));
    d.Lon = EnReel(Item(2));
    d.Alti = ArrondiEntier(EnReel(Item(3)));
    const bool nouveauPoint = std::nearbyintl(d.Lat) != 0;

    // The object gives where the wind comes from; the record keeps where the sonde goes.
    const std::int32_t vent = ArrondiEntier(EnReel(Item(4)));
    d.AngleVent = vent < 180 ? vent + 180 : vent - 180;
    d.VitesseVent = EnReel(Item(5));
    DernierHorodatage = s;

    d.ValeurSM = EnReel(Item(8));
    d.Temp = EnReel(Item(9));
    d.Humid = EnEntier(Item(10));
    d.TexteSM = EnTexte(Item(11));
    d.Vmoc = EnReel(Item(12));

    line = Format("%2.2d:%2.2d:%2.2d %dm %3.5f %3.5f %3.1fm/s", {d.Heure, d.Minute, d.Seconde, d.Alti, d.Lat, d.Lon, d.Vmoc});
    return nouveauPoint;
}

bool PontSondeMonitor::LireSondeMonitor(bool coche, std::string& line) {
    if (!coche || !tenu_ || !fournisseur_) return false;
    // The ticks that come while a poll waits for its answers do not count.
    if (enCours_) return false;
    if (++CptSondeMonitor <= kTicksParReleve - 1) return false;
    CptSondeMonitor = 0;

    // Held until the failure is shown: ticks that come while an error box is
    // open do not start another poll behind it.
    enCours_ = true;
    struct Fin {
        bool& f;
        ~Fin() { f = false; }
    } fin{enCours_};
    debutReleve_ = clock_.Stamp();
    try {
        return Releve(line);
    } catch (const Abandon&) {
    } catch (const HorsDelai& h) {
        hote_.AjouterLigne(Format("SondeMonitor ne repond pas (GetSondeData(%d), %d ms) : releve abandonne",
                                  {h.index, clock_.ElapsedMs(debutReleve_)}));
    } catch (const Disparu& d) {
        // An unattended station must not stack an error box every poll while
        // the other decoder is down: one line, and the polls go on.
        if (!disparu_)
            hote_.AjouterLigne("SondeMonitor absent (" + d.raison + ") : releve abandonne, nouvel essai a chaque releve");
        disparu_ = true;
    } catch (const std::exception& e) {
        view_.Erreur(e.what());
    }
    return false;
}

}  // namespace sondalis

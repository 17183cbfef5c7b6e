// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/BoiteBauds.h"

#include "app/MenuModel.h"
#include "app/Station.h"
#include "util/Format.h"

namespace sondalis {

// An empty refusal from RefusBauds means the text can be used; the refused mark then clears even
// if ChangerBauds fails.
bool BoiteBauds::Changer(Station& station, const std::string& texte) {
    const std::string refus = station.RefusBauds(texte);
    if (refus.empty()) {
        refusee_ = false;
        return ChangerBauds(station, texte);
    }
    if (!refusee_) station.AjouterLigne(refus);
    refusee_ = true;
    return false;
}

std::string TexteBaudsMesure(const Station& station) {
    // Empty while Label5 shows nothing; otherwise both rates with one decimal.
    if (station.LabelText(Label::Label5).empty()) return {};
    return Format("Mesuré %.1f  Moy %.1f", {station.BaudsMesureSession(), station.BaudsMoyen});
}

}  // namespace sondalis

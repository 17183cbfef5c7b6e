// SPDX-License-Identifier: GPL-3.0-or-later
// The bit-rate box as the user types in it. Every change is converted and,
// when the M10 tables can hold it, applied at once. While the text is refused
// (typing "4810" passes through "4", "48" and "481") the box is marked and
// one line says why: the first refused text of a run of them is listed, the
// following ones are not, until a text is accepted again.
#pragma once

#include <string>

namespace sondalis {

class Station;

class BoiteBauds {
public:
    // True when the text was applied.
    bool Changer(Station& station, const std::string& texte);
    // The box shows a text that is not applied.
    bool Refusee() const { return refusee_; }
    // The box was given a text from the configuration: no refusal pending.
    void Reinitialiser() { refusee_ = false; }

private:
    bool refusee_ = false;
};

// The measured rate of the last good M10 frame and its running mean,
// "Mesuré 4808.3  Moy 4808.0"; empty before the first one.
std::string TexteBaudsMesure(const Station& station);

}  // namespace sondalis

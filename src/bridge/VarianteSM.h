// SPDX-License-Identifier: GPL-3.0-or-later
// Conversions of the values the outside decoder answers with, as an
// automation client converts a variant: to text, to a floating-point number,
// to an integer. A value that does not convert throws std::runtime_error
// with a message for the user.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/FournisseurSondeMonitor.h"

namespace sondalis {

// Nothing gives "", a number its shortest decimal text, a boolean "True"/"False".
std::string EnTexte(const ValeurSM& v);
// Nothing gives 0, true -1 (the automation convention), a text must be a
// decimal number with "." as decimal point. NaN and infinities are refused:
// they would reach every output as garbage.
long double EnReel(const ValeurSM& v);
// As EnReel, then rounded halves to even; out of the 32-bit range is refused.
std::int32_t EnEntier(const ValeurSM& v);
// A number rounded halves to even into 32 bits; throws when out of range.
std::int32_t ArrondiEntier(long double x);

// Time of day of a time stamp "yyyy-mm-dd hh:mm:ss" (seconds, milliseconds
// and the whole time part are optional; surrounding spaces are accepted).
// The date must be a real one but is not kept. False when the text is no date.
struct HeureSM {
    int heure = 0, minute = 0, seconde = 0;
};
bool LireHorodatage(std::string_view texte, HeureSM& h);

}  // namespace sondalis

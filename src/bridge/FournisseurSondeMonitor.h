// SPDX-License-Identifier: GPL-3.0-or-later
// The port through which the bridge reaches the outside decoder's document
// object. The object answers GetSondeData(index) with one loosely typed value;
// the bridge converts it (VarianteSM.h). Whatever carries the call (the session
// bus on Linux, a fake in tests) implements this interface.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace sondalis {

// One value as the object sent it: nothing, a text, a floating-point number,
// an integer or a boolean.
using ValeurSM = std::variant<std::monostate, std::string, double, std::int64_t, bool>;

struct ReponseSM {
    enum class Etat : std::uint8_t {
        Ok,     // valeur holds the answer
        Echec,  // the call failed: erreur says why
        Delai,  // no answer within the time given: the call was abandoned
        Absent, // nothing publishes the object any more (its program ended or crashed): erreur says how it showed
    };
    Etat etat = Etat::Ok;
    ValeurSM valeur;
    std::string erreur;

    static ReponseSM De(ValeurSM v) { return {Etat::Ok, std::move(v), {}}; }
    static ReponseSM Echoue(std::string raison) { return {Etat::Echec, {}, std::move(raison)}; }
    static ReponseSM HorsDelai() { return {Etat::Delai, {}, {}}; }
    static ReponseSM Disparu(std::string raison) { return {Etat::Absent, {}, std::move(raison)}; }
};

class FournisseurSondeMonitor {
public:
    virtual ~FournisseurSondeMonitor() = default;
    // Reaches the document object and keeps hold of it. False, with the
    // reason, when nothing answers to its name.
    virtual bool Creer(std::string& raison) = 0;
    // One item of the object. The answer must come within delaiMs, otherwise
    // the call is abandoned and Etat::Delai returned. While it waits the
    // implementation may run pending events (timers keep running): the
    // object can be released meanwhile, and the call then fails.
    virtual ReponseSM GetSondeData(std::int32_t index, std::int32_t delaiMs) = 0;
    // Lets go of the object (nothing when none is held).
    virtual void Liberer() = 0;
};

}  // namespace sondalis

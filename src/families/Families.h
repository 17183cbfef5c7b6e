// Per-sample paths of the iMet and M12 families. The station calls them from
// its per-sample dispatch; each keeps all of its state here.
#pragma once

#include <cstdint>

#include "demod/Session.h"

namespace sondalis {

class ImetPath {
public:
    // Session reset of the iMet path; sets the samples per bit it works with.
    void ImetIni(Session& /*session*/) {}
    void ImetEchantillon(std::int32_t /*x*/) {}
};

class M12Path {
public:
    void Reset() {}
    void M12Echantillon(std::int32_t /*x*/) {}
    void M12Oscillo(std::int32_t /*x*/) {}
    std::int32_t EchAvant = 300;
};

}  // namespace sondalis

#include "demod/FrameStore.h"

#include <algorithm>

namespace sondalis {

void ViderTrame(TTrame& slot) {
    slot.Marques.fill(TMarque{});
    slot.Octets.fill(0);
    slot.Echantillons.fill(0);
    slot.Trace.fill(0);
    slot.PosOctets.fill(0);
    slot.NbBits = 0;
    slot.NbEch = 0;
    slot.NbOctets = 0;
    slot.Cor = 0;
    slot.EchFin = 0;
    slot.EchDebut = 0;
    slot.CrcOk = 0;
    slot.Rebouclage = 0;
}

FrameStore::FrameStore() : slots_(new TTrame[kNbSlots]) {
    for (int i = 0; i < kNbSlots; ++i) {
        ViderTrame(slots_[static_cast<std::size_t>(i)]);
        slots_[static_cast<std::size_t>(i)].Numero = i;
    }
}

void FrameStore::Reset() {
    IndexTrame = 0;
    NbTramesOk = 0;
    NbTrames = 0;
    ViderTrame(slots_[0]);
    IndexAffiche = 0;
}

}  // namespace sondalis

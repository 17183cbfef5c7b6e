// SPDX-License-Identifier: GPL-3.0-or-later
#include "demod/FrameStore.h"

#include <new>

namespace sondalis {

void ViderTrame(TTrame& slot) {
    slot.Marques.Effacer();
    slot.Octets.fill(0);
    slot.Echantillons.Effacer();
    slot.Trace.Effacer();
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

// About 32 MB, of which a frame touches a few tens of kB: calloc hands out pages
// that read as zero and cost nothing until first written, and all-zero bytes are
// a cleared slot (the slots are implicitly created in the allocation: TTrame is
// an aggregate of trivially copyable members).
FrameStore::FrameStore() : slots_(static_cast<TTrame*>(std::calloc(kNbSlots, sizeof(TTrame)))) {
    if (!slots_) throw std::bad_alloc();
    for (int i = 0; i < kNbSlots; ++i) slots_[static_cast<std::size_t>(i)].Numero = i;
}

void FrameStore::Reset() {
    IndexTrame = 0;
    NbTramesOk = 0;
    NbTrames = 0;
    ViderTrame(slots_[0]);
    IndexAffiche = 0;
}

}  // namespace sondalis

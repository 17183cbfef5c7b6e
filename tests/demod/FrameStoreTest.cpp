#include <gtest/gtest.h>

#include "demod/FrameStore.h"

namespace sondalis {
namespace {

TEST(FrameStoreTest, ClearingKeepsNumberStatusAndStartByte) {
    FrameStore store;
    TTrame& t = store[42];
    EXPECT_EQ(t.Numero, 42);
    t.Octets[204] = 1;
    t.Echantillons[kEchMax] = 5;
    t.Trace[0] = 10;
    t.Marques[968] = {3, '1', 2.0L};
    t.NbBits = t.NbEch = t.NbOctets = t.Cor = t.EchFin = t.EchDebut = 7;
    t.CrcOk = t.Rebouclage = 1;
    t.EchRef = 9;
    t.Statut = "Crcok";
    ViderTrame(t);
    EXPECT_EQ(t.Octets[204], 0);
    EXPECT_EQ(t.Echantillons[kEchMax], 0);
    EXPECT_EQ(t.Trace[0], 0);
    EXPECT_EQ(t.Marques[968].position, 0);
    EXPECT_EQ(t.NbBits + t.NbEch + t.NbOctets + t.Cor + t.EchFin + t.EchDebut, 0);
    EXPECT_EQ(t.CrcOk + t.Rebouclage, 0);
    EXPECT_EQ(t.Numero, 42);
    EXPECT_EQ(t.EchRef, 9);
    EXPECT_EQ(t.Statut, "Crcok");
}

TEST(FrameStoreTest, IndexWrapsAfterTheLastSlot) {
    FrameStore store;
    for (int i = 0; i < 100; ++i) store.Avancer();
    EXPECT_EQ(store.IndexTrame, 0);
    store.IndexTrame = 99;
    store.Avancer();
    EXPECT_EQ(store.IndexTrame, 0);
}

}  // namespace
}  // namespace sondalis

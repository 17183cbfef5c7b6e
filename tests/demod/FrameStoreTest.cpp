// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "demod/FrameStore.h"

namespace sondalis {
namespace {

// Clearing resets data, counts and flags but keeps the slot number, the reference sample and the
// status text; a slot's number equals its index.
TEST(FrameStoreTest, ClearingKeepsNumberStatusAndStartByte) {
    FrameStore store;
    TTrame& t = store[42];
    EXPECT_EQ(t.Numero, 42);
    t.Octets[204] = 1;
    t.Echantillons[kEchMax] = 5;
    t.Trace[0] = 10;
    t.Marques[968] = {3, '1', 2.0L};
    // Every counter is set to 7 so the summed check below catches any one left uncleared.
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

TEST(FrameStoreTest, ANewStoreIsClearedEverywhere) {
    FrameStore store;
    // First, middle and last slots.
    for (int i : {0, 57, 99}) {
        const TTrame& t = std::as_const(store)[i];
        EXPECT_EQ(t.Numero, i);
        EXPECT_TRUE(t.Statut.empty());
        EXPECT_EQ(t.NbEch + t.NbBits + t.NbOctets + t.Cor + t.EchFin + t.EchRef + t.CrcOk + t.Rebouclage, 0);
        EXPECT_EQ(t.EchDebut, 0);
        EXPECT_EQ(std::count(t.Echantillons.begin(), t.Echantillons.end(), 0), kEchMax + 1);
        EXPECT_EQ(std::count(t.Trace.begin(), t.Trace.end(), 0), kEchMax + 1);
        EXPECT_TRUE(std::all_of(t.Marques.begin(), t.Marques.end(),
                                [](const TMarque& m) { return m.position == 0 && m.caractere == 0 && m.soft == 0; }));
        EXPECT_EQ(std::count(t.Octets.begin(), t.Octets.end(), 0), kOctetsMax);
    }
}

TEST(FrameStoreTest, AShortFrameAfterALongOneReadsZeroPastItsData) {
    // Clearing only touches what was written since the last clear, whichever
    // way it was written; the oscilloscope reads the whole slot.
    FrameStore store;
    TTrame& t = store[3];
    // Writes through the raw pointer from Zone, which clearing must still undo.
    std::int16_t* zone = t.Echantillons.Zone(0, 40000);
    std::fill_n(zone, 40000, std::int16_t{-7});
    for (int i = 0; i < 40000; ++i) t.Trace[static_cast<std::size_t>(i)] = 85;
    for (int i = 0; i < 800; ++i) t.Marques[static_cast<std::size_t>(i)] = {i, '1', -3.5L};
    t.Echantillons[kEchMax] = 9;
    t.NbEch = 40000;
    ViderTrame(t);
    // A short frame written after the clear, then cleared again: nothing from either frame may
    // remain anywhere in the slot.
    for (int i = 0; i < 100; ++i) t.Echantillons[static_cast<std::size_t>(i)] = 1;
    t.Marques[0] = {5, '0', 1.0L};
    t.NbEch = 100;
    ViderTrame(t);
    const TTrame& lu = t;
    EXPECT_EQ(std::count(lu.Echantillons.begin(), lu.Echantillons.end(), 0), kEchMax + 1);
    EXPECT_EQ(std::count(lu.Trace.begin(), lu.Trace.end(), 0), kEchMax + 1);
    EXPECT_TRUE(std::all_of(lu.Marques.begin(), lu.Marques.end(),
                            [](const TMarque& m) { return m.position == 0 && m.caractere == 0 && m.soft == 0; }));
    // Haut() is back to 0 after the clear.
    EXPECT_EQ(lu.Echantillons.Haut(), 0u);

    // A writer that takes a mutable iterator over the array gets the whole array cleared.
    std::fill(t.Trace.begin() + 30000, t.Trace.end(), 4);
    ViderTrame(t);
    EXPECT_EQ(std::count(lu.Trace.begin(), lu.Trace.end(), 0), kEchMax + 1);
}

TEST(FrameStoreTest, IndexWrapsAfterTheLastSlot) {
    FrameStore store;
    // 100 advances from slot 0 return to slot 0, so the store has exactly 100 slots, and from 99
    // it wraps to 0.
    for (int i = 0; i < 100; ++i) store.Avancer();
    EXPECT_EQ(store.IndexTrame, 0);
    store.IndexTrame = 99;
    store.Avancer();
    EXPECT_EQ(store.IndexTrame, 0);
}

}  // namespace
}  // namespace sondalis

// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "app/Placement.h"

namespace sondalis {
namespace {

TEST(PlacementTest, StoredGeometryIsPulledWhollyOntoTheScreen) {
    const Rectangle ecran{0, 30, 1280, 770};  // a top panel takes 30 pixels
    struct Cas {
        Rectangle voulu, attendu;
    } const cas[] = {
        {{100, 100, 600, 400}, {100, 100, 600, 400}},     // fits: unchanged
        {{1000, 600, 600, 400}, {680, 400, 600, 400}},    // past the right and bottom edges
        {{-500, -20, 600, 400}, {0, 30, 600, 400}},       // left of and above the screen
        {{600, 600, 5000, 3000}, {0, 30, 1280, 770}},     // larger than the screen
        {{50, 50, 0, -10}, {50, 50, 200, 120}},           // too small to use
    };
    for (const Cas& c : cas) EXPECT_EQ(PlacerDansEcran(c.voulu, ecran), c.attendu) << c.voulu.gauche << "," << c.voulu.haut;
    // A screen smaller than the minimum: the window takes the whole of it.
    EXPECT_EQ(PlacerDansEcran({10, 10, 50, 50}, {0, 0, 150, 100}), (Rectangle{0, 0, 150, 100}));
}

}  // namespace
}  // namespace sondalis

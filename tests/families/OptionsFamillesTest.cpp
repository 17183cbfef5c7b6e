// SPDX-License-Identifier: GPL-3.0-or-later
// The configuration keys of the iMet and M12 families.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "config/Options.h"

namespace sondalis {
namespace {

// Reads a file with only the section header, then one that turns the iMet check byte off and gives
// two bit rates out of range.
TEST(OptionsFamilles, CheckByteOnByDefaultAndBitRatesTheStationCanHold) {
    const std::string dir = test::TempDir();
    std::vector<std::string> w;
    test::WriteFile(dir + "/a.ina", "[Option]\r\n");
    const Options defaut = ReadOptions(dir + "/a.ina", w);
    EXPECT_TRUE(defaut.bCheckImet);
    // The defaults raise no message. w is reused below, so the two messages expected there come
    // from the second file.
    EXPECT_TRUE(w.empty());

    // BaudsImet=0 and BaudsM12=800 are refused and replaced by 2400 and 4800.
    test::WriteFile(dir + "/b.ina", "[Option]\r\nbCheckImet=0\r\nBaudsImet=0\r\nBaudsM12=800\r\n");
    const Options o = ReadOptions(dir + "/b.ina", w);
    EXPECT_FALSE(o.bCheckImet);
    EXPECT_EQ(o.BaudsImet, 2400);
    EXPECT_EQ(o.BaudsM12, 4800);
    // One message per refused key, the M12 key first, though the file lists it after the iMet key.
    EXPECT_EQ(w, (std::vector<std::string>{"Option BaudsM12=800 refusee (882 a 44100 bit/s) : 4800 retenu",
                                           "Option BaudsImet=0 refusee (882 a 44100 bit/s) : 2400 retenu"}));
    // Listed last, in the loader's order.
    EXPECT_EQ(ListOptions(o).back().key, "bCheckImet");
    EXPECT_EQ(ListOptions(o).back().value, "0");
}

}  // namespace
}  // namespace sondalis

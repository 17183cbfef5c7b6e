// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <vector>

#include "demod/ChecksumM10.h"

namespace sondalis {
namespace {

struct SommeCase {
    std::vector<std::uint8_t> couverts;
    std::uint16_t attendu;
};

class SommeM10Test : public ::testing::TestWithParam<SommeCase> {};

TEST_P(SommeM10Test, RegisterEmulationGivesTheKnownValues) {
    // The two bytes after the covered ones are the stored checksum; SommeM10 reads them high byte
    // first, hence 0x1234, and sums only the bytes before them.
    std::vector<std::uint8_t> bytes = GetParam().couverts;
    bytes.push_back(0x12);  // the stored checksum follows the covered bytes
    bytes.push_back(0x34);
    std::uint32_t stored = 0;
    // The length passed counts the two stored bytes too.
    EXPECT_EQ(SommeM10(bytes, static_cast<int>(bytes.size()), stored), GetParam().attendu);
    EXPECT_EQ(stored, 0x1234u);
}

std::vector<std::uint8_t> TrameParDefaut() {
    // The first byte is 100, the length byte of a 101-byte frame; its sum, 0xDD56, comes back in
    // the mismatch message below.
    std::vector<std::uint8_t> b(99, 0);
    b[0] = 0x64;
    return b;
}

INSTANTIATE_TEST_SUITE_P(WorkedValues, SommeM10Test,
                         ::testing::Values(SommeCase{{0x00, 0x01}, 0x00A0}, SommeCase{{0x01, 0x00}, 0xA0A1},
                                           SommeCase{{0x80, 0x00}, 0x5050}, SommeCase{{0xFF, 0xFF}, 0xC0C1},
                                           SommeCase{{0x61, 0x62, 0x63}, 0xA00A}, SommeCase{TrameParDefaut(), 0xDD56},
                                           SommeCase{{0x00, 0x00}, 0x0000}));

class ControleTrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        slot = std::make_unique<TTrame>();
        slot->Octets[0] = 100;
        std::uint32_t stored = 0;
        // The sum covers all 101 bytes, the last two being the checksum slots, and is stored high
        // byte first at 99 and 100, so the frame checks.
        const std::uint16_t sum = SommeM10(slot->Octets, 101, stored);
        slot->Octets[99] = static_cast<std::uint8_t>(sum >> 8);
        slot->Octets[100] = static_cast<std::uint8_t>(sum & 0xFF);
    }
    std::unique_ptr<TTrame> slot;
    std::int32_t nbOk = 0;
};

TEST_F(ControleTrameTest, MatchingChecksumPassesAndCounts) {
    ControleTrame(*slot, 100, nbOk);
    EXPECT_EQ(slot->CrcOk, 1);
    EXPECT_EQ(slot->Statut, "Crcok");
    EXPECT_EQ(nbOk, 1);
}

TEST_F(ControleTrameTest, MismatchReportsBothValuesInUpperCaseHex) {
    // The stored value becomes 0x000A against the computed 0xDD56.
    slot->Octets[99] = 0x00;
    slot->Octets[100] = 0x0A;
    ControleTrame(*slot, 100, nbOk);
    EXPECT_EQ(slot->CrcOk, 0);
    // Both values are shown as upper-case hex, padded with spaces to four characters.
    EXPECT_EQ(slot->Statut, "crc Err    A DD56");
    EXPECT_EQ(nbOk, 0);
}

TEST_F(ControleTrameTest, WrongLengthByteSkipsTheChecksum) {
    // A length byte that differs from the expected length skips the checksum and clears a CrcOk
    // left over from before.
    slot->Octets[0] = 99;
    slot->CrcOk = 1;
    ControleTrame(*slot, 100, nbOk);
    EXPECT_EQ(slot->CrcOk, 0);
    EXPECT_EQ(slot->Statut, "Erreur Lg 99 100");
    EXPECT_EQ(nbOk, 0);
}

TEST_F(ControleTrameTest, FramesTooShortForAChecksumNeverPass) {
    for (int lg : {0, 1, 2}) {
        slot->Octets.fill(0);
        slot->Octets[0] = static_cast<std::uint8_t>(lg);
        // Even all-zero bytes, which sum to zero like the zero a cleared slot stores, do not pass
        // at these lengths.
        ControleTrame(*slot, lg, nbOk);
        EXPECT_EQ(slot->CrcOk, 0) << lg;
    }
    EXPECT_EQ(nbOk, 0);
}

TEST_F(ControleTrameTest, LengthsPastTheSlotsBytesNeverPass) {
    // A copy of 205 bytes holds at most a frame length of 204: one more is
    // refused rather than read past the copy, whatever the bytes say.
    std::vector<std::uint8_t> bytes(300, 0);
    std::uint32_t stored = 0;
    for (int n : {206, 256, 300}) {
        // Past 205 bytes the sum never equals the stored value, whatever the bytes hold.
        const std::uint16_t sum = SommeM10(bytes, n, stored);
        EXPECT_NE(sum, stored) << n;
    }
    slot->Octets.fill(0);
    slot->Octets[0] = 205;
    // 205 is one more than a 205-byte copy can hold as a length, so the frame fails without
    // reading past the copy.
    ControleTrame(*slot, 205, nbOk);
    EXPECT_EQ(slot->CrcOk, 0);
    EXPECT_EQ(nbOk, 0);
    // The longest frame that fits is checked as usual.
    slot->Octets[0] = 204;
    // At 204 the sum covers all 205 bytes, with its two checksum bytes at 203 and 204.
    const std::uint16_t sum = SommeM10(slot->Octets, 205, stored);
    slot->Octets[203] = static_cast<std::uint8_t>(sum >> 8);
    slot->Octets[204] = static_cast<std::uint8_t>(sum & 0xFF);
    ControleTrame(*slot, 204, nbOk);
    EXPECT_EQ(slot->CrcOk, 1);
}

}  // namespace
}  // namespace sondalis

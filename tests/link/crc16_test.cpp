// Crc16: known values, and exactly the nibble table's result (the device's way of computing it)
// for every length, alignment and content: short lengths exhaustively around the slicing
// loop's block size, random buffers at random alignments, and whole images.

#include "checksum/crc16.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/link/crc16_reference.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The same bytes on every run and platform: mt19937's sequence is fixed by the standard.
Bytes RandomBytes(std::mt19937& random, std::size_t count) {
    Bytes bytes(count);
    for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random() >> 24);
    return bytes;
}

// A pointer into pool, at or after from, whose address is offset modulo 16.
const std::uint8_t* AtAlignment(const Bytes& pool, std::size_t from, std::size_t offset) {
    const std::uint8_t* p = pool.data() + from;
    const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(p) % 16;
    return p + (offset + 16 - misalignment) % 16;
}

TEST(Crc16, KnownValues) {
    struct Case {
        const char* name;
        std::string text;
        std::uint16_t crc;
    } const cases[] = {
        {"check_string", "123456789", 0x31C3},
        {"empty", "", 0x0000},
        {"abc", "abc", 0x9DD6},
        {"version_request", "\x01", 0x1021},
        {"top_bit_only", "\x80", 0x9188},
        {"end_of_file_program_request", std::string("\x03\x00\x00\x00\x01\xFF", 6), 0xE321},
        // One whole block of the slicing loop, and blocks plus a tail.
        {"sixteen_bytes", "0123456789ABCDEF", 0x4615},
        {"two_blocks_and_a_tail", "The quick brown fox jumps over the lazy dog", 0xF0C8},
    };
    for (const Case& c : cases) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(c.text.data());
        EXPECT_EQ(Crc16(data, static_cast<std::uint32_t>(c.text.size())), c.crc) << c.name;
        EXPECT_EQ(ReferenceCrc16(data, c.text.size()), c.crc) << c.name;
    }
    EXPECT_EQ(Crc16(nullptr, 0), 0x0000);

    Bytes allValues(256);
    for (std::size_t i = 0; i < allValues.size(); ++i) allValues[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(Crc16(allValues.data(), 256), 0x7E55);
    EXPECT_EQ(ReferenceCrc16(allValues.data(), 256), 0x7E55);
}

TEST(Crc16, MatchesTheNibbleTableAtEveryShortLengthAndAlignment) {
    std::mt19937 random(16);
    const Bytes pool = RandomBytes(random, 256);
    // Up to five blocks of 16: every split between the block loop and the byte tail.
    for (std::size_t offset = 0; offset < 16; ++offset) {
        const std::uint8_t* data = AtAlignment(pool, 0, offset);
        for (std::uint32_t length = 0; length <= 80; ++length) {
            EXPECT_EQ(Crc16(data, length), ReferenceCrc16(data, length))
                << "length " << length << ", alignment " << offset;
        }
    }
}

TEST(Crc16, MatchesTheNibbleTableOnRandomBuffers) {
    std::mt19937 random(0x1021);
    const Bytes pool = RandomBytes(random, 64 * 1024);
    for (int round = 0; round < 2000; ++round) {
        const std::size_t length = random() % 4097;
        const std::size_t offset = random() % 16;
        const std::size_t from = random() % (pool.size() - length - 16);
        const std::uint8_t* data = AtAlignment(pool, from, offset);
        ASSERT_EQ(Crc16(data, static_cast<std::uint32_t>(length)), ReferenceCrc16(data, length))
            << "round " << round << ": " << length << " bytes from " << from << ", alignment "
            << offset;
    }
}

TEST(Crc16, MatchesTheNibbleTableOnWholeImages) {
    std::mt19937 random(121);
    struct Case {
        const char* name;
        Bytes bytes;
        std::size_t offset;
    } const cases[] = {
        {"random_1_MiB_and_13_bytes", RandomBytes(random, (1u << 20) + 13 + 16), 3},
        {"random_3_MiB_and_7_bytes", RandomBytes(random, (3u << 20) + 7 + 16), 15},
        // The 5 MiB flash window as erase leaves it.
        {"erased_flash_window", Bytes((5u << 20) + 16, 0xFF), 0},
    };
    for (const Case& c : cases) {
        const std::uint8_t* data = AtAlignment(c.bytes, 0, c.offset);
        const std::size_t length = c.bytes.size() - 16;
        EXPECT_EQ(Crc16(data, static_cast<std::uint32_t>(length)), ReferenceCrc16(data, length))
            << c.name;
    }
    const Bytes erased(5u << 20, 0xFF);
    EXPECT_EQ(Crc16(erased.data(), static_cast<std::uint32_t>(erased.size())), 0xEAFD);
}

}  // namespace

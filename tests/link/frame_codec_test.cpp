// The frame codec: the request frames the device expects byte for byte, and the decoder's
// acceptance rules over chunked input. Crc16 itself: crc16_test.cpp.

#include "link/frame_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "checksum/crc16.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Works on a copy, because the encoder appends the CRC to the message buffer itself; the message
// must leave two bytes free there. The capacity may exceed the normal transmit size by at most 8,
// the spare room in frame. A refused message comes back as an empty result.
Bytes Encode(const Bytes& message, std::size_t capacity = kTransmitBufferSize) {
    std::uint8_t buffer[kRequestMessageSize];
    std::memcpy(buffer, message.data(), message.size());
    std::uint8_t frame[kTransmitBufferSize + 8];
    const std::uint16_t size =
        FrameEncoder(buffer, static_cast<std::uint16_t>(message.size()), frame, capacity);
    return Bytes(frame, frame + size);
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Feeds the chunks the way the worker does: one Decode per chunk, taking each accepted frame.
std::vector<Bytes> DecodeChunks(CFrameDecoder& decoder, const std::vector<Bytes>& chunks) {
    std::vector<Bytes> accepted;
    for (const Bytes& chunk : chunks) {
        decoder.Decode(chunk.data(), static_cast<std::uint16_t>(chunk.size()));
        // EXPECT and not ASSERT, since gtest's fatal checks need a function that returns void. The
        // bound is checked after each chunk, whether or not a frame was completed.
        EXPECT_LE(decoder.Length(), kReceiveDropLength);
        if (decoder.FrameComplete()) {
            // Copied before TakeFrame gives the decoder's collection up. The copy holds the CRC
            // bytes too, so expected messages must include them.
            accepted.emplace_back(decoder.Message(), decoder.Message() + decoder.Length());
            decoder.TakeFrame();
        }
    }
    return accepted;
}

// A response message of the given total length (command, payload, CRC) and its frame.
struct LongResponse {
    Bytes message;
    Bytes frame;
};
// The length counts the two CRC bytes: 252 means a body of 250. At least 3 is needed, as body[0]
// is the command. The frame is encoded from the bare body, and only then does message get its CRC,
// so that it equals what the decoder reports.
LongResponse MakeLongResponse(std::size_t messageLength) {
    Bytes body(messageLength - 2);
    body[0] = 0x01;
    for (std::size_t i = 1; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(i * 7);
    LongResponse response{body, Encode(body)};
    const std::uint16_t crc = Crc16(body.data(), static_cast<std::uint32_t>(body.size()));
    response.message.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    response.message.push_back(static_cast<std::uint8_t>(crc >> 8));
    return response;
}

// In the first case the CRC of the single byte 01 is 0x1021, sent as 21 10. The command and the
// second CRC byte each need a DLE, which makes SOH, 10 01, 21, 10 10, EOT: seven bytes for a
// one-byte message.
TEST(FrameEncoder, RequestFramesOnTheWire) {
    struct Case {
        const char* name;
        Bytes message;
        Bytes frame;
    } const cases[] = {
        {"read_version_escapes_command_and_crc_bytes",
         {0x01},
         {0x01, 0x10, 0x01, 0x21, 0x10, 0x10, 0x04}},
        {"erase", {0x02}, {0x01, 0x02, 0x42, 0x20, 0x04}},
        {"silent", {0x05}, {0x01, 0x05, 0xA5, 0x50, 0x04}},
        {"program_end_of_file_record",
         {0x03, 0x00, 0x00, 0x00, 0x01, 0xFF},
         {0x01, 0x03, 0x00, 0x00, 0x00, 0x10, 0x01, 0xFF, 0x21, 0xE3, 0x04}},
        {"read_crc",
         {0x04, 0x00, 0x00, 0x00, 0x9D, 0x00, 0x01, 0x00, 0x00, 0x34, 0x12},
         {0x01, 0x10, 0x04, 0x00, 0x00, 0x00, 0x9D, 0x00, 0x10, 0x01, 0x00, 0x00, 0x34, 0x12, 0xBC,
          0x76, 0x04}},
    };
    for (const Case& c : cases) {
        // Larger than the message because the encoder writes the CRC right behind it.
        std::uint8_t message[kRequestMessageSize] = {};
        std::memcpy(message, c.message.data(), c.message.size());
        std::uint8_t frame[kTransmitBufferSize];
        const std::uint16_t size = FrameEncoder(
            message, static_cast<std::uint16_t>(c.message.size()), frame, sizeof frame);
        EXPECT_EQ(Bytes(frame, frame + size), c.frame) << c.name;
        // The CRC is appended to the message itself, low byte first.
        const std::uint16_t crc =
            Crc16(c.message.data(), static_cast<std::uint32_t>(c.message.size()));
        EXPECT_EQ(message[c.message.size()], crc & 0xFF) << c.name;
        EXPECT_EQ(message[c.message.size() + 1], crc >> 8) << c.name;
    }
}

TEST(FrameEncoder, RefusesAFrameThatWouldNotFit) {
    // 499 DLE bytes escape to 998 frame bytes before the CRC, SOH and EOT: past 1000.
    const Bytes message(499, kFrameDle);
    std::uint8_t buffer[kRequestMessageSize];
    std::memcpy(buffer, message.data(), message.size());
    std::uint8_t frame[kTransmitBufferSize];
    // A known pattern, so that the check below can tell that a refused frame did not even get its
    // SOH written.
    std::memset(frame, 0xAA, sizeof frame);
    EXPECT_EQ(FrameEncoder(buffer, static_cast<std::uint16_t>(message.size()), frame, sizeof frame),
              0);
    EXPECT_EQ(frame[0], 0xAA);
    // The same message fits once the capacity allows for every escape.
    EXPECT_EQ(Encode(message, kTransmitBufferSize + 8).size(),
              2 + 2 * 499 + EscapedSize(buffer + 499, 2));
}

TEST(FrameDecoder, AcceptsOnlyWholeFramesWithTheirCrc) {
    const Bytes erase = {0x01, 0x02, 0x42, 0x20, 0x04};
    const Bytes silent = {0x01, 0x05, 0xA5, 0x50, 0x04};
    // Escapes in both the command and the CRC give the split cases a DLE to break behind.
    const Bytes version = {0x01, 0x10, 0x01, 0x21, 0x10, 0x10, 0x04};
    // Filler like the padding behind the data in a report.
    const Bytes filler(40, 0xFF);
    const LongResponse longest = MakeLongResponse(252);
    const LongResponse tooLong = MakeLongResponse(253);
    // Some cases turn on one byte. In the noise case the stray EOT ends an attempt of two bytes,
    // and the later SOH discards the 0x22. With a DLE pending, the SOH of erase becomes data, so
    // 01 02 42 20 fails its CRC and only silent is accepted. Two bytes alone would be a CRC with
    // no command before it.
    struct Case {
        const char* name;
        // Each chunk is one Decode call, so a split also tests what the decoder remembers between
        // calls, such as a pending DLE.
        std::vector<Bytes> chunks;
        std::vector<Bytes> accepted;
    } const cases[] = {
        {"one_chunk", {erase}, {{0x02, 0x42, 0x20}}},
        {"split_right_after_dle",
         {{0x01, 0x10}, {0x01, 0x21, 0x10, 0x10, 0x04}},
         {{0x01, 0x21, 0x10}}},
        {"split_over_three_chunks_with_empty_one",
         {{0x01, 0x10, 0x01}, {}, {0x21, 0x10}, {0x10, 0x04}},
         {{0x01, 0x21, 0x10}}},
        {"bytes_after_an_accepted_frame_are_dropped",
         {Concat({erase, silent, filler})},
         {{0x02, 0x42, 0x20}}},
        {"frames_in_separate_chunks_are_both_taken",
         {Concat({erase, filler}), Concat({silent, filler})},
         {{0x02, 0x42, 0x20}, {0x05, 0xA5, 0x50}}},
        {"bad_crc_then_good_frame",
         {Concat({{0x01, 0x02, 0x42, 0x21, 0x04}, silent})},
         {{0x05, 0xA5, 0x50}}},
        {"noise_before_soh", {Concat({{0xFF, 0x33, 0x04, 0x22}, version})}, {{0x01, 0x21, 0x10}}},
        {"no_soh_needed", {{0x03, 0x63, 0x30, 0x04}}, {{0x03, 0x63, 0x30}}},
        {"two_bytes_whose_crc_matches_are_not_a_frame", {{0x01, 0x00, 0x00, 0x04}}, {}},
        {"eot_alone_is_ignored", {{0x04}, {0x01, 0x04}, erase}, {{0x02, 0x42, 0x20}}},
        {"pending_dle_turns_soh_into_data", {{0x10}, erase, silent}, {{0x05, 0xA5, 0x50}}},
        {"longest_message_252_bytes", {longest.frame}, {longest.message}},
        {"message_of_253_bytes_is_dropped", {tooLong.frame}, {}},
        {"dropped_long_message_does_not_block_the_next",
         {tooLong.frame, erase},
         {{0x02, 0x42, 0x20}}},
        // What a taken frame was made of never completes a frame again: a report that begins
        // with a stray EOT would otherwise hand the same answer over a second time.
        {"stray_eot_after_a_taken_frame_completes_nothing",
         {Concat({erase, filler}), Concat({{0x04}, filler}), {0x04}},
         {{0x02, 0x42, 0x20}}},
        // After a taken frame the collection starts empty, as after an SOH.
        {"no_soh_needed_after_a_taken_frame",
         {erase, {0x03, 0x63, 0x30, 0x04}},
         {{0x02, 0x42, 0x20}, {0x03, 0x63, 0x30}}},
    };
    for (const Case& c : cases) {
        // A fresh decoder for each case, as a leftover DLE or partial message would change the
        // next result.
        CFrameDecoder decoder;
        EXPECT_EQ(DecodeChunks(decoder, c.chunks), c.accepted) << c.name;
    }
}

TEST(FrameDecoder, RoundTripsEveryMessageAtEverySplit) {
    // With the two CRC bytes this makes 252, the limit found in the test above.
    Bytes allValues(250);
    for (std::size_t i = 0; i < allValues.size(); ++i) allValues[i] = static_cast<std::uint8_t>(i);
    // Makes the first byte one that needs an escape.
    allValues[0] = 0x04;
    const Bytes messages[] = {
        {0x01},
        {0x02, 0x01, 0x04, 0x10, 0x10, 0x01},
        Bytes(120, kFrameDle),
        allValues,  // 250 + 2 CRC bytes: the longest that is accepted
    };
    for (const Bytes& message : messages) {
        const Bytes frame = Encode(message);
        ASSERT_FALSE(frame.empty());
        Bytes expected = message;
        const std::uint16_t crc = Crc16(message.data(), static_cast<std::uint32_t>(message.size()));
        expected.push_back(static_cast<std::uint8_t>(crc & 0xFF));
        expected.push_back(static_cast<std::uint8_t>(crc >> 8));
        // The least is SOH, EOT and two CRC bytes on top of the message; the most doubles every
        // message and CRC byte. For the one-byte message 01 that allows 5 to 8, and its frame has
        // 7.
        EXPECT_GE(frame.size(), message.size() + 4);
        EXPECT_LE(frame.size(), 2 * (message.size() + 2) + 2);
        // Both ends count: at 0 the head is empty, and at the full size the tail is, which must
        // not yield the frame a second time.
        for (std::size_t split = 0; split <= frame.size(); ++split) {
            CFrameDecoder decoder;
            const Bytes head(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(split));
            const Bytes tail(frame.begin() + static_cast<std::ptrdiff_t>(split), frame.end());
            ASSERT_EQ(DecodeChunks(decoder, {head, tail}), std::vector<Bytes>{expected})
                << "message of " << message.size() << " bytes split at " << split;
        }
    }
}

// Calls the decoder directly, because DecodeChunks would take the first frame before the second
// arrives.
TEST(FrameDecoder, WaitingFrameBlocksDecodingUntilTaken) {
    CFrameDecoder decoder;
    const Bytes erase = {0x01, 0x02, 0x42, 0x20, 0x04};
    const Bytes silent = {0x01, 0x05, 0xA5, 0x50, 0x04};
    decoder.Decode(erase.data(), static_cast<std::uint16_t>(erase.size()));
    ASSERT_TRUE(decoder.FrameComplete());
    decoder.Decode(silent.data(), static_cast<std::uint16_t>(silent.size()));
    EXPECT_EQ(decoder.Message()[0], 0x02);  // the second frame was not looked at
    decoder.TakeFrame();
    // The chunk offered while a frame was waiting is not kept for later, so it has to be fed
    // again.
    decoder.Decode(silent.data(), static_cast<std::uint16_t>(silent.size()));
    ASSERT_TRUE(decoder.FrameComplete());
    EXPECT_EQ(decoder.Message()[0], 0x05);
}

}  // namespace

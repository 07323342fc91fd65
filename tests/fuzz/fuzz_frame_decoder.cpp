// Feeds arbitrary bytes to the response decoder in chunks of varying size, as input reports
// would arrive, and checks what the decoder promises: it never collects more than 253 bytes,
// and every frame it accepts has at least three bytes whose last two are the CRC of the rest.
// The message is also framed and decoded again: the round trip must give it back unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "checksum/crc16.h"
#include "link/frame_codec.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

void CheckAccepted(const CFrameDecoder& decoder) {
    const std::uint16_t length = decoder.Length();
    Check(length >= 3 && length < kReceiveDropLength);
    const std::uint8_t* message = decoder.Message();
    const std::uint16_t received =
        static_cast<std::uint16_t>(message[length - 2] | (message[length - 1] << 8));
    Check(Crc16(message, static_cast<std::uint32_t>(length - 2)) == received);
}

void CheckRoundTrip(const std::uint8_t* data, std::size_t size) {
    // Messages the decoder can accept: up to 250 bytes before the two CRC bytes.
    const std::size_t length = size > 250 ? 250 : size;
    if (length == 0) return;
    std::uint8_t message[kRequestMessageSize];
    std::memcpy(message, data, length);
    std::uint8_t frame[kTransmitBufferSize];
    const std::uint16_t frameSize =
        FrameEncoder(message, static_cast<std::uint16_t>(length), frame, sizeof frame);
    Check(frameSize >= length + 4 && frameSize <= 2 * (length + 2) + 2);
    CFrameDecoder decoder;
    decoder.Decode(frame, frameSize);
    Check(decoder.FrameComplete());
    Check(decoder.Length() == length + 2);
    Check(std::memcmp(decoder.Message(), message, length + 2) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first two bytes choose the chunk sizes: 0 to 69, so empty chunks, short reads and
    // chunks longer than a report all occur. The step is odd, so the sizes are never all 0.
    const std::uint8_t seedA = data[0];
    const std::uint8_t seedB = data[1];
    data += 2;
    size -= 2;

    CFrameDecoder decoder;
    std::size_t offset = 0;
    for (unsigned round = 0; offset < size; ++round) {
        std::size_t chunk = (seedA + round * (seedB | 1u)) % 70u;
        if (chunk > size - offset) chunk = size - offset;
        decoder.Decode(data + offset, static_cast<std::uint16_t>(chunk));
        Check(decoder.Length() <= kReceiveDropLength);
        if (decoder.FrameComplete()) {
            CheckAccepted(decoder);
            decoder.TakeFrame();
        }
        offset += chunk;
    }
    CheckRoundTrip(data, size);
    return 0;
}

#include "firmware/hex_validation.h"

#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "firmware/hex_digits.h"
#include "firmware/hex_file.h"
#include "firmware/hex_record.h"

namespace {

constexpr std::size_t kMaxRecordBytes = CHexFile::kMaxDataBytes + kRecordOverhead;

// One bit per byte of the flash window: which bytes a data record has set so far.
class CWrittenBytes {
public:
    CWrittenBytes() : m_words(std::make_unique<std::uint64_t[]>(kWords)) {}

    // Marks [index, index + count); false when one of them was marked already, and then
    // firstTaken is the lowest such index.
    bool Mark(std::uint32_t index, std::uint32_t count, std::uint32_t& firstTaken) {
        const std::uint32_t end = index + count;
        for (std::uint32_t at = index; at < end;) {
            const std::uint32_t bit = at % 64;
            const std::uint32_t span = end - at < 64 - bit ? end - at : 64 - bit;
            const std::uint64_t mask = (span == 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << span) - 1))
                                       << bit;
            std::uint64_t& word = m_words[at / 64];
            if ((word & mask) != 0) {
                firstTaken = at - bit + static_cast<std::uint32_t>(std::countr_zero(word & mask));
                return false;
            }
            word |= mask;
            at += span;
        }
        return true;
    }

private:
    static constexpr std::size_t kWords = kFlashWindowSize / 64;
    std::unique_ptr<std::uint64_t[]> m_words;
};

// The lines of a text, without their line feeds.
class CLines {
public:
    explicit CLines(std::string_view text) : m_text(text) {}
    bool Next(std::string_view& line) {
        if (m_at >= m_text.size()) return false;
        const char* begin = m_text.data() + m_at;
        const std::size_t left = m_text.size() - m_at;
        const void* feed = std::memchr(begin, '\n', left);
        const std::size_t length =
            feed != nullptr ? static_cast<std::size_t>(static_cast<const char*>(feed) - begin) : left;
        m_at += length + (feed != nullptr ? 1 : 0);
        line = {begin, length};
        ++m_number;
        return true;
    }
    std::int32_t Number() const { return m_number; }

private:
    std::string_view m_text;
    std::size_t m_at = 0;
    std::int32_t m_number = 0;
};

// Each character as the high and as the low digit of a byte, with bit 8 set when it is no
// hexadecimal digit: a pair is then one OR, and one test finds any stray character of a line.
constexpr std::uint16_t kNotDigit = 0x100;
constexpr auto DigitTable(int shift) {
    std::array<std::uint16_t, 256> table{};
    for (std::size_t c = 0; c < 256; ++c) {
        const int value = kHexDigitValue[c];
        table[c] = value < 0 ? kNotDigit : static_cast<std::uint16_t>(value << shift);
    }
    return table;
}
constexpr std::array<std::uint16_t, 256> kHighDigit = DigitTable(4);
constexpr std::array<std::uint16_t, 256> kLowDigit = DigitTable(0);

unsigned PairValue(const unsigned char* pair) {
    return kHighDigit[pair[0]] | kLowDigit[pair[1]];
}

struct Decoded {
    int count = -1;    // bytes, or -1 when a character is not a hexadecimal digit
    unsigned sum = 0;  // of the bytes, for the record checksum
};

// Converts the digits of a record line of at most kMaxRecordBytes bytes.
#if defined(__SSE2__)
// Sixteen digits to eight bytes at once; false when one of them is no hexadecimal digit. Checking
// a large file is mostly this conversion.
bool DecodeSixteen(const unsigned char* text, std::uint8_t* bytes, unsigned& sum) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
    const __m128i digit = _mm_sub_epi8(c, _mm_set1_epi8('0'));
    const __m128i isDigit = _mm_cmpeq_epi8(_mm_subs_epu8(digit, _mm_set1_epi8(9)), zero);
    const __m128i letter = _mm_sub_epi8(_mm_or_si128(c, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i isLetter = _mm_cmpeq_epi8(_mm_subs_epu8(letter, _mm_set1_epi8(5)), zero);
    if (_mm_movemask_epi8(_mm_or_si128(isDigit, isLetter)) != 0xFFFF) return false;
    const __m128i value =
        _mm_or_si128(_mm_and_si128(isDigit, digit),
                     _mm_and_si128(isLetter, _mm_add_epi8(letter, _mm_set1_epi8(10))));
    // Each 16-bit lane holds a pair, its first digit in the low byte.
    const __m128i high = _mm_and_si128(_mm_slli_epi16(value, 4), _mm_set1_epi16(0x00F0));
    const __m128i pairs = _mm_packus_epi16(_mm_or_si128(high, _mm_srli_epi16(value, 8)), zero);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes), pairs);
    sum += static_cast<unsigned>(_mm_cvtsi128_si32(_mm_sad_epu8(pairs, zero)));
    return true;
}
#endif

Decoded DecodeRecord(std::string_view digits, std::uint8_t* bytes) {
    unsigned invalid = 0;
    unsigned sum = 0;
    const std::size_t count = digits.size() / 2;
    const auto* text = reinterpret_cast<const unsigned char*>(digits.data());
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= count; i += 8) {
        if (!DecodeSixteen(text + 2 * i, bytes + i, sum)) return {-1, 0};
    }
#endif
    for (; i < count; ++i) {
        const unsigned value = PairValue(text + 2 * i);
        invalid |= value;
        bytes[i] = static_cast<std::uint8_t>(value);
        sum += value & 0xFF;
    }
    return {(invalid & kNotDigit) != 0 ? -1 : static_cast<int>(count), sum};
}

bool AllHexDigits(std::string_view digits) {
    int invalid = 0;
    for (const char c : digits) invalid |= kHexDigitValue[static_cast<unsigned char>(c)];
    return invalid >= 0;
}

class CValidator {
public:
    CValidator(std::string_view text, CFlashImage& image) : m_text(text), m_image(image) {}

    bool Run(HexScan& scan, HexFault& fault) {
        m_image.Clear();
        const char* const text = m_text.data();
        const std::size_t size = m_text.size();
        std::int32_t number = 0;
        std::uint8_t bytes[kMaxRecordBytes];
        for (std::size_t at = 0; at < size;) {
            ++number;
            std::size_t end = 0;
            // Every line of a valid file: a record whose end shows up as its digits are decoded.
            if (m_endOfFileLine == 0 && text[at] == ':') {
                Decoded decoded;
                if (DecodeToLineEnd(at + 1, bytes, decoded, end)) {
                    if (!CheckRecord(bytes, decoded, number)) break;
                    at = end + 1;
                    continue;
                }
            }
            // Anything else is looked at as a whole line.
            const void* feed = std::memchr(text + at, '\n', size - at);
            end = feed != nullptr ? static_cast<std::size_t>(static_cast<const char*>(feed) - text)
                                  : size;
            if (!CheckLine({text + at, end - at}, number)) break;
            at = end + 1;
        }
        if (m_fault.line == 0) Finish(number);
        if (m_fault.line != 0) {
            fault = std::move(m_fault);
            return false;
        }
        scan.lineTotal = number;
        scan.recordLines = m_endOfFileLine;  // every line up to it is a record
        return true;
    }

private:
    bool Fault(std::int32_t line, std::string reason) {
        m_fault.line = line;
        m_fault.reason = std::move(reason);
        return false;
    }

    // A record line as its own length byte says it is: the digits of n + 5 bytes, then a line
    // feed or the end of the text. True, with the line's end, when the line is exactly that and
    // every character is a digit; anything else goes to CheckLine, which says what is wrong.
    bool DecodeToLineEnd(std::size_t begin, std::uint8_t* bytes, Decoded& decoded,
                         std::size_t& end) const {
        const auto* text = reinterpret_cast<const unsigned char*>(m_text.data());
        const std::size_t size = m_text.size();
        if (begin + 2 > size) return false;
        const unsigned length = PairValue(text + begin);
        if (length > static_cast<unsigned>(CHexFile::kMaxDataBytes)) return false;  // or no digit
        const std::size_t digits = 2 * (static_cast<std::size_t>(length) + kRecordOverhead);
        end = begin + digits;
        if (end > size || (end < size && text[end] != '\n')) return false;
        decoded = DecodeRecord({m_text.data() + begin, digits}, bytes);
        return decoded.count >= 0;
    }

    bool CheckLine(std::string_view line, std::int32_t number) {
        if (m_endOfFileLine != 0) {
            return line.empty() || Fault(number, "text after the end-of-file record");
        }
        if (line.empty()) return Fault(number, "blank line before the end-of-file record");
        if (line[0] != ':') return Fault(number, "missing colon");
        const std::string_view digits = line.substr(1);
        std::uint8_t bytes[kMaxRecordBytes];
        Decoded decoded;
        if (digits.size() % 2 == 0 && digits.size() / 2 <= kMaxRecordBytes) {
            decoded = DecodeRecord(digits, bytes);  // every line of a valid file
            if (decoded.count < 0) return Fault(number, "not a hexadecimal digit");
        } else {
            if (!AllHexDigits(digits)) return Fault(number, "not a hexadecimal digit");
            if (digits.size() % 2 != 0) return Fault(number, "odd number of hex digits");
            // Longer than any record may be: its length byte either disagrees or claims too much.
            DecodeRecord(digits.substr(0, 2), bytes);
            if (std::size_t{bytes[kRecordLength]} + kRecordOverhead != digits.size() / 2) {
                return Fault(number, "length byte does not match the record");
            }
            return Fault(number, "more than 121 data bytes");
        }
        return CheckRecord(bytes, decoded, number);
    }

    bool CheckRecord(const std::uint8_t* bytes, const Decoded& decoded, std::int32_t number) {
        const int count = decoded.count;
        if (count < kRecordOverhead) return Fault(number, "record too short");
        const int length = bytes[kRecordLength];
        if (length + kRecordOverhead != count) {
            return Fault(number, "length byte does not match the record");
        }
        if (length > CHexFile::kMaxDataBytes) return Fault(number, "more than 121 data bytes");
        if ((decoded.sum & 0xFF) != 0) return Fault(number, "record checksum mismatch");
        const std::uint8_t type = bytes[kRecordType];
        if (type > kLastRecordType) {
            char reason[32];
            std::snprintf(reason, sizeof reason, "unknown record type 0x%02X", type);
            return Fault(number, reason);
        }
        const auto recordType = static_cast<RecordType>(type);
        const bool addressRecord = recordType == RecordType::ExtendedSegmentAddress ||
                                   recordType == RecordType::ExtendedLinearAddress;
        if (addressRecord && length != 2) {
            return Fault(number, "address record without 2 data bytes");
        }
        if (recordType != RecordType::Data) {
            m_addressing.Follow(type, length >= 2 ? bytes[kRecordData] : 0,
                                length >= 2 ? bytes[kRecordData + 1] : 0);
            if (recordType == RecordType::EndOfFile) m_endOfFileLine = number;
            return true;
        }
        const auto offset =
            static_cast<std::uint16_t>((bytes[kRecordOffsetHigh] << 8) | bytes[kRecordOffsetLow]);
        const std::uint32_t address = m_addressing.DataAddress(offset);
        const auto size = static_cast<std::uint32_t>(length);
        switch (PlaceData(address, size)) {
            case DataPlace::LeftOut:
                return true;
            case DataPlace::Outside:
                return Fault(number, "data outside the flash window");
            case DataPlace::Window:
                break;
        }
        std::uint32_t taken = 0;
        if (!m_written.Mark(address - kFlashWindowBase, size, taken)) {
            return Fault(number, "data overlaps line " + std::to_string(LineWriting(taken, number)));
        }
        m_image.Place(address, bytes + kRecordData, size);
        m_dataInWindow = m_dataInWindow || size > 0;
        return true;
    }

    void Finish(std::int32_t lines) {
        if (m_endOfFileLine == 0) {
            Fault(lines > 0 ? lines : 1, "missing end-of-file record");
        } else if (!m_dataInWindow) {
            Fault(m_endOfFileLine, "no data in the flash window");
        }
    }

    // The line before `before` whose data set image byte index. Only on the way to a fault, so
    // reading the valid lines before it once more costs nothing that matters.
    std::int32_t LineWriting(std::uint32_t index, std::int32_t before) const {
        CLines lines(m_text);
        FlashAddressing addressing;
        std::string_view line;
        std::uint8_t bytes[kMaxRecordBytes] = {};
        while (lines.Next(line) && lines.Number() < before) {
            if (DecodeRecord(line.substr(1), bytes).count < kRecordOverhead) continue;
            const std::uint8_t type = bytes[kRecordType];
            if (static_cast<RecordType>(type) != RecordType::Data) {
                addressing.Follow(type, bytes[kRecordData], bytes[kRecordData + 1]);
                continue;
            }
            const std::uint32_t address = addressing.DataAddress(
                static_cast<std::uint16_t>((bytes[kRecordOffsetHigh] << 8) | bytes[kRecordOffsetLow]));
            const std::uint32_t first = address - kFlashWindowBase;
            if (PlaceData(address, bytes[kRecordLength]) == DataPlace::Window && index >= first &&
                index < first + bytes[kRecordLength]) {
                return lines.Number();
            }
        }
        return 0;
    }

    std::string_view m_text;
    CFlashImage& m_image;
    CWrittenBytes m_written;
    FlashAddressing m_addressing;
    bool m_dataInWindow = false;
    std::int32_t m_endOfFileLine = 0;
    HexFault m_fault;
};

}  // namespace

bool ValidateFirmware(std::string_view text, CFlashImage& image, HexScan& scan, HexFault& fault) {
    return CValidator(text, image).Run(scan, fault);
}

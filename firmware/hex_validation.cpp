#include "firmware/hex_validation.h"

#include <algorithm>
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

// One bit per byte of the flash window: which bytes a data record has set so far. Cleared a
// 4 KiB block at a time as records first reach it, like the image, so that checking a small file
// does not first clear 640 KiB.
class CWrittenBytes {
public:
    CWrittenBytes()
        : m_words(std::make_unique_for_overwrite<std::uint64_t[]>(kWords)),
          m_cleared(std::make_unique<bool[]>(kBlocks)) {}

    // Marks [index, index + count); false when one of them was marked already, and then
    // firstTaken is the lowest such index.
    bool Mark(std::uint32_t index, std::uint32_t count, std::uint32_t& firstTaken) {
        const std::uint32_t end = index + count;
        for (std::uint32_t at = index; at < end;) {
            const std::uint32_t bit = at % 64;
            const std::uint32_t span = end - at < 64 - bit ? end - at : 64 - bit;
            const std::uint64_t mask =
                (span == 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << span) - 1)) << bit;
            std::uint64_t& word = Word(at / 64);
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
    static constexpr std::size_t kBlockWords = 512;
    static constexpr std::size_t kBlocks = kWords / kBlockWords;
    static_assert(kWords % kBlockWords == 0, "the blocks cover the window exactly");

    std::uint64_t& Word(std::size_t index) {
        const std::size_t block = index / kBlockWords;
        if (!m_cleared[block]) {
            std::fill_n(m_words.get() + block * kBlockWords, kBlockWords, std::uint64_t{0});
            m_cleared[block] = true;
        }
        return m_words[index];
    }

    std::unique_ptr<std::uint64_t[]> m_words;
    std::unique_ptr<bool[]> m_cleared;  // per block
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
            feed != nullptr ? static_cast<std::size_t>(static_cast<const char*>(feed) - begin)
                            : left;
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
        const int value = kHexDigitValue[c];  // NOLINT(bugprone-signed-char-misuse): a number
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

// The longest line kept whole while it is read; a longer one cannot be a record, and only what
// makes it wrong is followed.
constexpr std::size_t kLongestKeptLine = 1024;

// What a line longer than any record holds, followed character by character.
struct LongLine {
    bool active = false;
    char first = 0;
    std::uint64_t length = 0;
    std::uint64_t notDigits = 0;  // after the first character
    bool endsInCarriageReturn = false;
};

}  // namespace

class CHexValidator::CState {
public:
    CState(CFlashImage& image, CRecordStore* records) : m_image(image), m_records(records) {
        m_image.Clear();
        m_carry.reserve(kLongestKeptLine);
    }

    bool Feed(const char* bytes, std::size_t count) {
        const char* at = bytes;
        const char* const end = bytes + count;
        while (at < end && m_fault.line == 0) {
            if (m_carry.empty() && !m_long.active) {
                // Whole lines inside this piece; a record is taken as its own length byte says.
                std::size_t length = 0;
                if (m_endOfFileLine == 0 && *at == ':' && TakeRecordAt(at + 1, end, length)) {
                    at += length;
                    continue;
                }
                const void* feed = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
                if (feed == nullptr) {
                    Carry(at, static_cast<std::size_t>(end - at));
                    break;
                }
                const auto* lineEnd = static_cast<const char*>(feed);
                TakeLine({at, static_cast<std::size_t>(lineEnd - at)}, true);
                at = lineEnd + 1;
                continue;
            }
            // The rest of a line begun in an earlier piece.
            const void* feed = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
            const char* lineEnd = feed != nullptr ? static_cast<const char*>(feed) : end;
            Carry(at, static_cast<std::size_t>(lineEnd - at));
            if (feed == nullptr) break;
            TakeCarried(true);
            at = lineEnd + 1;
        }
        return m_fault.line == 0;
    }

    bool Finish(HexScan& scan, HexFault& fault) {
        if (m_fault.line == 0 && (!m_carry.empty() || m_long.active)) {
            TakeCarried(false);  // the last line has no line feed
        }
        if (m_fault.line == 0) FinishFile();
        if (m_fault.line != 0) {
            fault = std::move(m_fault);
            return false;
        }
        scan.lineTotal = m_line;
        scan.recordLines = m_endOfFileLine;  // every line up to it is a record
        return true;
    }

private:
    bool Fault(std::int32_t line, std::string reason) {
        m_fault.line = line;
        m_fault.reason = std::move(reason);
        return false;
    }

    // A record line at digits (after its colon) whose length byte says where it ends, followed
    // there by a line feed (CR LF too) inside [digits, end): checked and taken, with length the
    // characters it took up to and including its line feed. False, taking nothing, for
    // anything else, which then goes the slow way.
    bool TakeRecordAt(const char* digits, const char* end, std::size_t& length) {
        const auto* text = reinterpret_cast<const unsigned char*>(digits);
        const auto left = static_cast<std::size_t>(end - digits);
        if (left < 2) return false;
        const unsigned bytes = PairValue(text);
        if (bytes > static_cast<unsigned>(CHexFile::kMaxDataBytes)) return false;  // or no digit
        const std::size_t count = 2 * (static_cast<std::size_t>(bytes) + kRecordOverhead);
        std::size_t feed = count;
        if (feed < left && digits[feed] == '\r') ++feed;
        if (feed >= left || digits[feed] != '\n') return false;
        std::uint8_t record[kMaxRecordBytes];
        const Decoded decoded = DecodeRecord({digits, count}, record);
        if (decoded.count < 0) return false;
        ++m_line;
        CheckRecord(record, decoded, m_line);
        length = 1 + feed + 1;
        return true;
    }

    // A whole line, its line feed dropped; one CR right before that line feed goes too.
    void TakeLine(std::string_view line, bool endedByFeed) {
        if (endedByFeed && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        ++m_line;
        CheckLine(line, m_line);
    }

    void Carry(const char* bytes, std::size_t count) {
        if (!m_long.active && m_carry.size() + count <= kLongestKeptLine) {
            m_carry.append(bytes, count);
            return;
        }
        if (!m_long.active) {
            m_long = {};
            m_long.active = true;
            Follow(m_carry.data(), m_carry.size());
            m_carry.clear();
        }
        Follow(bytes, count);
    }

    void Follow(const char* bytes, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            const char c = bytes[i];
            if (m_long.length++ == 0) {
                m_long.first = c;
            } else if (kHexDigitValue[static_cast<unsigned char>(c)] < 0) {
                ++m_long.notDigits;
            }
        }
        if (count > 0) m_long.endsInCarriageReturn = bytes[count - 1] == '\r';
    }

    void TakeCarried(bool endedByFeed) {
        if (!m_long.active) {
            TakeLine(m_carry, endedByFeed);
            m_carry.clear();
            return;
        }
        // Longer than any record: only what makes it wrong is left to say.
        LongLine line = m_long;
        m_long = {};
        if (endedByFeed && line.endsInCarriageReturn) {
            --line.length;
            --line.notDigits;
        }
        const std::int32_t number = ++m_line;
        if (m_endOfFileLine != 0) {
            Fault(number, "text after the end-of-file record");
        } else if (line.first != ':') {
            Fault(number, "missing colon");
        } else if (line.notDigits > 0) {
            Fault(number, "not a hexadecimal digit");
        } else if ((line.length - 1) % 2 != 0) {
            Fault(number, "odd number of hex digits");
        } else {
            // Hundreds of bytes: no length byte can say so.
            Fault(number, "length byte does not match the record");
        }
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
            return Keep(bytes, count);
        }
        const auto offset =
            static_cast<std::uint16_t>((bytes[kRecordOffsetHigh] << 8) | bytes[kRecordOffsetLow]);
        const std::uint32_t address = m_addressing.DataAddress(offset);
        const auto size = static_cast<std::uint32_t>(length);
        switch (PlaceData(address, size)) {
            case DataPlace::LeftOut:
                return Keep(bytes, count);  // sent to the device all the same
            case DataPlace::Outside:
                return Fault(number, "data outside the flash window");
            case DataPlace::Window:
                break;
        }
        std::uint32_t taken = 0;
        if (!m_written.Mark(address - kFlashWindowBase, size, taken)) {
            m_fault.overlap = true;
            m_fault.overlapIndex = taken;
            return Fault(number, "data overlaps line");
        }
        m_image.Place(address, bytes + kRecordData, size);
        m_dataInWindow = m_dataInWindow || size > 0;
        return Keep(bytes, count);
    }

    bool Keep(const std::uint8_t* record, int count) {
        if (m_records != nullptr) m_records->Append(record, static_cast<std::uint8_t>(count));
        return true;
    }

    void FinishFile() {
        if (m_endOfFileLine == 0) {
            Fault(m_line > 0 ? m_line : 1, "missing end-of-file record");
        } else if (!m_dataInWindow) {
            Fault(m_endOfFileLine, "no data in the flash window");
        }
    }

    CFlashImage& m_image;
    CRecordStore* m_records;
    CWrittenBytes m_written;
    FlashAddressing m_addressing;
    bool m_dataInWindow = false;
    std::int32_t m_line = 0;
    std::int32_t m_endOfFileLine = 0;
    HexFault m_fault;
    std::string m_carry;  // a line begun in an earlier piece
    LongLine m_long;
};

namespace {

// The line before `before` whose data set image byte index. Only on the way to a fault, so
// reading the valid lines before it once more costs nothing that matters.
std::int32_t LineWriting(std::string_view text, std::uint32_t index, std::int32_t before) {
    CLines lines(text);
    FlashAddressing addressing;
    std::string_view line;
    std::uint8_t bytes[kMaxRecordBytes] = {};
    while (lines.Next(line) && lines.Number() < before) {
        if (line.empty() || DecodeRecord(line.substr(1), bytes).count < kRecordOverhead) continue;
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

}  // namespace

CHexValidator::CHexValidator(CFlashImage& image, CRecordStore* records)
    : m_state(std::make_unique<CState>(image, records)) {}

CHexValidator::~CHexValidator() = default;

bool CHexValidator::Feed(const char* bytes, std::size_t count) {
    return m_state->Feed(bytes, count);
}

bool CHexValidator::Finish(HexScan& scan, HexFault& fault) {
    return m_state->Finish(scan, fault);
}

std::string OverlapFaultReason(std::string_view text, const HexFault& fault) {
    return "data overlaps line " +
           std::to_string(LineWriting(text, fault.overlapIndex, fault.line));
}

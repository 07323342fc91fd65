#include "firmware/hex_validation.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>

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

// Converts the digits of a record line of at most kMaxRecordBytes bytes; -1 when a character is
// not a hexadecimal digit, else the byte count.
int DecodeRecord(std::string_view digits, std::uint8_t* bytes) {
    int invalid = 0;
    const std::size_t count = digits.size() / 2;
    for (std::size_t i = 0; i < count; ++i) {
        const int high = kHexDigitValue[static_cast<unsigned char>(digits[2 * i])];
        const int low = kHexDigitValue[static_cast<unsigned char>(digits[2 * i + 1])];
        invalid |= high | low;
        bytes[i] = static_cast<std::uint8_t>((high << 4) | low);
    }
    return invalid < 0 ? -1 : static_cast<int>(count);
}

bool AllHexDigits(std::string_view digits) {
    int invalid = 0;
    for (const char c : digits) invalid |= kHexDigitValue[static_cast<unsigned char>(c)];
    return invalid >= 0;
}

class CValidator {
public:
    CValidator(std::string_view text, CFlashImage& image) : m_text(text), m_image(image) {}

    bool Run(std::int32_t& lineTotal, HexFault& fault) {
        m_image.Clear();
        CLines lines(m_text);
        std::string_view line;
        while (lines.Next(line)) {
            if (!CheckLine(line, lines.Number())) break;
        }
        if (m_fault.line == 0) Finish(lines.Number());
        if (m_fault.line != 0) {
            fault = std::move(m_fault);
            return false;
        }
        lineTotal = lines.Number();
        return true;
    }

private:
    bool Fault(std::int32_t line, std::string reason) {
        m_fault.line = line;
        m_fault.reason = std::move(reason);
        return false;
    }

    bool CheckLine(std::string_view line, std::int32_t number) {
        if (m_endOfFileLine != 0) {
            return line.empty() || Fault(number, "text after the end-of-file record");
        }
        if (line.empty()) return Fault(number, "blank line before the end-of-file record");
        if (line[0] != ':') return Fault(number, "missing colon");
        const std::string_view digits = line.substr(1);
        std::uint8_t bytes[kMaxRecordBytes];
        int count = -1;
        if (digits.size() % 2 == 0 && digits.size() / 2 <= kMaxRecordBytes) {
            count = DecodeRecord(digits, bytes);  // every line of a valid file
            if (count < 0) return Fault(number, "not a hexadecimal digit");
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
        return CheckRecord(bytes, count, number);
    }

    bool CheckRecord(const std::uint8_t* bytes, int count, std::int32_t number) {
        if (count < kRecordOverhead) return Fault(number, "record too short");
        const int length = bytes[kRecordLength];
        if (length + kRecordOverhead != count) {
            return Fault(number, "length byte does not match the record");
        }
        if (length > CHexFile::kMaxDataBytes) return Fault(number, "more than 121 data bytes");
        unsigned sum = 0;
        for (int i = 0; i < count; ++i) sum += bytes[i];
        if ((sum & 0xFF) != 0) return Fault(number, "record checksum mismatch");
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
            if (DecodeRecord(line.substr(1), bytes) < kRecordOverhead) continue;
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

bool ValidateFirmware(std::string_view text, CFlashImage& image, std::int32_t& lineTotal,
                      HexFault& fault) {
    return CValidator(text, image).Run(lineTotal, fault);
}

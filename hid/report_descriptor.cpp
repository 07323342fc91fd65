#include "hid/report_descriptor.h"

namespace {

constexpr int kMaxPushDepth = 16;
constexpr std::uint32_t kMaxReportBits = 65535u * 8u;
constexpr std::uint8_t kLongItem = 0xFE;

enum ItemType : std::uint8_t { kMain = 0, kGlobal = 1 };
// Main items.
enum MainTag : std::uint8_t { kInput = 8, kOutput = 9, kFeature = 11 };
// Global items.
enum GlobalTag : std::uint8_t {
    kReportSize = 7,
    kReportId = 8,
    kReportCount = 9,
    kPush = 10,
    kPop = 11,
};

// The global state that the main items read, as Push saves it and Pop brings it back.
struct Globals {
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    std::uint32_t reportId = 0;
};

int KindOf(std::uint8_t tag) {
    switch (tag) {
        case kInput:
            return 0;
        case kOutput:
            return 1;
        case kFeature:
            return 2;
        default:
            return -1;  // Collection, End Collection and the reserved tags carry no data
    }
}

int Bytes(std::uint32_t bits) {
    return static_cast<int>((bits + 7) / 8);
}

}  // namespace

bool ParseReportSizes(const std::uint8_t* descriptor, std::size_t length, HidReportSizes& sizes) {
    Globals globals;
    Globals pushed[kMaxPushDepth];
    int depth = 0;
    bool reportIds = false;
    // Bits of each kind of report, by report ID (0: the descriptor has none).
    std::uint32_t bits[3][256] = {};

    std::size_t at = 0;
    while (at < length) {
        const std::uint8_t prefix = descriptor[at];
        const std::size_t left = length - at - 1;
        if (prefix == kLongItem) {
            // Its data's size, its tag, the data: no long item is defined, so all of it is
            // passed over.
            if (left < 2 || left - 2 < descriptor[at + 1]) {
                return false;
            }
            at += 3 + descriptor[at + 1];
            continue;
        }
        const std::size_t size = (prefix & 0x03) == 3 ? 4 : (prefix & 0x03);
        if (left < size) {
            return false;
        }
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < size; ++i) {
            value |= static_cast<std::uint32_t>(descriptor[at + 1 + i]) << (8 * i);
        }
        const auto type = static_cast<std::uint8_t>((prefix >> 2) & 0x03);
        const auto tag = static_cast<std::uint8_t>(prefix >> 4);
        at += 1 + size;

        if (type == kGlobal) {
            switch (tag) {
                case kReportSize:
                    globals.reportSize = value;
                    break;
                case kReportId:
                    if (value == 0 || value > 255) {
                        return false;  // 0 is reserved; an ID is one byte on the wire
                    }
                    globals.reportId = value;
                    reportIds = true;
                    break;
                case kReportCount:
                    globals.reportCount = value;
                    break;
                case kPush:
                    if (depth == kMaxPushDepth) {
                        return false;
                    }
                    pushed[depth++] = globals;
                    break;
                case kPop:
                    if (depth == 0) {
                        return false;
                    }
                    globals = pushed[--depth];
                    break;
                default:
                    break;  // usage page, logical and physical ranges, units: no size
            }
        } else if (type == kMain) {
            const int kind = KindOf(tag);
            if (kind < 0) {
                continue;
            }
            std::uint32_t& report = bits[kind][globals.reportId];
            const std::uint64_t grown =
                std::uint64_t{report} + std::uint64_t{globals.reportSize} * globals.reportCount;
            if (grown > kMaxReportBits) {
                return false;
            }
            report = static_cast<std::uint32_t>(grown);
        }
        // Local items (usages, designators, strings) size nothing.
    }

    HidReportSizes parsed;
    parsed.reportIds = reportIds;
    int* const longest[3] = {&parsed.inputBytes, &parsed.outputBytes, &parsed.featureBytes};
    for (int kind = 0; kind < 3; ++kind) {
        for (const std::uint32_t reportBits : bits[kind]) {
            if (Bytes(reportBits) > *longest[kind]) {
                *longest[kind] = Bytes(reportBits);
            }
        }
    }
    sizes = parsed;
    return true;
}

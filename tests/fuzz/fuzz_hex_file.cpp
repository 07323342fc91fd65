// libFuzzer target for the firmware file: whatever a file holds, opening it, reading its records
// and building its image stay inside their buffers, and the image range keeps its shape.
// Each input is read twice: validated, as the updater opens it, and unvalidated, as the reader
// and the image meet a file that changed after it was opened.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "firmware/hex_file.h"

namespace {

const std::string& InputPath() {
    static const std::string path = (std::filesystem::temp_directory_path() /
                                     ("zelvor-fuzz-hex-" + std::to_string(getpid()) + ".hex"))
                                        .string();
    return path;
}

bool WriteInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(InputPath().c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

void ReadEverything(CHexFile& file, int readLimit, bool image = true) {
    file.Restart();
    std::uint8_t record[CHexFile::kLineBufferSize / 2];
    int records = 0;
    while (file.NextRecord(record, readLimit) != 0) ++records;
    Check(file.RecordsRead() >= records);
    Check(file.RecordsRead() <= file.LineTotal());
    if (!image) return;

    std::uint32_t start = 0;
    std::uint32_t length = 0;
    std::uint16_t crc = 0;
    file.ImageChecksum(start, length, crc);
    if (start == 0) {
        Check(length == 0 && crc == 0);
        return;
    }
    // The range starts 4-aligned inside the window and ends at most two bytes past it.
    Check(start % 4 == 0);
    Check(start >= CHexFile::kImageBase);
    Check(start + length <= CHexFile::kImageBase + CHexFile::kImageSize + 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CHexFile file;  // one image for the whole run, as in the updater
    if (!WriteInput(data, size)) return 0;

    if (file.OpenPath(InputPath())) {
        Check(file.FaultText().empty());
        ReadEverything(file, CHexFile::kProgramReadLimit);
    } else {
        Check(file.OpenError() != HexOpenError::Invalid || file.FaultText().rfind("line ", 0) == 0);
    }
    if (file.OpenPath(InputPath(), HexCheck::CountOnly)) {
        ReadEverything(file, CHexFile::kImageReadLimit);
        ReadEverything(file, CHexFile::kProgramReadLimit, false);
    }

    // The conversion alone, on the raw bytes as text.
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::uint8_t> bytes(size / 2 + 1);
    Check(CHexFile::HexToBytes(text.c_str(), bytes.data()) <= size / 2);

    // libFuzzer ends without running exit handlers; leave no file behind (the open one stays
    // readable until the next input closes it).
    std::remove(InputPath().c_str());
    return 0;
}

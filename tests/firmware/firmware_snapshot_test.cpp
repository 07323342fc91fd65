// The firmware is read once, when it is opened and checked: the records sent to the device and
// the range and CRC that verification compares come from those bytes, whatever happens to the
// file on disk afterwards. Only a regular file of a sane size is taken, and opening never
// blocks on what is not one.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "firmware/hex_file.h"
#include "tests/support/temp_dir.h"
#include "tools/hexgen/synthetic_firmware.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Contents {
    std::int32_t lineTotal = 0;
    std::vector<Bytes> records;
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    std::uint16_t crc = 0;
    bool operator==(const Contents&) const = default;
};

// Everything the updater takes from an open file: the program phase's records from the first
// line, then the image checksum.
Contents Read(CHexFile& file) {
    Contents contents;
    contents.lineTotal = file.LineTotal();
    EXPECT_TRUE(file.Restart());
    std::uint8_t record[CHexFile::kLineBufferSize / 2];
    for (std::uint16_t count;
         (count = file.NextRecord(record, CHexFile::kProgramReadLimit)) != 0;) {
        contents.records.emplace_back(record, record + count);
    }
    file.ImageChecksum(contents.start, contents.length, contents.crc);
    return contents;
}

std::string Firmware(std::uint32_t seed) {
    FirmwareShape shape;
    shape.dataBytes = 20000 * 16;
    shape.seed = seed;
    return MakeFirmware(shape).text;
}

TEST(FirmwareSnapshot, ChangesOnDiskAfterOpenChangeNothing) {
    const std::string original = Firmware(1);
    const std::string other = Firmware(2);
    ASSERT_EQ(original.size(), other.size());
    struct Case {
        const char* name;
        // Changes the file at path; false when the system refused the change.
        std::function<bool(const CTempDir&, const std::string& path)> change;
    };
    const Case cases[] = {
        {"truncated_to_its_first_12000_lines",
         [&](const CTempDir&, const std::string& path) {
             std::size_t at = 0;
             for (int line = 0; line < 12000; ++line) at = original.find('\n', at) + 1;
             std::error_code error;
             std::filesystem::resize_file(path, at, error);
             return !error;
         }},
        {"rewritten_in_place",
         [&](const CTempDir& dir, const std::string&) {
             return !dir.Write("f.hex", other).empty();
         }},
        {"one_byte_changed_in_the_part_not_yet_sent",
         [&](const CTempDir& dir, const std::string&) {
             std::string changed = original;
             const std::size_t at = changed.rfind(":10") + 9;  // a data digit of the last record
             changed[at] = changed[at] == '0' ? '1' : '0';
             return !dir.Write("f.hex", changed).empty();
         }},
        {"deleted",
         [](const CTempDir&, const std::string& path) {
             std::error_code error;
             return std::filesystem::remove(path, error);
         }},
        {"replaced_by_another_file",
         [&](const CTempDir& dir, const std::string& path) {
             std::error_code error;
             std::filesystem::rename(dir.Write("g.hex", other), path, error);
             return !error;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTempDir dir;
        CHexFile reference;
        ASSERT_TRUE(reference.OpenPath(dir.Write("reference.hex", original)));
        const Contents expected = Read(reference);

        const std::string path = dir.Write("f.hex", original);
        CHexFile file;
        ASSERT_TRUE(file.OpenPath(path)) << file.FaultText();
        // Half the records go out before the file changes, as in an update.
        ASSERT_TRUE(file.Restart());
        std::uint8_t record[CHexFile::kLineBufferSize / 2];
        for (int i = 0; i < 10000; ++i) file.NextRecord(record, CHexFile::kProgramReadLimit);

        const bool changed = c.change(dir, path);
#ifdef _WIN32
        // Nobody may write or delete the file while the updater holds it; renaming over it fails
        // too. What did get through must change nothing.
        (void)changed;
#else
        EXPECT_TRUE(changed) << "the test could not change the file";
#endif
        EXPECT_TRUE(Read(file) == expected);
    }
}

TEST(FirmwareSnapshot, TakesOnlyARegularFileOfASaneSize) {
    CTempDir dir;
    struct Case {
        const char* name;
        std::string path;
        const char* reason;
    };
    std::vector<Case> cases = {
        {"directory", dir.DirText(), "not a regular file"},
        {"missing", dir.Path("missing.hex"), ""},
    };
    // Sparse: the size is what counts, nothing is written.
    const std::string big = dir.Write("big.hex", "");
    std::filesystem::resize_file(big, (std::uintmax_t{256} << 20) + 1);
    cases.push_back({"larger_than_256_mib", big, "larger than 256 MiB"});
#ifndef _WIN32
    // A FIFO without a writer would block an ordinary open for ever; /dev/zero never ends.
    const std::string fifo = dir.Path("fifo.hex");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    cases.push_back({"fifo", fifo, "not a regular file"});
    cases.push_back({"endless_device", "/dev/zero", "not a regular file"});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CHexFile file;
        EXPECT_FALSE(file.OpenPath(c.path));
        EXPECT_EQ(file.OpenError(), HexOpenError::CannotOpen);
        EXPECT_NE(file.FaultText(), "");
        EXPECT_NE(file.FaultText().find(c.reason), std::string::npos) << file.FaultText();
        EXPECT_FALSE(file.IsOpen());
    }
}

// The size limit is a limit, not a guess: a file of exactly 256 MiB is read (and then judged on
// what it holds).
TEST(FirmwareSnapshot, AFileOfExactly256MibIsReadAndJudged) {
    CTempDir dir;
    const std::string path = dir.Write("edge.hex", "");
    std::filesystem::resize_file(path, std::uintmax_t{256} << 20);
    CHexFile file;
    EXPECT_FALSE(file.OpenPath(path));
    EXPECT_EQ(file.OpenError(), HexOpenError::Invalid);
    EXPECT_EQ(file.FaultText(), "line 1: missing colon");
}

// One checked file serves several readers: each CHexFile over the shared snapshot reads every
// record from its own position with its own counters, as the file's own reader does, while the
// others read too; the snapshot outlives the object that made it.
TEST(FirmwareSnapshot, OneLoadServesEveryReaderOnItsOwn) {
    CTempDir dir;
    const std::string path = dir.Write("f.hex", Firmware(3));
    FirmwareSnapshotPtr snapshot;
    Contents expected;
    {
        CHexFile loader;
        ASSERT_TRUE(loader.OpenPath(path)) << loader.FaultText();
        snapshot = loader.Snapshot();
        expected = Read(loader);
    }
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(snapshot->path, path);
    CHexFile first;
    CHexFile second;
    ASSERT_TRUE(first.Use(snapshot));
    ASSERT_TRUE(second.Use(snapshot));
    EXPECT_EQ(first.Path(), path);
    // The first reader half-way, then the second whole, then the first to its end.
    ASSERT_TRUE(first.Restart());
    std::uint8_t record[CHexFile::kLineBufferSize / 2];
    for (int i = 0; i < 10000; ++i) first.NextRecord(record, CHexFile::kProgramReadLimit);
    EXPECT_EQ(first.RecordsRead(), 10000);
    EXPECT_EQ(Read(second), expected);
    EXPECT_EQ(first.RecordsRead(), 10000) << "the second reader moved the first";
    EXPECT_EQ(Read(first), expected);

    CHexFile none;
    EXPECT_FALSE(none.Use(nullptr));
    EXPECT_FALSE(none.IsOpen());
}

}  // namespace

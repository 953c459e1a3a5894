// Whole-file reading and the atomic replace.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/resource.h>

#include "core/base/error.h"
#include "core/base/files.h"
#include "support/core/test_support.h"

namespace fs = std::filesystem;
using varelix::test::entries;
using varelix::test::error_of;
using varelix::test::read_bytes;
using varelix::test::TempDir;
using varelix::test::write_bytes;

// Each write goes to the same path, so the later ones cover replacing longer content with shorter
// and then with nothing; the folder count at the end holds for all three.
TEST(Files, AtomicWriteCreatesAndReplaces) {
    TempDir dir;
    const fs::path target = dir / "plot_config.json";
    // The length is passed because the literal holds a zero byte: without it the string would stop
    // after "a". The six bytes also catch newline translation and any handling as text.
    const std::string binary("a\0b\r\n\xFF", 6);
    varelix::write_file_atomic(target, binary);
    EXPECT_EQ(read_bytes(target), binary);

    varelix::write_file_atomic(target, "new content");
    EXPECT_EQ(varelix::read_file_bytes(target), "new content");
    // Empty content must leave an existing file of zero bytes, not remove the target.
    varelix::write_file_atomic(target, "");
    EXPECT_EQ(varelix::read_file_bytes(target), "");
    EXPECT_EQ(entries(dir.path()), 1u);  // no temporary file left behind
}

TEST(Files, FailedWriteKeepsTheOldFile) {
    TempDir dir;
    const fs::path target = dir / "input_loader.json";
    write_bytes(target, "old");

    // A file size limit makes the write itself fail halfway (tests run as root, so folder
    // permissions would not stop it).
    std::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, crossing the limit makes the write return an error instead of killing
    // the test process.
    rlimit old_limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // Only the soft limit is lowered; keeping the hard limit lets the old value be restored
    // without privileges.
    rlimit small = old_limit;
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The message is stored and checked later, because the limit holds for the whole process and
    // must be lifted before anything else writes.
    const std::string msg = error_of([&] { varelix::write_file_atomic(target, std::string(100000, 'x')); });
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, SIG_DFL);

    EXPECT_EQ(msg, "Cannot write " + target.string() + ": File too large");
    EXPECT_EQ(read_bytes(target), "old");
    EXPECT_EQ(entries(dir.path()), 1u);

    // A folder standing at the target path, and a parent that is a regular file.
    fs::create_directory(dir / "folder");
    EXPECT_EQ(error_of([&] { varelix::write_file_atomic(dir / "folder", "x"); }),
              "Cannot write " + (dir / "folder").string() + ": Is a directory");
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
    EXPECT_EQ(error_of([&] { varelix::write_file_atomic(target / "child.json", "x"); }),
              "Cannot write " + (target / "child.json").string() + ": A part of the path is not a folder");
    EXPECT_EQ(read_bytes(target), "old");
    // The two entries are the old file and "folder", so neither failed write left a temporary file
    // here.
    EXPECT_EQ(entries(dir.path()), 2u);
}

TEST(Files, ReadErrorsNameThePath) {
    TempDir dir;
    EXPECT_EQ(error_of([&] { varelix::read_file_bytes(dir / "none.txt"); }),
              "No such file: " + (dir / "none.txt").string());
    EXPECT_EQ(error_of([&] { varelix::read_file_bytes(dir.path()); }), "Is a directory: " + dir.path().string());
    write_bytes(dir / "f", "x");
    // "f" is a regular file, so the lookup fails on the path itself, which is reported differently
    // from a missing file.
    EXPECT_EQ(error_of([&] { varelix::read_file_bytes(dir / "f" / "g"); }),
              "Cannot read " + (dir / "f" / "g").string() + ": A part of the path is not a folder");
}

TEST(Files, BufferedReadGivesTheBytesAndMessagesOfTheWholeRead) {
    TempDir dir;
    // Empty, small, and large enough to be read in pieces on several threads (with a tail
    // shorter than a piece).
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{70000}, (std::size_t{5} << 20) + 17}) {
        std::string bytes(size, '\0');
        // i * 131 alone repeats every 256 bytes, so a piece put at the wrong offset could go
        // unnoticed. The second term adds one more every 4099 bytes: at i = 4099 the byte is 138,
        // not 137.
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 4099) & 0xFF);
        write_bytes(dir / "f.bin", bytes);
        EXPECT_EQ(varelix::read_file_buffer(dir / "f.bin").view(), bytes) << size;
    }
    // A file whose size the system does not know in advance.
    EXPECT_EQ(varelix::read_file_buffer("/proc/self/status").view().substr(0, 5), "Name:");
    // The last path needs f.bin from the loop above to still be a regular file.
    for (const fs::path& p : {dir / "none.txt", dir.path(), dir / "f.bin" / "g"})
        EXPECT_EQ(error_of([&] { varelix::read_file_buffer(p); }), error_of([&] { varelix::read_file_bytes(p); }));
}

TEST(Files, NamesAndUtf8Paths) {
    EXPECT_EQ(varelix::base_name("/data/run 1/spectrum.txt"), "spectrum.txt");
    EXPECT_EQ(varelix::base_name("spectrum.txt"), "spectrum.txt");
    EXPECT_EQ(varelix::base_name("/data/maps/"), "");
    EXPECT_EQ(varelix::base_name(""), "");

    // A hex escape takes in every hex digit after it, so the character following each one must not
    // be 0-9 or a-f; "t", space and "." are fine.
    const std::string name = "spectre \xC3\xA9t\xC3\xA9 \xE2\x82\xAC.txt";
    TempDir dir;
    const fs::path p = dir.path() / varelix::utf8_to_path(name);
    varelix::write_file_atomic(p, "1 2");
    EXPECT_EQ(varelix::base_name(p), name);
    EXPECT_EQ(varelix::path_to_utf8(p), dir.path().string() + "/" + name);
    EXPECT_EQ(varelix::read_file_bytes(varelix::utf8_to_path(varelix::path_to_utf8(p))), "1 2");
}

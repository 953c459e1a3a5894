// The folders the file choosers open at: what is remembered per kind, the file it lives in, what
// an unreadable file means, and the names proposed for results of the loaded file.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/base/files.h"
#include "core/base/platform.h"
#include "core/config/recent_folders.h"
#include "support/core/test_support.h"

namespace fs = std::filesystem;
using namespace varelix;
using varelix::test::error_of;
using varelix::test::read_bytes;
using varelix::test::TempConfig;
using varelix::test::TempDir;
using varelix::test::write_bytes;

TEST(RecentFolders, EachKindKeepsItsLastFolderAndResultsStartBesideTheData) {
    TempConfig config;
    TempDir spectra, results, other;
    for (FolderKind k : {FolderKind::Spectra, FolderKind::Models, FolderKind::Outputs})
        EXPECT_TRUE(RecentFolders::start_folder(k).empty());
    EXPECT_FALSE(fs::exists(config.file(kRecentFoldersFileName)));  // nothing is written before a choice

    RecentFolders::remember(FolderKind::Spectra, spectra.path() / "");  // a trailing separator names the same folder
    EXPECT_EQ(RecentFolders::last_folder(FolderKind::Spectra), spectra.path());
    EXPECT_TRUE(RecentFolders::last_folder(FolderKind::Outputs).empty());
    // Before an output folder is chosen, results go beside the data; models too.
    EXPECT_EQ(RecentFolders::start_folder(FolderKind::Outputs), spectra.path());
    EXPECT_EQ(RecentFolders::start_folder(FolderKind::Models), spectra.path());

    RecentFolders::remember(FolderKind::Outputs, results.path());
    RecentFolders::remember(FolderKind::Spectra, other.path());
    EXPECT_EQ(RecentFolders::start_folder(FolderKind::Outputs), results.path());
    EXPECT_EQ(RecentFolders::start_folder(FolderKind::Spectra), other.path());
    EXPECT_EQ(read_bytes(config.file(kRecentFoldersFileName)),
              std::string("{") + kLineEnd + "    \"spectra\": \"" + path_to_utf8(other.path()) + "\"," + kLineEnd +
                  "    \"outputs\": \"" + path_to_utf8(results.path()) + "\"" + kLineEnd + "}");

    // A relative folder is kept as an absolute one.
    const fs::path cwd = fs::current_path();
    fs::current_path(results.path());
    fs::create_directory("sub");
    RecentFolders::remember(FolderKind::Models, "sub");
    fs::current_path(cwd);
    EXPECT_EQ(RecentFolders::last_folder(FolderKind::Models), results.path() / "sub");

    // A remembered folder that is gone is no place to open at.
    fs::remove(results.path() / "sub");
    EXPECT_TRUE(RecentFolders::last_folder(FolderKind::Models).empty());
    EXPECT_EQ(RecentFolders::start_folder(FolderKind::Models), other.path());
}

TEST(RecentFolders, AnUnreadableFileMeansNothingRememberedAndIsReplacedByTheNextChoice) {
    TempDir folder;
    const std::string f = path_to_utf8(folder.path());
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"not JSON", "{\"spectra\": "},
        {"an array", "[\"" + f + "\"]"},
        {"a number for the kind", "{\"spectra\": 3}"},
        {"a relative folder", "{\"spectra\": \"data\"}"},
        {"an empty text", "{\"spectra\": \"\"}"},
        {"not UTF-8", "{\"spectra\": \"\xff\xfe\"}"},
    };
    for (const Case& c : cases) {
        TempConfig config;
        fs::create_directories(config.config_dir());
        write_bytes(config.file(kRecentFoldersFileName), c.bytes);
        EXPECT_TRUE(RecentFolders::start_folder(FolderKind::Spectra).empty()) << c.what;
        RecentFolders::remember(FolderKind::Outputs, folder.path());
        EXPECT_EQ(RecentFolders::last_folder(FolderKind::Outputs), folder.path()) << c.what;
    }

    // Members it does not know survive a rewrite; a folder in the file's place cannot be read.
    TempConfig config;
    fs::create_directories(config.config_dir());
    write_bytes(config.file(kRecentFoldersFileName), "{\"window\": {\"w\": 3}, \"spectra\": \"" + f + "\"}");
    RecentFolders::remember(FolderKind::Models, folder.path());
    const std::string bytes = read_bytes(config.file(kRecentFoldersFileName));
    EXPECT_NE(bytes.find("\"window\""), std::string::npos) << bytes;
    EXPECT_EQ(RecentFolders::last_folder(FolderKind::Spectra), folder.path());
    fs::remove(config.file(kRecentFoldersFileName));
    fs::create_directory(config.file(kRecentFoldersFileName));
    EXPECT_TRUE(RecentFolders::last_folder(FolderKind::Spectra).empty());
    EXPECT_NE(error_of([&] { RecentFolders::remember(FolderKind::Spectra, folder.path()); }), "");
}

TEST(RecentFolders, AConfigurationFolderThatCannotBeMadeFailsOnlyTheRemembering) {
    TempConfig config;
    TempDir folder;
    fs::remove_all(config.config_dir());
    write_bytes(config.config_dir(), "a file where the folder should be");
    EXPECT_TRUE(RecentFolders::start_folder(FolderKind::Outputs).empty());
    EXPECT_NE(error_of([&] { RecentFolders::remember(FolderKind::Outputs, folder.path()); })
                  .find("Cannot create the configuration folder"),
              std::string::npos);
}

TEST(RecentFolders, SuggestedNamesAreTheLoadedStemWithTheResultsSuffix) {
    struct Case {
        std::optional<std::string> loaded;
        const char* suffix;
        const char* expected;
    };
    const Case cases[] = {
        {"s1.txt", "_report.txt", "s1_report.txt"},
        {"quartz.2024.csv", "_fit.png", "quartz.2024_fit.png"},  // only the last extension goes
        {"noext", "_model.json", "noext_model.json"},
        {"Extracted spectrum", "_data.xlsx", "Extracted spectrum_data.xlsx"},
        {"/data/day1/a.txt", "_fit.png", "a_fit.png"},  // only the name counts
        {std::nullopt, "_report.txt", ""},
        {"", "_report.txt", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(suggested_file_name(c.loaded, c.suffix), c.expected) << c.loaded.value_or("(none)");
}

// The configuration folder, its four default files and the install-folder lookup.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "core/base/error.h"
#include "core/base/platform.h"
#include "core/config/defaults.h"
#include "core/config/file_utils.h"
#include "support/core/test_support.h"

namespace fs = std::filesystem;
using namespace varelix;
using varelix::test::data_file;
using varelix::test::read_bytes;
using varelix::test::TempConfig;
using varelix::test::TempDir;
using varelix::test::write_bytes;

namespace {

// Sets (or with nullopt, unsets) an environment variable for one scope.
class ScopedEnv {
public:
    // getenv returns a pointer that a later setenv may invalidate, so the old value is copied
    // before the change. An empty old_ records that the variable did not exist, which is different
    // from existing with an empty value.
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    // A variable that was absent is removed again rather than left as an empty string; the tests
    // below show that the two lead to different folders.
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    // The pointer is kept, not the text, so the name must outlive the object. The callers pass
    // string literals.
    const char* name_;
    std::optional<std::string> old_;
};

// Moves the whole process to another working directory for one scope. Declare it after the TempDir
// it enters, so that it is destroyed first and the process has left the folder by then.
class ScopedCwd {
public:
    // old_ is filled before the body changes the directory. If that change throws, the destructor
    // does not run, and there is nothing to put back.
    explicit ScopedCwd(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
    ~ScopedCwd() { fs::current_path(old_); }

private:
    fs::path old_;
};

// Forgets a test's executable folder so later tests see the real one again.
struct ScopedExeDir {
    explicit ScopedExeDir(const fs::path& dir) { File_utils::set_executable_dir(dir); }
    ~ScopedExeDir() { File_utils::set_executable_dir({}); }
};

// The committed golden files use "\n"; the application writes the platform's line end.
std::string golden(const std::string& name) {
    // Where kLineEnd is "\n" the result equals the file. Golden text must go through here before
    // it is compared with files the application wrote.
    std::string bytes = read_bytes(data_file("config/" + name));
    std::string out;
    for (char c : bytes) {
        if (c == '\n') out += kLineEnd;
        else out += c;
    }
    return out;
}

}  // namespace

TEST(UserConfig, FirstStartCreatesNestedFolderAndAllFilesByteForByte) {
    TempDir tmp;
    // Neither "deep" nor "er" exists yet, so the start-up has to create the missing parents as
    // well as its own folder.
    const fs::path appdata = tmp / "deep" / "er";
    ScopedEnv env("APPDATA", appdata.string());

    ensure_user_config();

    ASSERT_TRUE(fs::is_directory(appdata / "Varelix"));
    for (const char* name : kConfigFileNames) {
        SCOPED_TRACE(name);
        EXPECT_EQ(read_bytes(appdata / "Varelix" / name), golden(name));
    }
    // Writing leaves no temporary files behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(appdata / "Varelix"), fs::directory_iterator()), 4);
}

TEST(UserConfig, ExistingFilesAreNeitherReadNorRewritten) {
    TempConfig cfg;
    // The text is not valid JSON, so a start-up that parsed it would fail or replace it; unchanged
    // bytes show that the existing file is enough.
    const std::string broken = "{\"X axis label\": \"mine\",\n  not json at all";
    write_bytes(cfg.file("plot_config.json"), broken);

    ensure_user_config();

    EXPECT_EQ(read_bytes(cfg.file("plot_config.json")), broken);
    EXPECT_EQ(read_bytes(cfg.file("user_loader.json")), golden("user_loader.json"));
    EXPECT_EQ(read_bytes(cfg.file("input_loader.json")), golden("input_loader.json"));
    EXPECT_EQ(read_bytes(cfg.file("input_1D_loader.json")), golden("input_1D_loader.json"));
}

TEST(UserConfig, OnlyTheDeletedFileIsWrittenAgain) {
    TempConfig cfg;
    ensure_user_config();
    // An empty object is valid JSON without a single setting, so a start-up that filled in missing
    // keys would change these bytes.
    const std::string edited = "{}";
    write_bytes(cfg.file("plot_config.json"), edited);
    write_bytes(cfg.file("user_loader.json"), edited);
    write_bytes(cfg.file("input_loader.json"), edited);
    fs::remove(cfg.file("input_1D_loader.json"));

    ensure_user_config();

    EXPECT_EQ(read_bytes(cfg.file("plot_config.json")), edited);
    EXPECT_EQ(read_bytes(cfg.file("user_loader.json")), edited);
    EXPECT_EQ(read_bytes(cfg.file("input_loader.json")), edited);
    EXPECT_EQ(read_bytes(cfg.file("input_1D_loader.json")), golden("input_1D_loader.json"));
}

TEST(UserConfig, EmptyAppdataMeansFolderRelativeToWorkingDirectory) {
    TempDir tmp;
    ScopedCwd cwd(tmp.path());
    // Set but empty, which is not the same as unset: the folder then comes out relative, and HOME
    // is not consulted.
    ScopedEnv env("APPDATA", std::string());

    EXPECT_EQ(File_utils::config_dir(), fs::path("Varelix"));
    ensure_user_config();
    EXPECT_TRUE(fs::is_regular_file(tmp / "Varelix" / "plot_config.json"));
    EXPECT_TRUE(fs::is_regular_file(tmp / "Varelix" / "input_1D_loader.json"));
}

TEST(UserConfig, UnsetAppdataFallsBackToHome) {
    TempDir tmp;
    ScopedEnv appdata("APPDATA", std::nullopt);
    ScopedEnv home("HOME", tmp.path().string());

    EXPECT_EQ(File_utils::config_dir(), tmp / "Varelix");
    EXPECT_EQ(File_utils::user_config_path("plot_config.json"), tmp / "Varelix" / "plot_config.json");
    // ensure_user_config was not called here, so asking for the paths is what made the folder.
    EXPECT_TRUE(fs::is_directory(tmp / "Varelix"));
    // An existing folder is no error.
    EXPECT_NO_THROW(File_utils::user_config_path("plot_config.json"));
}

TEST(UserConfig, UnwritableFolderIsAClearError) {
    TempDir tmp;
    // A plain file as the parent makes creating the folder fail for every user, while a folder
    // without write permission would not stop root.
    write_bytes(tmp / "blocker", "a file where the folder should go");
    ScopedEnv env("APPDATA", (tmp / "blocker").string());
    try {
        ensure_user_config();
        FAIL() << "expected varelix::Error";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("Cannot create the configuration folder"), std::string::npos)
            << e.what();
    }

    // A folder in the place of a file is left alone; the other files are still written.
    TempDir tmp2;
    fs::create_directories(tmp2 / "Varelix" / "plot_config.json");
    // env2 saves the blocker path and env saved the real value. Destruction in reverse order puts
    // back first one, then the other.
    ScopedEnv env2("APPDATA", tmp2.path().string());
    EXPECT_NO_THROW(ensure_user_config());
    EXPECT_TRUE(fs::is_directory(tmp2 / "Varelix" / "plot_config.json"));
    EXPECT_EQ(read_bytes(tmp2 / "Varelix" / "input_loader.json"), golden("input_loader.json"));
}

TEST(UserConfig, OnlyTimeScalesByFour) {
    const Json types = DEFAULT_INPUT_1D_LOADER();
    ASSERT_EQ(types.size(), 8u);
    for (const auto& [name, type] : types.as_object()) {
        SCOPED_TRACE(name);
        EXPECT_EQ(type.find("scaling")->as_int(), name == "Time" ? 4 : 1);
    }
}

TEST(UserConfig, InstalledDefaultProfilesMatchTheStartUpDefaults) {
    // Both files are committed, so their raw bytes are compared; golden() would rewrite the line
    // ends of one side on some platforms.
    const fs::path installed = fs::path(VARELIX_TEST_DATA) / ".." / ".." / "resources" / "Varelix" / "input_loader.json";
    EXPECT_EQ(read_bytes(installed), read_bytes(data_file("config/input_loader.json")));
}

TEST(ResourcePath, AbsolutePathsAreUnchangedAndRelativeOnesJoinTheInstallFolder) {
    TempDir tmp;
    fs::create_directories(tmp / "app" / "Varelix");
    ScopedExeDir exe(tmp / "app");

    EXPECT_EQ(File_utils::install_dir(), tmp / "app");
    EXPECT_EQ(File_utils::resource_path("Varelix/help.pdf"), tmp / "app" / "Varelix/help.pdf");
    EXPECT_EQ(File_utils::resource_path("/elsewhere/logo.png"), fs::path("/elsewhere/logo.png"));
}

TEST(ResourcePath, InstallFolderIsFoundBesideOrInShareElseWorkingDirectory) {
    struct Case {
        const char* label;
        const char* package_at;  // where Varelix/ is made, relative to the temp folder; "" for nowhere
        const char* expected;    // relative to the temp folder; "cwd" for the working directory
    };
    const Case cases[] = {
        {"beside the executable", "prefix/bin", "prefix/bin"},
        {"installed under share", "prefix/share/varelix", "prefix/share/varelix"},
        {"development tree", "", "cwd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir tmp;
        fs::create_directories(tmp / "prefix" / "bin");
        fs::create_directories(tmp / "work");
        // An empty string means that no Varelix folder exists at either place, which forces the
        // fallback to the working directory.
        if (*c.package_at) fs::create_directories(tmp / c.package_at / "Varelix");
        ScopedExeDir exe(tmp / "prefix" / "bin");
        ScopedCwd cwd(tmp / "work");

        // The working directory is asked for again instead of using tmp / "work", because the
        // system reports it with symbolic links resolved, and the temporary folder may lie behind
        // one.
        const fs::path expected = std::string(c.expected) == "cwd" ? fs::current_path() : tmp / c.expected;
        EXPECT_EQ(File_utils::install_dir(), expected);
    }
}

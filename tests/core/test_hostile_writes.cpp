// Writes that cannot half-fail: each writer of the core puts its file beside the target and
// renames it over; a disk that fills up in the middle (simulated by a file size limit, since
// the tests run as root and folder permissions would not stop them) leaves the previous file
// as it was, no temporary file behind, and a message that says why.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <cmath>
#include <functional>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/base/files.h"
#include "core/config/file_utils.h"
#include "core/model/model_file.h"
#include "core/report/export.h"
#include "core/report/table_writers.h"
#include "support/core/test_support.h"

namespace fs = std::filesystem;
using testing::HasSubstr;
using varelix::Error;
using varelix::test::error_of;
using varelix::test::FullDisk;
using varelix::test::read_bytes;
using varelix::test::TempConfig;
using varelix::test::TempDir;
using varelix::test::write_bytes;

namespace {

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<varelix::Component> model_of(std::size_t n) {
    std::vector<varelix::Component> model;
    const double values[3] = {10.0, 135.0, 2.5};
    const varelix::BoundPair open[3] = {};
    for (std::size_t i = 0; i < n; ++i) model.push_back(varelix::Component::make("Gaussian", "G" + std::to_string(i), values, open));
    return model;
}

// A small workbook made by libxlsxwriter at `path`, as the workbook writers do.
void write_workbook(const fs::path& path, int rows) {
    lxw_workbook* wb = workbook_new(path.c_str());
    if (!wb) throw Error("cannot start the workbook");
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Sheet1");
    for (int r = 0; r < rows; ++r) worksheet_write_number(ws, static_cast<lxw_row_t>(r), 0, r * 1.5, nullptr);
    const lxw_error rc = workbook_close(wb);
    if (rc != LXW_NO_ERROR) throw Error(lxw_strerror(rc));
}

}  // namespace

TEST(HostileWrites, AModelFileThatCannotBeWrittenKeepsTheOldOne) {
    TempDir dir;
    const fs::path file = dir / "model.json";
    varelix::save_model_file(file, model_of(1));
    const std::string old = read_bytes(file);
    std::string message;
    {
        FullDisk disk(old.size() + 10);
        ASSERT_TRUE(disk.ok());
        message = error_of([&] { varelix::save_model_file(file, model_of(40)); });
    }
    EXPECT_EQ(message, "Cannot write " + file.string() + ": File too large");
    EXPECT_EQ(read_bytes(file), old);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"model.json"});
}

TEST(HostileWrites, ConfigurationFilesAreWholeOrAbsent) {
    TempConfig config;
    fs::create_directories(config.config_dir());
    write_bytes(config.file("plot_config.json"), "{\"mine\": 1}");
    std::string message;
    {
        FullDisk disk(64);
        ASSERT_TRUE(disk.ok());
        message = error_of([] { varelix::ensure_user_config(); });
    }
    EXPECT_THAT(message, HasSubstr("Cannot write the default configuration file "));
    EXPECT_THAT(message, HasSubstr(": File too large"));
    // The user's file is untouched and nothing half-written or temporary is left.
    EXPECT_EQ(read_bytes(config.file("plot_config.json")), "{\"mine\": 1}");
    for (const auto& name : names_in(config.config_dir())) {
        EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
        if (name != "plot_config.json") {
            EXPECT_NO_THROW(varelix::read_json_file(config.file(name))) << name;
        }
    }
    // With room again, the missing files are written in full.
    varelix::ensure_user_config();
    EXPECT_EQ(read_bytes(config.file("plot_config.json")), "{\"mine\": 1}");
    EXPECT_EQ(names_in(config.config_dir()).size(), 4u);
}

TEST(HostileWrites, AWorkbookWriterThatFailsKeepsTheOldWorkbook) {
    TempDir dir;
    const fs::path file = dir / "fit.xlsx";
    varelix::write_file_atomic_via(file, [](const fs::path& temp) { write_workbook(temp, 3); });
    const std::string old = read_bytes(file);
    ASSERT_EQ(old.substr(0, 2), "PK");
    std::string message;
    {
        FullDisk disk(old.size() + 100);
        ASSERT_TRUE(disk.ok());
        message = error_of([&] {
            varelix::write_file_atomic_via(file, [](const fs::path& temp) { write_workbook(temp, 20000); });
        });
    }
    EXPECT_THAT(message, HasSubstr("Cannot write " + file.string() + ": "));
    EXPECT_EQ(read_bytes(file), old);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"fit.xlsx"});
    // A writer that throws its own error is reported with that reason.
    EXPECT_EQ(error_of([&] {
                  varelix::write_file_atomic_via(file, [](const fs::path&) { throw Error("no rows to write"); });
              }),
              "Cannot write " + file.string() + ": no rows to write");
    EXPECT_EQ(read_bytes(file), old);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"fit.xlsx"});
}

TEST(HostileWrites, ReportsSpectraAndWorkbooksKeepTheOldFileOnAFullDisk) {
    using Write = std::function<void(const fs::path&, std::size_t)>;
    auto spectrum = [](std::size_t n) {
        varelix::Spectrum s;
        for (std::size_t i = 0; i < n; ++i) {
            s.x.values.push_back(100.0 + static_cast<double>(i) * 0.37);
            s.y.values.push_back(std::sin(static_cast<double>(i)));
        }
        return s;
    };
    const Write spectrum_file = [&](const fs::path& p, std::size_t n) { varelix::write_spectrum_file(p, spectrum(n)); };
    const Write report = [&](const fs::path& p, std::size_t n) {
        const auto model = model_of(std::min<std::size_t>(n, 400));
        const std::vector<double> errors(3 * model.size(), 0.5);
        varelix::write_report(p, model, errors, varelix::FitStatistic{});
    };
    const Write table = [](const fs::path& p, std::size_t n) {
        varelix::Table t;
        t.add_number_column("X", std::vector<double>(n, 1.25));
        t.add_text_column("Y", std::vector<std::optional<std::string>>(n, "2.5"));
        varelix::write_table_xlsx(p, t);
    };
    const Write data_workbook = [&](const fs::path& p, std::size_t n) {
        varelix::write_data_workbook(p, spectrum(n), nullptr, model_of(1));
    };
    const struct {
        const char* name;
        Write write;
    } cases[] = {
        {"spectrum.txt", spectrum_file}, {"spectrum.csv", spectrum_file}, {"spectrum.xlsx", spectrum_file},
        {"report.txt", report},          {"report.json", report},         {"report.csv", report},
        {"table.xlsx", table},           {"data.xlsx", data_workbook},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path file = dir / c.name;
        c.write(file, 2);
        const std::string old = read_bytes(file);
        std::string message;
        {
            FullDisk disk(old.size() + 64);
            ASSERT_TRUE(disk.ok());
            message = error_of([&] { c.write(file, 20000); });
        }
        EXPECT_THAT(message, HasSubstr("Cannot write " + file.string() + ": "));
        EXPECT_EQ(read_bytes(file), old);
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{c.name});
    }
}

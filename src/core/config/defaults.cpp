/*
 * Builds the default configuration values in code and turns them into file bytes.
 * default_config_content picks the builder for a file name, and default_file_bytes serialises the
 * value it returns. Each call builds a fresh value, so a caller may change its own without
 * affecting later ones.
 */
#include "core/config/defaults.h"

#include "core/base/error.h"
#include "core/base/platform.h"

namespace varelix {

namespace {

Json object(Json::Object members) { return Json(std::move(members)); }

// Only what differs between the profiles is a parameter; the decimal point, the skipped rows and
// the columns 0 and 1 are the same for each. The Json parameters accept nullptr, which is how
// Generic_Excel gets a null separator and encoding.
Json loader_profile(const char* file_type, Json separator, bool sep_is_regex, Json encoding,
                    Json header, Json sheet_name) {
    return object({
        {"file_type", file_type},
        {"separator", std::move(separator)},
        {"sep_is_regex", sep_is_regex},
        {"decimal", "."},
        {"encoding", std::move(encoding)},
        {"skip_rows", 0},
        {"header", std::move(header)},
        {"comment", nullptr},
        {"x_col", 0},
        {"y_col", 1},
        {"sheet_name", std::move(sheet_name)},
        {"usecols_excel", nullptr},
    });
}

Json axis_type(const char* units, const char* label, int scaling) {
    return object({
        {"units", units},
        {"location", "behind"},
        {"label", label},
        {"scaling", scaling},
    });
}

}  // namespace

Json DEFAULT_PLOT_CONFIG() {
    return object({
        {"X axis label", nullptr},
        {"Y axis label", nullptr},
        {"Raw spectrum label", nullptr},
        {"Raw spectrum color", "blue"},
        {"Compare spectrum offset", 0},
        {"Compare spectrum label", nullptr},
        {"Compare spectrum color", "green"},
        {"Plot title", nullptr},
        {"Composite model color", "red"},
        {"Residual plot visibility", true},
        {"Axis label size", 14},
        {"Tick label size", 14},
        {"Grid visibility", true},
    });
}

// Written out in full because its members are not those of loader_profile: it has one `usecols`
// array where the profiles have `x_col` and `y_col`, and no `sep_is_regex`.
Json DEFAULT_USER_LOADER() {
    return object({
        {"file_type", "txt"},
        {"separator", "\\s+"},
        {"skip_rows", 40},
        {"usecols", Json(Json::Array{0, 1})},
        {"encoding", "ansi"},
    });
}

Json DEFAULT_INPUT_LOADER() {
    return object({
        {"Varelix_default", loader_profile("txt", "\\s+", true, "utf-8", nullptr, nullptr)},
        {"Generic_TXT", loader_profile("txt", "\\s+", true, "utf-8", nullptr, nullptr)},
        {"Generic_CSV", loader_profile("csv", ",", false, "utf-8", 0, nullptr)},
        {"Generic_Excel", loader_profile("excel", nullptr, false, nullptr, 0, 0)},
    });
}

Json DEFAULT_INPUT_1D_LOADER() {
    return object({
        {"Potential", axis_type("mV", "Potential (mV)", 1)},
        {"Temperature", axis_type("K", "Temperature (K)", 1)},
        {"Polarization", axis_type("deg", "Polarization (deg)", 1)},
        {"Magnetic field", axis_type("T", "Magnetic field (T)", 1)},
        {"Power", axis_type("mW", "Power (mW)", 1)},
        {"Energy", axis_type("eV", "Energy (eV)", 1)},
        // The misspelling is the stored name users' files and folders already refer to.
        {"Wavelenght", axis_type("nm", "Wavelenght (nm)", 1)},
        {"Time", axis_type("s", "Time (s)", 4)},
    });
}

// The match is exact, including case. ensure_user_config passes the names in kConfigFileNames, so
// a name added there needs a branch here too, or start-up throws when that file is missing.
Json default_config_content(const std::string& filename) {
    if (filename == "plot_config.json") return DEFAULT_PLOT_CONFIG();
    if (filename == "user_loader.json") return DEFAULT_USER_LOADER();
    if (filename == "input_loader.json") return DEFAULT_INPUT_LOADER();
    if (filename == "input_1D_loader.json") return DEFAULT_INPUT_1D_LOADER();
    throw Error("No default content for the configuration file " + filename);
}

// RecentFolders::remember writes its file through this as well, so a change of options alters that
// file's form along with the defaults.
std::string default_file_bytes(const Json& value) {
    JsonWriteOptions options;
    options.indent = 4;
    options.ensure_ascii = true;
    options.line_end = kLineEnd;
    return write_json(value, options);
}

}  // namespace varelix

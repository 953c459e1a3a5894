/*
 * Checks the output paths of a call against the inputs, against each other and against the folders
 * on disk, without creating or changing a file. Paths arrive as UTF-8 text and are converted
 * before the file system sees them. A clash or an unwritable format is thrown as UsageProblem, a
 * missing folder as Error. An output whose option was not given is skipped.
 */
#include "app/cli/cli_outputs.h"

#include <filesystem>
#include <system_error>

#include "app/cli/cli_inputs.h"
#include "core/base/error.h"
#include "core/base/files.h"
#include "core/io/profile_values.h"

namespace varelix::cli {

namespace {

namespace fs = std::filesystem;

// Whether two paths name one file: the same file when both exist (links, letter case of the
// file system), else the same path once made absolute and free of "." and "..".
bool same_file(const std::string& a, const std::string& b) {
    const fs::path pa = utf8_to_path(a), pb = utf8_to_path(b);
    std::error_code ec;
    if (fs::exists(pa, ec) && fs::exists(pb, ec)) {
        // If the comparison itself fails, its result means nothing, and the paths are compared by
        // name below.
        const bool same = fs::equivalent(pa, pb, ec);
        if (!ec) return same;
    }
    // An output often does not exist yet; weakly_canonical resolves the part that does and tidies
    // the rest, so "out/../a.csv" and "a.csv" compare equal.
    const fs::path ca = fs::weakly_canonical(fs::absolute(pa, ec), ec);
    const fs::path cb = fs::weakly_canonical(fs::absolute(pb, ec), ec);
    return ca == cb;
}

}  // namespace

void check_distinct_outputs(const std::vector<OutputPath>& outputs, const std::vector<std::string>& inputs) {
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (!*outputs[i].path) continue;
        const std::string& out = **outputs[i].path;
        for (const std::string& in : inputs)
            if (same_file(out, in))
                throw UsageProblem{std::string(outputs[i].option) + " " + out + " would overwrite an input file"};
        // Looking only at earlier outputs compares each pair once and never an output with itself.
        // The message names the earlier option first.
        for (std::size_t j = 0; j < i; ++j)
            if (*outputs[j].path && same_file(out, **outputs[j].path))
                throw UsageProblem{std::string(outputs[j].option) + " and " + outputs[i].option +
                                   " name the same file: " + out};
    }
}

void check_output_folders(const std::vector<OutputPath>& outputs) {
    for (const OutputPath& o : outputs) {
        if (!*o.path) continue;
        const fs::path folder = utf8_to_path(**o.path).parent_path();
        std::error_code ec;
        if (!folder.empty() && !fs::is_directory(folder, ec))
            throw Error("Cannot write " + **o.path + ": the folder " + path_to_utf8(folder) + " does not exist.");
    }
}

bool has_extension(const std::string& path, const char* lower_ext) {
    // Only the path is lowered, so lower_ext must be lower case and start with the dot. The
    // extension begins at the last dot: "a.b.XLSX" matches ".xlsx", while a file named just
    // ".xlsx" has none.
    return profile::lower_text(path_to_utf8(utf8_to_path(path).extension())) == lower_ext;
}

void check_table_path(const char* option, const std::string& path) {
    if (has_extension(path, ".xls"))
        throw UsageProblem{std::string(option) + ": the .xls format cannot be written; choose a name ending in "
                                                 ".xlsx (a workbook) or .csv, got '" + path + "'"};
}

}  // namespace varelix::cli

#pragma once
// The files a varelix-cli command will write, checked before any work, so that a wrong name
// costs neither a long run nor a file written in vain.
#include <optional>
#include <string>
#include <vector>

namespace varelix::cli {

// One output of a call: the option that names it and the path given (unset: not asked for).
struct OutputPath {
    const char* option;
    const std::optional<std::string>* path;
};

// Throws UsageProblem when an output is one of `inputs` (it would be overwritten) or when two
// outputs name the same file.
void check_distinct_outputs(const std::vector<OutputPath>& outputs, const std::vector<std::string>& inputs);

// Throws varelix::Error "Cannot write {path}: the folder {folder} does not exist." when the
// folder an output goes into is missing (a path without folders goes into the current one).
void check_output_folders(const std::vector<OutputPath>& outputs);

// A table output (.xlsx a workbook, any other ending CSV): throws UsageProblem for ".xls",
// whose older format cannot be written.
void check_table_path(const char* option, const std::string& path);

// True when `path` ends in `lower_ext` (".xlsx"), in any letter case.
bool has_extension(const std::string& path, const char* lower_ext);

}  // namespace varelix::cli

#pragma once
// What several varelix-cli commands read the same way: the loader profile to use, a filter of
// the registry with its --param values, the options and the file of a call; with the images
// they draw (app/cli/figures.h).
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/cli/figures.h"
#include "core/base/json.h"
#include "core/data/spectrum.h"
#include "core/model/component.h"
#include "core/processing/baseline.h"
#include "core/processing/batch.h"
#include "core/processing/filtering.h"

namespace varelix::cli {

// A wrong call found while reading the arguments; the command prints it with its usage and
// exits with kExitUsage.
struct UsageProblem {
    std::string problem;
};

// The registry entry `name`; throws UsageProblem "Unknown filter '...'. Available: ..." .
const FilterInfo& filter_by_name(const std::string& name);

// The --param values (key, text as given) for `info`, in the filter's parameter order, each
// typed as the Filter Data window types its entry ("5" an integer, "5.0" a double, "1e-3"
// refused). Throws UsageProblem for an unknown, repeated, missing or unreadable parameter,
// with the window's messages where it has them.
Json typed_filter_params(const FilterInfo& info, const std::vector<std::pair<std::string, std::string>>& given);

// The --param values of a baseline method or of spike removal: each KEY=VALUE read as a double
// (exponent forms allowed: lam=1e5). When `method_key` is given, that key names the method
// instead (`method` is set from it). Throws UsageProblem for a value that is not a number and
// for a key given twice.
struct CorrectionCall {
    std::optional<std::string> method;
    CorrectionValues values;
};
CorrectionCall correction_params(const std::vector<std::pair<std::string, std::string>>& given,
                                 const char* method_key = nullptr);

// When args[i] is `option` ("--out FILE" or "--out=FILE"): stores its value, moves i onto the
// last argument it used and returns true. Throws UsageProblem when the value is missing.
bool take_option(const std::vector<std::string>& args, std::size_t& i, const std::string& option,
                 std::optional<std::string>& value);

// An option that takes a value, and where the value goes.
using ValueOption = std::pair<const char*, std::optional<std::string>*>;

// Reads a call of OPTION VALUE pairs around one FILE: "--" ends the options, "--help" or "-h"
// stops the reading and returns true, each of `options` stores its value, `extra` (when given)
// may take args[i] itself and returns whether it did, any other argument starting with '-' is an
// unknown option, and what is left is FILE. Throws UsageProblem for a wrong call.
bool read_options_and_file(const std::vector<std::string>& args, std::initializer_list<ValueOption> options,
                           std::optional<std::string>& file,
                           const std::function<bool(std::size_t& i)>& extra = {});

// "skipped {file}: {reason}" and a line end, the reason's own line breaks turned into blanks
// so that each skipped file takes one line.
std::string skip_line(const BatchSkip& skip);

// An `extra` for read_options_and_file that takes each "--param KEY=VALUE" (split_param) into
// `params`, in the order given.
std::function<bool(std::size_t& i)> param_taker(const std::vector<std::string>& args,
                                                std::vector<std::pair<std::string, std::string>>& params);

// A finite number given to `option`; throws UsageProblem otherwise.
double finite_number(const std::string& option, const std::string& text);

// "KEY=VALUE" -> (KEY, VALUE); throws UsageProblem when there is no '=' or no key.
std::pair<std::string, std::string> split_param(const std::string& text);

// The image forms a figure is saved in, by the path's extension (any case): .png, .pdf, .svg.
bool is_figure_path(const std::string& path);

}  // namespace varelix::cli

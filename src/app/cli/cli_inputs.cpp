/*
 * Reads the command-line arguments into typed values and reports a wrong call by throwing
 * UsageProblem. The main loop walks the arguments once with a shared index, which the option
 * readers move forward when they use up a separate value. Repeated "--param" texts are first
 * collected as key and value pairs in the order given. They are typed only afterwards, either
 * against a filter's parameter list or as plain doubles for a correction.
 */
#include "app/cli/cli_inputs.h"

#include <cctype>
#include <cmath>

#include "core/base/error.h"
#include "core/base/numbers.h"
#include "core/io/loading.h"

namespace varelix::cli {

// The reference points at what the registry lookup returned, not at a copy made here. The list of
// names is built only for the message.
const FilterInfo& filter_by_name(const std::string& name) {
    if (const FilterInfo* info = Filtering::find_filter(name)) return *info;
    std::string names;
    for (const std::string& n : Filtering::filter_names_sorted()) names += (names.empty() ? "" : ", ") + n;
    throw UsageProblem{"Unknown filter '" + name + "'. Available: " + names};
}

bool take_option(const std::vector<std::string>& args, std::size_t& i, const std::string& option,
                 std::optional<std::string>& value) {
    const std::string& a = args[i];
    // The next argument is taken whatever it looks like, so "--shift -5" stores "-5", and "--" or
    // "--help" in that place is a value too.
    if (a == option) {
        if (i + 1 >= args.size()) throw UsageProblem{option + " needs a value"};
        value = args[++i];
        return true;
    }
    // The '=' must follow the name directly, so "--output=x" is not taken for "--out". Here i
    // stays where it is, and "--out=" stores an empty text.
    if (a.size() > option.size() && a.compare(0, option.size(), option) == 0 && a[option.size()] == '=') {
        value = a.substr(option.size() + 1);
        return true;
    }
    return false;
}

// The order of the tests matters: "--" first, then help, then `extra`, then the listed options,
// and only then the refusal of unknown ones. An option given twice keeps its last value. Help
// returns at once, so later arguments are not checked, but a wrong argument before it still
// throws.
bool read_options_and_file(const std::vector<std::string>& args, std::initializer_list<ValueOption> options,
                           std::optional<std::string>& file, const std::function<bool(std::size_t& i)>& extra) {
    bool options_done = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (!options_done && a == "--") {
            options_done = true;
            continue;
        }
        if (!options_done && (a == "--help" || a == "-h")) return true;
        if (!options_done) {
            if (extra && extra(i)) continue;
            bool taken = false;
            for (auto [name, slot] : options) {
                if (take_option(args, i, name, *slot)) {
                    taken = true;
                    break;
                }
            }
            // Past this point an argument is FILE unless it starts with '-' and is longer than
            // that, so a lone "-" is taken as a file name. After "--" even "-x" is one.
            if (taken) continue;
            // A negative number is the value of an option, never an option itself.
            if (a.size() > 1 && a[0] == '-') throw UsageProblem{"unknown option '" + a + "'"};
        }
        if (file) throw UsageProblem{"only one FILE can be given"};
        file = a;
    }
    return false;
}

double finite_number(const std::string& option, const std::string& text) {
    const std::optional<double> v = num::parse_double(text);
    // The finiteness test is separate because a text can parse to a double that is infinite or not
    // a number.
    if (!v || !std::isfinite(*v)) throw UsageProblem{option + " needs a finite number, got '" + text + "'"};
    return *v;
}

std::function<bool(std::size_t& i)> param_taker(const std::vector<std::string>& args,
                                                std::vector<std::pair<std::string, std::string>>& params) {
    // The function holds references, so `args` and `params` must outlive it, and `args` must be
    // the list that the caller's index runs over.
    return [&args, &params](std::size_t& i) {
        std::optional<std::string> param;
        if (!take_option(args, i, "--param", param)) return false;
        params.push_back(split_param(*param));
        return true;
    };
}

std::string skip_line(const BatchSkip& skip) { return "skipped " + batch_skip_text(skip) + "\n"; }

std::pair<std::string, std::string> split_param(const std::string& text) {
    const std::size_t eq = text.find('=');
    // Only the first '=' splits: "a=b=c" gives the key a and the value "b=c". "a=" passes with an
    // empty value, left for the typing step to judge.
    if (eq == std::string::npos || eq == 0) throw UsageProblem{"--param needs KEY=VALUE, got '" + text + "'"};
    return {text.substr(0, eq), text.substr(eq + 1)};
}

CorrectionCall correction_params(const std::vector<std::pair<std::string, std::string>>& given,
                                 const char* method_key) {
    CorrectionCall out;
    for (const auto& [key, text] : given) {
        // The method's text is set aside before the number test, which it would fail. Without a
        // method_key the key is read as a number like the others. Key names are not compared with
        // a method's parameters here.
        if (method_key && key == method_key) {
            if (out.method) throw UsageProblem{"parameter '" + key + "' is given twice"};
            out.method = text;
            continue;
        }
        const auto v = num::parse_double(text);
        if (!v) throw UsageProblem{"invalid number for parameter '" + key + "': '" + text + "'"};
        if (out.values.count(key)) throw UsageProblem{"parameter '" + key + "' is given twice"};
        out.values[key] = *v;
    }
    return out;
}

Json typed_filter_params(const FilterInfo& info, const std::vector<std::pair<std::string, std::string>>& given) {
    // Names and repeats are checked before any value, so a misspelt key is reported as unknown and
    // not as the missing parameter it was meant for.
    for (std::size_t i = 0; i < given.size(); ++i) {
        const std::string& key = given[i].first;
        bool known = false;
        for (const FilterParam& p : info.params) known = known || p.name == key;
        if (!known) throw UsageProblem{"Unknown parameter '" + key + "' for filter '" + info.name + "'."};
        for (std::size_t j = 0; j < i; ++j) {
            if (given[j].first == key) throw UsageProblem{"parameter '" + key + "' is given twice"};
        }
    }
    Json params = Json::object();
    for (const FilterParam& p : info.params) {
        const std::string* text = nullptr;
        for (const auto& [key, value] : given) {
            if (key == p.name) text = &value;
        }
        const std::optional<Json> value = text ? Filtering::parse_param_text(*text) : std::nullopt;
        // A blank text counts as missing only after the parser has refused it; other refused texts
        // get the message about an invalid number below.
        if (!text || (!value && text->find_first_not_of(" \t\r\n\v\f") == std::string::npos)) {
            throw UsageProblem{"Please enter a value for '" + p.name + "'."};
        }
        if (!value) throw UsageProblem{"Invalid number for '" + p.name + "': " + *text};
        params.set(p.name, *value);
    }
    return params;
}

bool is_figure_path(const std::string& path) {
    // The text after the last dot of the file's name, as the image writers read it.
#ifdef _WIN32
    const std::size_t name_start = path.find_last_of("/\\") + 1;
#else
    // Without a slash rfind gives npos, and adding 1 wraps it to 0, the start of the path. In
    // "plots.pdf/out" the name starts at 10 and the dot is at 5, so the folder's dot does not
    // count as an extension.
    const std::size_t name_start = path.rfind('/') + 1;
#endif
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot < name_start) return false;
    std::string ext = path.substr(dot + 1);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes of non-ASCII names can be.
    for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return ext == "png" || ext == "pdf" || ext == "svg";
}

}  // namespace varelix::cli

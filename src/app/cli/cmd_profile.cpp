// `varelix-cli profile detect`: a loader profile proposed from a sample file; `varelix-cli
// profiles`: the profiles there are.
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/cli_inputs.h"
#include "app/cli/commands.h"
#include "core/base/files.h"
#include "core/io/loading.h"
#include "core/io/profile_detect.h"
#include "core/io/profile_store.h"
#include "core/io/profile_values.h"

namespace varelix::cli {

namespace {

// Proposes a loader profile from a sample file and lists the profiles already stored. cmd_profile
// works in a fixed order: detect, try the proposal on the same file, save if asked, print. A
// failed trial read is only noted, while a failed save ends the call before the profile is
// printed. Both commands keep notes and errors on standard error, so that standard output can be
// piped on.
constexpr const char* kProfileUsage =
    "usage: varelix-cli profile detect FILE [--name NAME] [--save]\n"
    "\n"
    "Reads the first lines of FILE and proposes a loader profile for it: separator,\n"
    "decimal mark, encoding, comment character, rows to skip, header row and the X and\n"
    "Y columns. Prints the profile as its JSON object on standard output, and on\n"
    "standard error how many points it reads from FILE.\n"
    "\n"
    "Options:\n"
    "  --name NAME  the profile's name (default: the file's name without its extension)\n"
    "  --save       add the profile to input_loader.json under NAME; an existing name is\n"
    "               refused (exit 1) and the file is left as it was\n"
    "  --help       show this text\n";

// Serves cmd_profile only; cmd_profiles prints its own message, because its command name and usage
// text differ.
int usage_error(const std::string& problem) {
    std::cerr << "varelix-cli profile: " << problem << "\n\n" << kProfileUsage;
    return kExitUsage;
}

constexpr const char* kProfilesUsage =
    "usage: varelix-cli profiles\n"
    "\n"
    "Lists the loader profiles of input_loader.json, one line each in case-insensitive\n"
    "order of their names: the name, a tab and the file type as the reader takes it\n"
    "(trimmed and lower case: txt, csv, excel; \"\" when the profile has none). A tab or\n"
    "line break inside a name is printed as a blank, so that every profile takes one line.\n"
    "These are the names --profile takes.\n"
    "\n"
    "Options:\n"
    "  --help  show this text\n";

// A name or type as one cell of a line: tabs and line breaks become blanks.
std::string cell(std::string text) {
    // Works on the by-value copy, so the caller's name keeps its tabs. Each character is replaced
    // singly: a CR LF pair becomes two blanks.
    for (char& c : text)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return text;
}

}  // namespace

int cmd_profile(const std::vector<std::string>& args) {
    // Looked for ahead of the subcommand test, which would otherwise reject --help as an unknown
    // subcommand. Help after "detect" is reported by read_options_and_file instead.
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << kProfileUsage;
        return kExitOk;
    }
    if (args.empty()) return usage_error("a subcommand is required (detect)");
    if (args[0] != "detect") return usage_error("unknown subcommand '" + args[0] + "'");

    std::optional<std::string> file, name;
    bool save = false;
    try {
        // Drops the subcommand, so the index the callback receives counts in rest, not in args.
        const std::vector<std::string> rest(args.begin() + 1, args.end());
        const bool help = read_options_and_file(rest, {{"--name", &name}}, file, [&](std::size_t& i) {
            // --save takes no value, so it is handled here and not in the option table. Returning
            // true claims the argument; false declines it.
            if (rest[i] != "--save") return false;
            save = true;
            return true;
        });
        if (help) {
            std::cout << kProfileUsage;
            return kExitOk;
        }
    } catch (const UsageProblem& p) {
        return usage_error(p.problem);
    }
    if (!file) return usage_error("FILE is required");
    const auto path = utf8_to_path(*file);
    // stem removes only the last extension: "sample.v2.txt" gives the name "sample.v2".
    if (!name) name = path_to_utf8(path.stem());
    // An empty name and one made only of blanks and tabs both give npos here. Any other name is
    // used as it stands, without trimming.
    if (name->find_first_not_of(" \t") == std::string::npos) return usage_error("the profile name is empty");

    try {
        const ProfileProposal proposal = detect_loader_profile(path);
        // The inner try keeps a failed trial read from ending the command: the proposal is still
        // printed, and still stored when --save is given.
        try {
            const LoadResult r = Loading::load_with_profile(path, proposal.profile, *name);
            std::cerr << "The profile reads " << r.data.size() << " points from " << r.base_name << ".\n";
        } catch (const std::exception& e) {
            std::cerr << "The profile does not read the file yet: " << e.what() << "\n";
        }
        // Comes before the printing, so a refused name jumps to the outer catch and returns 1 with
        // nothing on standard output.
        if (save) add_profile_to_file(Loading::INPUT_LOADER_CONFIG, *name, proposal.profile);
        std::cout << loader_file_text(proposal.profile) << "\n" << std::flush;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return kExitFailure;
    }
    return std::cout ? kExitOk : kExitFailure;
}

int cmd_profiles(const std::vector<std::string>& args) {
    if (!args.empty()) {
        if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
            std::cout << kProfilesUsage;
            return kExitOk;
        }
        std::cerr << "varelix-cli profiles: unexpected argument '" << args[0] << "'\n\n" << kProfilesUsage;
        return kExitUsage;
    }
    // The list is built completely before it is printed, so an exception halfway leaves no partial
    // list on standard output.
    std::string text;
    try {
        const Json profiles = Loading::get_loader_profiles(true);
        for (const std::string& name : Loading::sorted_profile_names(profiles)) {
            // Dereferenced without a test because the names were taken from this same object.
            const Json& p = *profiles.find(name);
            // An entry that is not a JSON object is still listed, with an empty type, instead of
            // being dropped or ending the list.
            text += cell(name) + "\t" + cell(p.is_object() ? profile::file_type_text(p.find("file_type")) : "") + "\n";
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return kExitFailure;
    }
    std::cout << text << std::flush;
    return std::cout ? kExitOk : kExitFailure;
}

}  // namespace varelix::cli

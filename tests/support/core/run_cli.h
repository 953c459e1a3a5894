#pragma once
// varelix-cli run from the CLI tests, whose target defines VARELIX_CLI as the program's path.
#include <filesystem>
#include <string>
#include <vector>

#include "support/core/run_program.h"

#ifndef VARELIX_CLI
#error "run_cli.h is for tests that define VARELIX_CLI"
#endif

namespace varelix::test {

// Runs varelix-cli with APPDATA pointing at `appdata`, so it keeps its configuration there, and
// without the variables named in `env_unset`.
inline ProgramRun run_cli(const std::vector<std::string>& args, const std::filesystem::path& appdata,
                          const std::vector<std::string>& env_unset = {}) {
    return run_program(VARELIX_CLI, args, {"APPDATA=" + appdata.string()}, env_unset);
}

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace varelix::test

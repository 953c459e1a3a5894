#pragma once
// Runs a program of the build (varelix-cli) as a child process and collects what it printed.
#include <string>
#include <vector>

namespace varelix::test {

struct ProgramRun {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs `program` with `args`, standard input from the null device. The child gets this
// process's environment with each "NAME=VALUE" of `env_set` put in place of NAME and every
// NAME in `env_unset` removed. A program that cannot be started is a test failure.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& env_set = {},
                       const std::vector<std::string>& env_unset = {});

}  // namespace varelix::test

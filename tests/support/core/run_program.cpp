/*
 * Starts a child with posix_spawn, waits for it to end, and returns its exit status and both
 * output streams. The environment and the arguments are built as strings first, then as
 * null-terminated pointer arrays into those strings. Output goes to files in a scratch folder
 * instead of pipes, so a child that prints a lot cannot block while the parent is still waiting
 * for it to exit.
 */
#include "support/core/run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include "support/core/test_support.h"

extern char** environ;

namespace varelix::test {

namespace {

std::string name_of(const std::string& entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& env_set, const std::vector<std::string>& env_unset) {
    TempDir scratch;
    const std::filesystem::path out_file = scratch / "stdout.txt";
    const std::filesystem::path err_file = scratch / "stderr.txt";

    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) {
        const std::string name = name_of(*e);
        bool drop = false;
        // An inherited NAME that is about to be set is dropped too, so the child sees one entry:
        // with "APPDATA=/tmp/a" in env_set, an inherited "APPDATA=/home/b" is skipped here and the
        // new string is appended below.
        for (const std::string& s : env_set) drop = drop || name_of(s) == name;
        for (const std::string& u : env_unset) drop = drop || u == name;
        if (!drop) env_strings.emplace_back(*e);
    }
    env_strings.insert(env_strings.end(), env_set.begin(), env_set.end());
    std::vector<char*> envp;
    // Pointers are taken only once the vector is complete, since growing it could move the
    // strings.
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> argv_strings{program};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    // posix_spawn returns the error number itself, so the message below uses rc and not errno.
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);

    ProgramRun run;
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(rc);
        return run;
    }
    int wstatus = 0;
    // A signal handled by the parent can interrupt the wait, which is then simply repeated.
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal keeps status at -1, but its output is still read.
    if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
    run.out = read_bytes(out_file);
    run.err = read_bytes(err_file);
    return run;
}

}  // namespace varelix::test

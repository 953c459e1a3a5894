#pragma once
// What the tests of varelix-cli fit and plot share: a fixture with its own configuration folder
// and output folder, and the synthetic spectrum and model they both read.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/core/run_cli.h"
#include "support/core/test_support.h"

namespace varelix::test {

// A Lorentzian (area 20000, centre 520, fwhm 8) on the line 0.25 x + 150 with a little
// deterministic noise, X = 400 ... 640 by 2 as whole numbers.
inline const std::filesystem::path kLorentzSpectrum = data_file("cli/lorentz_linear.txt");
// A Lorentzian started off its centre and width, and a free straight line.
inline const std::filesystem::path kLorentzModel = data_file("cli/lorentz_linear_model.json");

class CliCommandTest : public ::testing::Test {
protected:
    TempDir appdata;  // the command's configuration folder (APPDATA)
    TempDir out;      // where the command writes

    // Runs `varelix-cli command args...` without the variables named in `env_unset`.
    ProgramRun run_command(const std::string& command, std::vector<std::string> args,
                           const std::vector<std::string>& env_unset = {}) const {
        args.insert(args.begin(), command);
        return run_cli(args, appdata.path(), env_unset);
    }
};

}  // namespace varelix::test

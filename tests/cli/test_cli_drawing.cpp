// varelix-cli hands every call that draws to varelix-cli-draw beside it and runs the others
// itself: each form of a drawing option reaches the drawing executable, and a varelix-cli
// without it still runs what draws nothing, while a call that draws fails plainly.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/core/cli_test.h"

namespace fs = std::filesystem;
using namespace varelix::test;

namespace {

class CliDrawing : public CliCommandTest {
protected:
    std::vector<std::string> fit_args(std::vector<std::string> extra) const {
        std::vector<std::string> args{"fit", "--model", kLorentzModel.string(), "--profile", "Generic_TXT"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(kLorentzSpectrum.string());
        return args;
    }
};

TEST_F(CliDrawing, EveryFormOfThePlotOptionDraws) {
    const std::string image = (out / "fig.svg").string();
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{"--plot=" + image}, {"--plot", image}, {"--report", (out / "r.txt").string(), "--plot", image}}) {
        fs::remove(image);
        const ProgramRun r = run_cli(fit_args(extra), appdata.path());
        ASSERT_EQ(r.status, 0) << extra.front() << "\n" << r.err;
        EXPECT_TRUE(contains(read_bytes(image), "<svg")) << extra.front();
    }
}

TEST_F(CliDrawing, WithoutTheDrawingExecutableOnlyDrawingCallsFail) {
    TempDir lone;
    const fs::path cli = lone / "varelix-cli";
    fs::copy_file(VARELIX_CLI, cli);
    const std::vector<std::string> env{"APPDATA=" + appdata.path().string()};

    const ProgramRun fit = run_program(cli.string(), fit_args({}), env);
    EXPECT_EQ(fit.status, 0) << fit.err;
    EXPECT_TRUE(fit.out.starts_with("R² = ")) << fit.out;

    const fs::path image = out / "fig.png";
    for (const std::vector<std::string>& args :
         {fit_args({"--plot", image.string()}),
          std::vector<std::string>{"plot", "--profile", "Generic_TXT", kLorentzSpectrum.string(), "--out", image.string()}}) {
        const ProgramRun r = run_program(cli.string(), args, env);
        EXPECT_EQ(r.status, 1) << args.front();
        EXPECT_TRUE(contains(r.err, "cannot start " + (lone / "varelix-cli-draw").string())) << r.err;
        EXPECT_EQ(r.out, "") << args.front();
        EXPECT_FALSE(fs::exists(image));
    }
}

}  // namespace

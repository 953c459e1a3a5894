#pragma once
// The commands of varelix-cli. Each takes the arguments after its name and returns the exit
// status: 0 success, 1 the work failed (message on stderr), 2 a wrong call (usage on stderr).
// A new command is a function declared here, defined in its own cmd_*.cpp, and one row of the
// table in main.cpp.
#include <string>
#include <vector>

namespace varelix::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

int cmd_load(const std::vector<std::string>& args);
int cmd_filter(const std::vector<std::string>& args);
int cmd_eval(const std::vector<std::string>& args);
int cmd_preprocess(const std::vector<std::string>& args);
int cmd_fit(const std::vector<std::string>& args);
int cmd_plot(const std::vector<std::string>& args);
int cmd_map2d(const std::vector<std::string>& args);
int cmd_profile(const std::vector<std::string>& args);
int cmd_profiles(const std::vector<std::string>& args);
int cmd_batch_fit(const std::vector<std::string>& args);
int cmd_map1d(const std::vector<std::string>& args);
int cmd_cluster(const std::vector<std::string>& args);
int cmd_scatter(const std::vector<std::string>& args);
int cmd_pca(const std::vector<std::string>& args);
int cmd_baseline(const std::vector<std::string>& args);

}  // namespace varelix::cli

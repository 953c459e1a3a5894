#pragma once
// Running a third-party reader that cannot be trusted with hostile files (FreeXL) in a child
// process, so that a crash, a memory fault or a hang inside it ends that child and becomes a
// readable varelix::Error here instead of taking the application down.
#include <chrono>
#include <functional>
#include <shared_mutex>
#include <string>
#include <string_view>

namespace varelix {

// Runs `work` in a forked child and returns the bytes it returned. In sanitizer builds
// (ASan, TSan) a child forked while another thread allocates may wait on the sanitizer
// allocator's lock until the time limit; there, fork only with no other thread at work. A varelix::Error thrown in
// the child is thrown here with the same message. The child ending abnormally (a signal, a
// sanitizer report, any other exception) gives "{what} stopped unexpectedly: ..."; running
// past `time_limit` kills it and gives "{what} did not finish within N seconds".
std::string run_isolated(const std::function<std::string()>& work, std::chrono::milliseconds time_limit,
                         std::string_view what);

// A forked child inherits every lock as it was at the fork, with only the forking thread
// alive. Code that other workers may be running while one forks, and that takes a lock inside
// the C library which the child's work needs too (iconv_open and iconv_close take the
// converter registry's), holds one of these for the duration; run_isolated forks only when
// none is held.
class ForkGuard {
public:
    ForkGuard();

private:
    std::shared_lock<std::shared_mutex> lock_;
};

}  // namespace varelix

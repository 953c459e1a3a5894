#pragma once
// Shared by the loading tests: building profiles in code and catching the message of a failure.
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

#include "core/base/error.h"
#include "core/base/json.h"

namespace loading_test {

inline varelix::Json make_profile(std::initializer_list<std::pair<std::string, varelix::Json>> members) {
    varelix::Json p = varelix::Json::object();
    for (const auto& [k, v] : members) p.set(k, v);
    return p;
}

// The what() of the varelix::Error that `f` throws, or "<no error>".
inline std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const varelix::Error& e) {
        return e.what();
    }
    return "<no error>";
}

}  // namespace loading_test

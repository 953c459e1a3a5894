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

// A profile of `members` whose file_type is `file_type` unless the members name their own.
inline varelix::Json typed_profile(const std::string& file_type,
                                   std::initializer_list<std::pair<std::string, varelix::Json>> members) {
    varelix::Json p = make_profile(members);
    if (!p.contains("file_type")) p.set("file_type", file_type);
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

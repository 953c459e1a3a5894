#pragma once
// The one error type of the core: what() is exactly the message the user is shown.
#include <stdexcept>
#include <string>

namespace varelix {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace varelix

#pragma once
// Settings of the desktop application that are fixed at build time.

namespace varelix {

// Where users send bug reports (shown by About > "Report bug").
inline constexpr const char* CONTACT_ADDRESS = "varelix-bugs@example.org";

}  // namespace varelix

#pragma once
// Facts about the platform that file forms depend on.

namespace varelix {

// The platform's text line end: every text file the application writes uses it,
// except the CSV report, which always writes CR LF.
#ifdef _WIN32
inline constexpr const char* kLineEnd = "\r\n";
#else
inline constexpr const char* kLineEnd = "\n";
#endif

}  // namespace varelix

// printf-style composition into a std::string; the log formats of the tool
// are printf formats, and the compiler checks them through the attribute.
#pragma once

#include <string>

namespace zelvo::app {

[[nodiscard]] std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

} // namespace zelvo::app

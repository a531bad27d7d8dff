// UTF-8 to Windows-1251, for the device report, which the log keeps in that
// code page. Covers the characters the report uses (ASCII, Cyrillic, "№");
// anything else becomes '?'.
#pragma once

#include <string>
#include <string_view>

namespace tavrik::engine {

std::string Utf8ToCp1251(std::string_view utf8);

}  // namespace tavrik::engine

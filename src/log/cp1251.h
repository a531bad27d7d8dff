// UTF-8 to Windows-1251, the code page of the log's Russian text (the device
// report). Covers the characters that text uses (ASCII, Cyrillic, "№");
// anything else becomes '?'.
#pragma once

#include <string>
#include <string_view>

namespace tavrik::log {

std::string Utf8ToCp1251(std::string_view utf8);

}  // namespace tavrik::log

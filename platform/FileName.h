// File names in messages. A name comes from the user (the command line, a
// folder listing) and may hold any byte but '/' and NUL, newlines and
// terminal escapes included; every message that names a file goes through
// EscapedFileName so that it stays one line and shows what the name holds.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// `name` with each control character (bytes 0x01 to 0x1F and 0x7F) written
// as a C escape: \n, \r, \t, or \xNN with two lower-case hex digits. Every
// other byte, UTF-8 included, is kept as it is.
std::string EscapedFileName(std::string_view name);

} // namespace platform

// Escaping of control characters in file names for one-line messages.
#include "platform/FileName.h"

namespace platform {

std::string EscapedFileName(std::string_view name)
{
    static constexpr char cHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        // Plain char may be signed; without the cast UTF-8 bytes from 0x80 up would compare as
        // negative and be escaped.
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b != 0x7F) {
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            out += "\\x";
            // High digit first: 0x1B gives 1, then 11, written as \x1b.
            out += cHex[b >> 4];
            out += cHex[b & 15];
        }
    }
    return out;
}

} // namespace platform

// Small pieces of the height readers' messages.
#pragma once

#include <cstddef>
#include <string>

namespace heightdata {

// "1 byte", "1000 bytes".
inline std::string ByteCount(std::size_t n)
{
    return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

} // namespace heightdata

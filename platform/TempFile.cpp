#include "platform/TempFile.h"
#include "platform/Exception.h"
namespace platform {
std::string TempFolder() { return "/tmp/"; }
void WriteFileSafely(const std::string& path, std::span<const uint8_t>) { throw Exception("Cannot create file " + path); }
}

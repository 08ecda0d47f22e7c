/*
 * A resource set with nothing in it: the entry list is empty and every data lookup throws, so the
 * picture loaders never reach their return.
 */
#include "platform/Resources.h"
#include "platform/Exception.h"
namespace platform {
std::span<const TResourceEntry> BuiltInResources() { return {}; }
std::span<const uint8_t> FindResourceData(std::string_view name, std::string_view) { throw Exception("Resource " + std::string(name) + " not found"); }
TPicture LoadJpegResource(std::string_view base) { FindResourceData(base, "JPEG"); return {}; }
TPicture LoadBitmapResource(std::string_view base) { FindResourceData(base, "BITMAP"); return {}; }
}

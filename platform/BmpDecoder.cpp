/*
 * Rejects all input with the shared error message and encodes to nothing.
 */
#include "platform/BmpDecoder.h"
#include "platform/Exception.h"
namespace platform {
TBitmap DecodeBmp(const uint8_t*, std::size_t) { throw Exception(kInvalidBitmapMessage); }
std::vector<uint8_t> EncodeBmp(const TBitmap&) { return {}; }
}

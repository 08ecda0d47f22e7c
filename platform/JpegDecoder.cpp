/*
 * Both functions throw platform::Exception at once, whatever bytes and size they are given.
 */
#include "platform/JpegDecoder.h"
#include "platform/Exception.h"
namespace platform {
TJpegInfo ReadJpegInfo(const uint8_t*, std::size_t) { throw Exception("JPEG error #0"); }
TBitmap DecodeJpeg(const uint8_t*, std::size_t) { throw Exception("JPEG error #0"); }
}

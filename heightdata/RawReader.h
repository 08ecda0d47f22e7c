// The reader of raw height files: rows of unsigned 16-bit samples in either
// byte order, with no header, of a size the user states (--raw-size). A
// sample v comes out as v - 32768, like the other unsigned formats. The
// file stays open and is read a row piece at a time.
#pragma once

#include <memory>
#include <string>

#include "heightdata/HeightFile.h"

namespace heightdata {

// Checks the stated size against the file and wraps the open file. Throws
// platform::Exception "PATH: raw size ..." when the size is out of range
// (1 to 65536 each) or does not match the file's length.
std::unique_ptr<THeightFile> ReadRaw(const std::string& path, std::unique_ptr<platform::TReadableFile> file,
                                     int width, int height, bool bigEndian);

} // namespace heightdata

// Raw 16-bit height files: size checks and the file's sample layout.
#include "heightdata/RawReader.h"

#include "heightdata/HeightFileMessages.h"
#include "platform/Exception.h"
#include "platform/ReadableFile.h"

namespace heightdata {

// Accepts a headerless file as a height map once its length agrees with the size the caller
// states. The range is checked first, then the length, and only then does the open file pass to
// THeightFile. The byte order is taken on trust, since the length cannot reveal it.
std::unique_ptr<THeightFile> ReadRaw(const std::string& path, std::unique_ptr<platform::TReadableFile> file,
                                     int width, int height, bool bigEndian)
{
    const int w = width, h = height;
    const std::string size = std::to_string(w) + " x " + std::to_string(h);
    if (w < 1 || h < 1 || w > THeightFile::cMaxSide || h > THeightFile::cMaxSide)
        throw platform::Exception(file->Name() + ": raw size " + size + " is out of range (1 to 65536 each)");
    // The range check above keeps this product at or below 65536 * 65536 * 2 = 2^33 bytes.
    const std::size_t expected = std::size_t(w) * std::size_t(h) * 2;
    if (file->Size() != expected)
        throw platform::Exception(file->Name() + ": raw size " + size + " needs " + ByteCount(expected) +
                                  " of 16-bit samples, the file has " + ByteCount(file->Size()));
    THeightFile::TFileWords words;
    // From here on file is empty, so the messages that need its name or size come earlier.
    words.File = std::move(file);
    words.Width = w;
    words.Height = h;
    words.BigEndian = bigEndian;
    // Marks the samples as unsigned: stored 0 comes out as -32768 and 65535 as 32767.
    words.Offset = true;
    return THeightFile::FromFileWords(path, THeightFileFormat::Raw, std::move(words));
}

} // namespace heightdata

// Raw 16-bit height files: size checks and the mapping's sample layout.
#include "heightdata/RawReader.h"

#include "heightdata/HeightFileMessages.h"
#include "platform/Exception.h"
#include "platform/MappedFile.h"

namespace heightdata {

std::unique_ptr<THeightFile> ReadRaw(const std::string& path, std::unique_ptr<platform::TMappedFile> mapping,
                                     int width, int height, bool bigEndian)
{
    const int w = width, h = height;
    const std::string size = std::to_string(w) + " x " + std::to_string(h);
    if (w < 1 || h < 1 || w > THeightFile::cMaxSide || h > THeightFile::cMaxSide)
        throw platform::Exception(path + ": raw size " + size + " is out of range (1 to 65536 each)");
    const std::size_t expected = std::size_t(w) * std::size_t(h) * 2;
    if (mapping->Size() != expected)
        throw platform::Exception(path + ": raw size " + size + " needs " + ByteCount(expected) +
                                  " of 16-bit samples, the file has " + ByteCount(mapping->Size()));
    THeightFile::TMappedWords words;
    words.First = mapping->Data();
    words.Mapping = std::move(mapping);
    words.Width = w;
    words.Height = h;
    words.BigEndian = bigEndian;
    words.Offset = true;
    return THeightFile::FromMappedWords(path, THeightFileFormat::Raw, std::move(words));
}

} // namespace heightdata

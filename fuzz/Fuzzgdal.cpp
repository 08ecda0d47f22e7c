// Fuzz target: elevation rasters read through GDAL, the way the program
// reads them. The input becomes a file in GDAL's in-memory file system,
// named for the format its first byte picks (GeoTIFF, VRT, ASCII grid, an
// ENVI header beside its samples ...), and is opened with TGdalRaster::Open:
// it must open or raise platform::Exception; an opened raster's range,
// mapping and georeference must be consistent, and reading windows of it
// and a resampled copy must stay inside the buffers (the sanitizers watch).
#include "heightdata/GdalRaster.h"
#include "platform/Exception.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <cpl_vsi.h>

namespace {

void WriteMemFile(const std::string& path, const uint8_t* data, size_t size)
{
    VSILFILE* f = VSIFOpenL(path.c_str(), "wb");
    if (!f)
        std::abort();
    VSIFWriteL(data, 1, size, f);
    VSIFCloseL(f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const char* const cExtensions[] = {".tif", ".vrt", ".asc", ".dem", ".bil", ".ter", ".xyz", ".dt0"};
    const std::string path = std::string("/vsimem/fuzz") + cExtensions[data[0] % 8];
    WriteMemFile(path, data + 1, size - 1);
    if (data[0] % 8 == 4) {
        // An EHdr raster: samples with a header beside them.
        static const char cHeader[] = "NROWS 16\nNCOLS 16\nNBITS 16\nPIXELTYPE SIGNEDINT\nBYTEORDER M\n";
        WriteMemFile("/vsimem/fuzz.hdr", reinterpret_cast<const uint8_t*>(cHeader), sizeof cHeader - 1);
    }
    try {
        const auto raster = heightdata::TGdalRaster::Open({path});
        const int w = raster->Width(), h = raster->Height();
        if (w < 1 || h < 1 || !(raster->Step() > 0) || !std::isfinite(raster->Offset()) ||
            raster->Lowest() > raster->Highest())
            std::abort();
        // A window in a corner and one in the middle, each at most 64 x 64,
        // and a small resampled copy of the whole.
        std::vector<int16_t> samples(64 * 64);
        const int ww = w < 64 ? w : 64, wh = h < 64 ? h : 64;
        raster->ReadWindow(0, 0, ww, wh, samples.data(), ww);
        raster->ReadWindow((w - ww) / 2, (h - wh) / 2, ww, wh, samples.data(), ww);
        raster->ReadResampled(8, 8, samples.data());
        double latitude, longitude;
        raster->SampleToLatLon(w * 0.5, h * 0.5, latitude, longitude);
    } catch (const platform::Exception&) {
    }
    VSIUnlink(path.c_str());
    VSIUnlink("/vsimem/fuzz.hdr");
    return 0;
}

// asset-gen: writes the program's built-in pictures and the preset table into
// a folder (by default the source tree's app/resources). The output is the
// same on every run.
//
//   asset-gen [output-folder]
#include "JpegWriter.h"
#include "Panels.h"
#include "Sky.h"
#include "Terrain.h"

#include "formats/BmpDecoder.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Creates or replaces one file and reports the outcome: a line with path and size on stdout, or an
// error on stderr and a false result, which main folds into its exit status.
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // Binary mode keeps the bytes exactly as built; a text-mode stream could, on Windows, turn the
    // preset table's "\r\n" into "\r\r\n".
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A failed open leaves the stream in an error state in which write does nothing, so this one
    // test covers both steps. The folder is not created here: if it is missing, the open fails.
    if (!out) {
        std::fprintf(stderr, "asset-gen: cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("%-40s %8zu bytes\n", path.c_str(), bytes.size());
    return true;
}

// The preset table: CRLF line ends, an empty first line, an empty line before
// every later section, no line end after the last line.
std::vector<uint8_t> PresetTable()
{
    // Every value is kept as text, numbers included, because it is pasted unchanged after its key.
    struct Preset { const char* terreno; const char* textura; const char* visor; const char* fundo; const char* corFundo; const char* frustrum; const char* fog; };
    static const Preset kPresets[3] = {
        {"terrain.bmp", "snow512.jpg", "pan3.bmp", "back01.jpg", "$00F4F4F4", "50", "0"},
        {"terrain.bmp", "marte.jpg", "pan5.bmp", "funmarte2.jpg", "$00C0D4F7", "40", "0"},
        {"terrain.bmp", "termar.jpg", "pan6.bmp", "", "$00997A4D", "10", "1"},
    };
    std::string text;
    for (int i = 0; i < 3; ++i) {
        const Preset& p = kPresets[i];
        // For the first section this makes the empty first line. For later ones it ends the
        // previous section's last line, which was left open, and the second "\r\n" below makes the
        // empty line between them.
        text += "\r\n";
        if (i > 0)
            text += "\r\n";
        text += "[tecla" + std::to_string(i + 1) + "]\r\n";
        text += std::string("terreno=") + p.terreno + "\r\n";
        text += std::string("textura=") + p.textura + "\r\n";
        text += std::string("visor=") + p.visor + "\r\n";
        // The key is written even when the value is empty, as in the third preset, which gives a
        // bare "fundo=" line.
        text += std::string("fundo=") + p.fundo + "\r\n";
        text += std::string("corFundo=") + p.corFundo + "\r\n";
        text += std::string("frustrum=") + p.frustrum + "\r\n";
        text += std::string("fogHabilitado=") + p.fog;
    }
    return std::vector<uint8_t>(text.begin(), text.end());
}

} // namespace

int main(int argc, char** argv)
{
    const std::string folder = std::string(argc > 1 ? argv[1] : TF_RESOURCE_DIR) + "/";
    // Gathered with &=, which does not short-circuit, so one failed write does not stop the later
    // files from being attempted.
    bool ok = true;

    // Built once and shared, so that the height bitmap and the three textures describe the same
    // relief.
    const assetgen::HeightMap map = assetgen::MakeHeightMap();
    formats::TBitmap terrain(assetgen::HeightMap::kSide, assetgen::HeightMap::kSide, formats::TPixelFormat::pf8bit);
    terrain.SetPalette(formats::GreyPalette());
    for (int y = 0; y < terrain.Height(); ++y)
        for (int x = 0; x < terrain.Width(); ++x)
            terrain.ScanLine(y)[x] = map.at(x, y);
    ok &= WriteBytes(folder + "TERRAIN.bmp", formats::EncodeBmp(terrain));

    using assetgen::EncodeJpeg;
    using assetgen::ToBitmap;
    ok &= WriteBytes(folder + "SNOW512.jpg", EncodeJpeg(ToBitmap(assetgen::MakeSnowTexture(map)), 90, true));
    ok &= WriteBytes(folder + "MARTE.jpg", EncodeJpeg(ToBitmap(assetgen::MakeMarsTexture(map)), 90, true));
    ok &= WriteBytes(folder + "TERMAR.jpg", EncodeJpeg(ToBitmap(assetgen::MakeSeaTexture(map)), 90, true));

    ok &= WriteBytes(folder + "BACK01.jpg", EncodeJpeg(ToBitmap(assetgen::MakeSkyPanorama()), 90, false));
    ok &= WriteBytes(folder + "FUNMARTE2.jpg", EncodeJpeg(ToBitmap(assetgen::MakeMarsPanorama()), 85, true));

    ok &= WriteBytes(folder + "PAN3.bmp", formats::EncodeBmp(ToBitmap(assetgen::MakeHelicopterPanel())));
    ok &= WriteBytes(folder + "PAN5.bmp", formats::EncodeBmp(ToBitmap(assetgen::MakeRoverPanel())));
    ok &= WriteBytes(folder + "PAN6.bmp", formats::EncodeBmp(ToBitmap(assetgen::MakeLightAircraftPanel())));

    ok &= WriteBytes(folder + "config.txt", PresetTable());
    return ok ? 0 : 1;
}

// Preset loading: the table file, asset names, and LoadPreset's steps.
#include "app/Presets.h"

#include "app/MainForm.h"
#include "app/SkyGradient.h"
#include "platform/Exception.h"
#include "formats/IniFile.h"
#include "formats/Resources.h"
#include "platform/TempFile.h"

#include <algorithm>
#include <cmath>

namespace app {

namespace {
// Defaults of the preset table's keys.
constexpr const char* cDefaultHeightMap = "terrain";
constexpr std::int32_t cDefaultBackgroundColor = 16053492; // $00F4F4F4
constexpr double cDefaultViewDistance = 50;                // thousands of world units
} // namespace

std::string TempFolder()
{
    return platform::TempFolder();
}

std::string ExtractConfigFile()
{
    const std::string path = TempFolder() + "arqs.txt";
    platform::WriteFileSafely(path, formats::FindResourceData("config", "TEXT"));
    return path;
}

std::string_view AssetExtension(std::string_view name)
{
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return {};
    if (name.find_first_of("\\:", dot) != std::string_view::npos)
        return {};
    return name.substr(dot);
}

std::string_view AssetBase(std::string_view name)
{
    return name.substr(0, name.size() - AssetExtension(name).size());
}

formats::TPicture LoadGraphicByName(std::string_view name)
{
    const std::string_view extension = AssetExtension(name);
    if (extension == ".jpg")
        return formats::LoadJpegResource(AssetBase(name));
    if (extension == ".bmp")
        return formats::LoadBitmapResource(AssetBase(name));
    throw platform::Exception("Graphic must be jpg or bmp");
}

void TForm1::LoadPreset(int number)
{
    // 1. Rewrite the table file and read it back.
    const formats::TIniFile table(ExtractConfigFile());
    // 2-3. The section of that number; without it nothing else changes.
    const std::string section = "tecla" + std::to_string(number);
    if (!table.SectionExists(section))
        return;
    // 4. Height map (the user's own, when one is flown over, stays).
    if (!ownMap_)
        bitmapHDS->Picture().Assign(LoadGraphicByName(table.ReadString(section, "terreno", cDefaultHeightMap)));
    // 5-6. Terrain texture, one repetition over the whole height map.
    ApplyMap(ownMap_ ? *ownMap_
                     : TCurrentMap{bitmapHDS.get(), LoadGraphicByName(table.ReadString(section, "textura", "")),
                                   heightdata::TMapPlacement::BuiltIn(bitmapHDS->Picture().Width(),
                                                                      bitmapHDS->Picture().Height())});
    // 7. Panorama picture (over an own map with the plain sky: its
    // gradient, step 12).
    const std::string panorama = table.ReadString(section, "fundo", "");
    if (ownMap_ && plainSky_) {
        // (step 13)
    } else if (!panorama.empty()) {
        cylFundo->Material().Texture().Picture().Assign(LoadGraphicByName(panorama));
        cylFundo->Material().Texture().SetDisabled(false);
        cylFundo->SetVisible(true);
    } else {
        cylFundo->SetVisible(false);
    }
    // 8. Background colour ($00BBGGRR).
    const auto background = static_cast<scene::TColor>(table.ReadInteger(section, "corFundo", cDefaultBackgroundColor));
    viewer->Buffer.BackgroundColor = background;
    // 9. Cockpit panel.
    hudVisor->Material().Texture().Picture().Assign(LoadGraphicByName(table.ReadString(section, "visor", "")));
    // 10. View distance.
    const double viewDistance = table.ReadFloat(section, "frustrum", cDefaultViewDistance);
    camera->SetDepthOfView(static_cast<float>(viewDistance * 1000));
    // 11. Panorama size from the new depth of view.
    FitPanoramaToView();
    // 12. Fog in the background colour, over the second half of the view distance.
    viewer->Buffer.FogEnable = table.ReadInteger(section, "fogHabilitado", 0) != 0;
    viewer->Buffer.FogEnvironment.FogColor = scene::ColorToVector(background);
    viewer->Buffer.FogEnvironment.FogEnd = static_cast<float>((viewDistance - 1) * 1000);
    viewer->Buffer.FogEnvironment.FogStart = viewer->Buffer.FogEnvironment.FogEnd / 2;
    // 13. The plain sky: haze of the fog's colour at the horizon, the
    // background above the panorama the zenith's.
    if (ownMap_ && plainSky_)
        ShowPlainSky();
    window_->Invalidate();
    // 14. The table is closed when `table` goes out of scope.
}

void TForm1::ShowPlainSky()
{
    const scene::TVector4f& fog = viewer->Buffer.FogEnvironment.FogColor;
    auto level = [](float v) { return scene::TColor(std::clamp(std::lround(v * 255.0f), 0L, 255L)); };
    const scene::TColor haze = level(fog.x) | level(fog.y) << 8 | level(fog.z) << 16;
    cylFundo->Material().Texture().Picture().SetGraphic(SkyGradient(haze));
    cylFundo->Material().Texture().SetDisabled(false);
    cylFundo->SetVisible(true);
    viewer->Buffer.BackgroundColor = ZenithColour(haze);
}

} // namespace app

// Preset loading: the table file, asset names, and LoadPreset's steps.
#include "app/Presets.h"

#include "app/MainForm.h"
#include "platform/Exception.h"
#include "formats/IniFile.h"
#include "formats/Resources.h"
#include "platform/TempFile.h"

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
    // 7. Panorama picture.
    const std::string panorama = table.ReadString(section, "fundo", "");
    if (!panorama.empty()) {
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
    window_->Invalidate();
    // 13. The table is closed when `table` goes out of scope.
}

} // namespace app

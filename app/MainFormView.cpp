// The form's narrow view interface, what the tools and the live panel use
// instead of reaching into its components: placing and aiming the camera
// (the panorama moving with it), the frame clock, drawing the view and
// reading its pixels, mouse look, and the ground's statistics and
// level-of-detail settings. Poses are in the world frame (+Y up), the view's
// rectangle and pixels in window pixels with row 0 at the top.
#include "app/MainForm.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "terrain/ScreenSpaceError.h"

namespace app {

void TForm1::PanoramaFollowsCamera()
{
    PanoramaFollows(*cylFundo, camera->Position().AsVector());
}

TViewRect TForm1::ViewRect() const
{
    return {viewer->Left, viewer->Top, viewer->Width, viewer->Height};
}

void TForm1::PlaceCamera(const TViewPose& pose)
{
    camera->Position().SetAsVector(pose.Position);
    camera->Direction().SetAsVector(pose.Direction);
    camera->Up().SetAsVector(pose.Up);
    PanoramaFollowsCamera();
}

void TForm1::AimCamera(const scene::TVector4f& position, const scene::TVector4f& direction)
{
    // Up first, then the direction: the pair is made orthonormal around
    // the direction, which keeps its pitch.
    camera->Up().SetVector(0.0f, 1.0f, 0.0f);
    camera->Position().SetAsVector(position);
    camera->Direction().SetAsVector(direction);
    PanoramaFollowsCamera();
}

void TForm1::ApplyPose(const navigation::TCameraPose& pose)
{
    navigation::ApplyPose(pose, *camera);
    PanoramaFollowsCamera();
}

TViewPose TForm1::CameraPose() const
{
    return {camera->Position().AsVector(), camera->Direction().AsVector(), camera->Up().AsVector()};
}

void TForm1::AdvanceClock(double deltaTime, double newTime)
{
    cadencer->Progress(deltaTime, newTime);
}

void TForm1::PaintView()
{
    viewer->Render();
}

void TForm1::DrawViewScene()
{
    viewer->RenderScene();
}

void TForm1::ReadViewPixels(std::vector<std::uint8_t>& rgb) const
{
    viewer->ReadViewPixels(rgb);
}

bool TForm1::MouseLookActive() const
{
    return userInterface->MouseLookActive();
}

navigation::TScreenPoint TForm1::MouseLookCentre() const
{
    return userInterface->ScreenCentre();
}

terrain::TTerrainPassStatistics* TForm1::GroundStatistics() const
{
    return terrainRenderer->Statistics;
}

void TForm1::SetGroundStatistics(terrain::TTerrainPassStatistics* statistics)
{
    terrainRenderer->Statistics = statistics;
}

std::optional<heightdata::THeightDataSource::TTileWaits> TForm1::GroundTileWaits() const
{
    if (const heightdata::THeightDataSource* source = terrainRenderer->HeightDataSource())
        return source->TileWaits();
    return std::nullopt;
}

std::optional<heightdata::TRemoteTiles::TStatistics> TForm1::RemoteGroundStatistics() const
{
    if (!RemoteGround())
        return std::nullopt;
    return fileHDS->Remote()->Statistics();
}

int TForm1::GroundTileSize() const
{
    return terrainRenderer->TileSize();
}

int TForm1::CLODPrecision() const
{
    return terrainRenderer->CLODPrecision();
}

void TForm1::SetCLODPrecision(int precision)
{
    terrainRenderer->SetCLODPrecision(precision);
}

float TForm1::PixelError() const
{
    return terrainRenderer->PixelError;
}

void TForm1::SetPixelError(float pixels)
{
    terrainRenderer->PixelError = pixels;
}

void TForm1::SetFullResolutionEverywhere(bool on)
{
    // Beyond any far plane of the presets (world units).
    constexpr float cEverywhere = 1.0e9f;
    if (on && terrainRenderer->QualityDistance != cEverywhere) {
        ownQualityDistance_ = terrainRenderer->QualityDistance;
        terrainRenderer->QualityDistance = cEverywhere;
    } else if (!on && terrainRenderer->QualityDistance == cEverywhere) {
        terrainRenderer->QualityDistance = ownQualityDistance_;
    }
}

void TForm1::SetGroundVisible(bool visible)
{
    terrainRenderer->SetVisible(visible);
}

scene::TGLMaterial& TForm1::GroundMaterial()
{
    return terrainRenderer->Material();
}

void TForm1::AddLastPassError(terrain::TScreenSpaceErrorMeter& meter, terrain::TPixelErrorTally& tally) const
{
    if (!viewer->Camera)
        return;
    meter.AddLastPass(*terrainRenderer,
                      terrain::ViewProjection(*terrainRenderer, *viewer->Camera, viewer->Width, viewer->Height), tally);
}

float TForm1::GroundHeightAt(const scene::TVector4f& point) const
{
    return terrainRenderer->GroundHeightAt(point);
}

bool TForm1::PanelVisible() const
{
    return panel_->Visible();
}

void TForm1::SetPanelVisible(bool visible)
{
    panel_->SetVisible(visible);
}

} // namespace app

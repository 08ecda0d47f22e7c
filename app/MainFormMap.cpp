// The form's ground: the user's map taken up in place of the built-in one
// (its source, texture, placement and sky), the renderer placed as the map
// lies and its vertical exaggeration changed, the ground re-coloured for
// another sun, the imagery draped over it, the remote map's tiles settled,
// and the clearance and heights in metres the map's placement gives.
// Heights in world units (+Y up) unless named metres.
#include "app/MainForm.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "app/HeightColouring.h"
#include "heightdata/TextureSpan.h"

namespace app {

void TForm1::UseOwnTerrain(TOwnTerrain terrain)
{
    // A texture still being coloured is waited for here, the window made.
    FinishOwnTexture(terrain);
    fileHDS = std::move(terrain.Source);
    fileHDS->SetName("fileHDS");
    fileHDS->SetMaxPoolSize(0);
    // A map whose reads belong on the worker (GDAL's) is read there: tiles
    // a few at a time per pass, a ring of them queued ahead of the scan, so
    // that frames crossing a tile seam find the new row read.
    const bool readOnWorker = fileHDS->File().ReadsOnWorker();
    fileHDS->SetWorkerBudget(readOnWorker ? cGdalWorkerBudget : 0);
    terrainRenderer->QueueAheadTiles = readOnWorker ? cQueueAheadTiles : 0;
    ownMap_ = TCurrentMap{fileHDS.get(), terrain.Texture, std::move(terrain.Placement), fileHDS->Wrap()};
    // A map from a server starts from its coarse picture, not from flat
    // ground at the middle of its range: the picture is read from the
    // overview the value range was found in (fetched by now), waited for at
    // most cRemoteCoarseSeconds. The flight's terrain following lifts the
    // camera over the ground the first frame shows, and keeps it there, so
    // flat ground above the real one would leave the flight that much
    // higher than the same flight over the file on disk.
    if (RemoteGround()) {
        fileHDS->Remote()->WaitUntilSettled(cRemoteCoarseSeconds);
        fileHDS->PublishArrivals();
    }
    plainSky_ = terrain.PlainSky;
    UpdateClearance();
    ApplyMap(*ownMap_);
    if (terrain.ColouringGrid) {
        // The panel's sun starts where the texture's stood: the user's, or
        // the landscape colouring's fixed one.
        TGroundColouring colouring = terrain.Colouring.value_or(TGroundColouring{});
        if (!terrain.Colouring)
            colouring.Sun.Azimuth = cFixedSunAzimuth, colouring.Sun.Altitude = cFixedSunAltitude;
        recolourer_ = std::make_unique<TGroundRecolourer>(std::move(terrain.ColouringGrid), std::move(colouring));
        sunClock_ = terrain.SunClock;
        terrainRenderer->Material().Texture().SetShowPreviousUntilReady(true);
    }
    if (plainSky_)
        ShowPlainSky();
    UseImagery(terrain);
    window_->Invalidate();
}

void TForm1::UseImagery(const TOwnTerrain& terrain)
{
    if (terrain.Imagery.empty())
        return;
    // The layers share the budget evenly; they lie under the layers
    // already there (the wireframe's lines stay on top).
    const std::vector<terrain::TDrapedLayer*> above = terrainRenderer->DrapedLayers();
    for (terrain::TDrapedLayer* layer : above)
        terrainRenderer->RemoveDrapedLayer(layer);
    const std::size_t share = terrain.TextureBudgetBytes / terrain.Imagery.size();
    const heightdata::THeightFile& file = fileHDS->File();
    if (terrain.ImageryShade) {
        const TImageryShadeGrid& shade = *terrain.ImageryShade;
        imageryRelief_ = std::make_unique<terrain::TImageryRelief>(shade.Grey, shade.Width, shade.Height,
                                                                   file.Width(), file.Height());
        if (recolourer_)
            recolourer_->AlsoShadeImagery(terrain.Placement.SpacingY());
    }
    for (const auto& source : terrain.Imagery) {
        imageryLayers.push_back(std::make_unique<terrain::TImageryLayer>(
            source, file.Width(), file.Height(), terrainRenderer->TileSize(), share,
            [](const std::string& line) { std::fprintf(stderr, "terrain-fly: %s\n", line.c_str()); }));
        imageryLayers.back()->SetShading(imageryRelief_.get());
    }
    // One picture goes in the ground's own draw (shaded, its pages that are
    // not opaque are drawn again after it); layers over layers are draped
    // layers drawn after it.
    if (imageryLayers.size() == 1) {
        imageryLayers.front()->SetGroundTexture(&terrainRenderer->Material().Texture());
        terrainRenderer->SetGroundTexturing(imageryLayers.front().get());
        // Shaded, what the ground's draw leaves over is drawn after it.
        if (imageryRelief_)
            terrainRenderer->AddDrapedLayer(imageryLayers.front().get());
    } else
        for (const auto& layer : imageryLayers)
            terrainRenderer->AddDrapedLayer(layer.get());
    for (terrain::TDrapedLayer* layer : above)
        terrainRenderer->AddDrapedLayer(layer);
}

TForm1::TImageryMemory TForm1::ImageryMemory() const
{
    TImageryMemory m;
    for (const auto& layer : imageryLayers) {
        m.Resident += layer->Pages().ResidentBytes();
        m.Peak += layer->Pages().PeakResidentBytes();
        m.Budget += layer->Pages().BudgetBytes();
    }
    return m;
}

bool TForm1::ImagerySettled()
{
    bool settled = true;
    for (const auto& layer : imageryLayers) {
        layer->Pages().WaitUntilIdle();
        settled = settled && layer->Pages().Settled();
    }
    return RemoteGroundSettled() && settled;
}

bool TForm1::RemoteGround() const
{
    return fileHDS && fileHDS->Remote();
}

bool TForm1::RemoteGroundSettled()
{
    // Settled once nothing is being fetched and the frames since the last
    // call showed only arrived samples: they asked for no stand-in, and no
    // arrival was published while they were drawn (at a frame's end, after
    // it drew the stand-ins still held) nor awaits its publishing. A frame
    // asking for no stand-in alone is not enough: the tiles it holds from
    // earlier frames are stand-ins until their arrivals are published.
    if (!RemoteGround())
        return true;
    if (!fileHDS->Remote()->WaitUntilSettled(RemoteSettleSeconds))
        remoteStalled_ = true;
    const heightdata::TRemoteTiles::TStatistics s = fileHDS->Remote()->Statistics();
    const bool settled = s.Pending == 0 && s.Unpublished == 0 && s.CoarseTiles == remoteStandInsSeen_ &&
                         s.Publications == remotePublicationsSeen_;
    remoteStandInsSeen_ = s.CoarseTiles;
    remotePublicationsSeen_ = s.Publications;
    return settled;
}

void TForm1::PlaceMap(const heightdata::TMapPlacement& placement)
{
    static_assert(heightdata::TMapPlacement::cLocalZPerSample == terrain::TGLTerrainRenderer::cLocalZPerSample);
    static_assert(heightdata::TMapPlacement::cErrorScaleReference == terrain::TGLTerrainRenderer::cErrorScaleReference);
    const heightdata::TRendererPlacement r = placement.Renderer();
    terrainRenderer->Scale().SetVector(r.ScaleX, r.ScaleY, r.ScaleZ);
    terrainRenderer->Position().SetPoint(r.PositionX, r.PositionY, r.PositionZ);
    terrainRenderer->SetErrorScale(r.ErrorScale);
    terrainRenderer->HeightBound = r.HeightBound;
}

void TForm1::SetVerticalExaggeration(float value)
{
    if (!ownMap_ || !(value > 0.0f) || value == ownMap_->Placement.Exaggeration())
        return;
    ownMap_->Placement.SetExaggeration(value);
    PlaceMap(ownMap_->Placement);
    window_->Invalidate();
}

void TForm1::ApplyMap(const TCurrentMap& map)
{
    returnMemoryCountdown_ = 2;
    PlaceMap(map.Placement);
    terrainRenderer->SetHeightDataSource(map.Source);
    terrainRenderer->Material().Texture().Picture().Assign(map.Texture);
    terrainRenderer->Material().Texture().SetDisabled(false);
    terrainRenderer->Material().Texture().SetTextureWrap(map.Repeats ? scene::TGLTextureWrap::twBoth
                                                                     : scene::TGLTextureWrap::twBorder);
    terrainRenderer->Material().Texture().SetBorderColour(cNoMapColour);
    terrainRenderer->SetTilesPerTexture(
        heightdata::TilesPerTextureForMap(map.Placement.Width(), terrainRenderer->TileSize()));
}

void TForm1::TakeRecolouredGround()
{
    // The texture shown stays until the new one's pixels are made
    // (ShowPreviousUntilReady): frames go on drawing meanwhile.
    scene::TGLTexture& texture = terrainRenderer->Material().Texture();
    if (formats::TBitmap coloured; recolourer_->TakeColoured(coloured)) {
        ownMap_->Texture.SetGraphic(std::move(coloured));
        texture.Picture().Assign(ownMap_->Texture);
    }
    // The imagery's shading follows the same sun.
    if (TImageryShadeGrid shade; imageryRelief_ && recolourer_->TakeImageryShade(shade)) {
        imageryRelief_->SetGrey(std::move(shade.Grey));
        window_->Invalidate();
    }
    if (texture.ImageChanged())
        window_->Invalidate();
}

void TForm1::UpdateClearance()
{
    float clearance = cGroundClearance;
    if (settings_.Clearance) {
        // A metre is a world unit unless the map says how many metres lie
        // between its samples.
        double perMetre = 1.0;
        if (ownMap_)
            if (const double w = ownMap_->Placement.WorldUnitsPerMetre(); w > 0)
                perMetre = w;
        const double units = double(*settings_.Clearance) * perMetre;
        clearance = static_cast<float>(std::min(units, double(std::numeric_limits<float>::max())));
    }
    flight_.Clearance = clearance;
    pathGround_.Clearance = clearance;
    flightPathGround_.Clearance = clearance;
}

double TForm1::WorldUnitsPerMetreHere() const
{
    if (ownMap_)
        if (const double w = ownMap_->Placement.WorldUnitsPerMetre(); w > 0)
            return w;
    return 1.0;
}

double TForm1::MetresOfHeight(double worldHeight) const
{
    // A map that knows its metres says what one unit of its values is (a
    // unit it does not name counts as the metre); a world unit is a metre otherwise.
    if (ownMap_ && ownMap_->Placement.WorldUnitsPerMetre() > 0) {
        const double value = ownMap_->Placement.ValueAtWorldHeight(worldHeight);
        const double unit = ownMap_->Placement.ValueMetres();
        return unit > 0 ? value * unit : value;
    }
    return worldHeight;
}

} // namespace app

// The live panel's content: statistics read every frame and settings
// applied as they are changed.
#include "app/LivePanel.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <optional>

#include "app/MainForm.h"
#include "app/GeoCamera.h"
#include "heightdata/MapPlacement.h"
#include "platform/Application.h"
#include "platform/Clock.h"

namespace app {

namespace {
// Rows of saved views the panel shows at once; more scroll.
constexpr int cViewRowsShown = 8;
} // namespace

namespace {
// Panel placement: this far inside the view's top-left corner (pixels).
constexpr float cPanelInset = 8.0f;
constexpr float cPanelWidth = 300.0f;
} // namespace

TLivePanel::TLivePanel(TForm1& form) : form_(form) {}

TLivePanel::~TLivePanel()
{
    // Hiding takes statistics_ off the renderer, which would otherwise keep a pointer into a
    // destroyed panel. The renderer must still exist here, so the form resets the panel before its
    // scene.
    SetVisible(false);
}

void TLivePanel::SetVisible(bool visible)
{
    if (visible == Visible())
        return;
    terrain::TGLTerrainRenderer& renderer = *form_.terrainRenderer;
    if (visible) {
        if (!form_.Window().HasGLContext())
            return;
        if (!layer_) {
            form_.Window().MakeCurrent();
            layer_ = std::make_unique<platform::TPanelLayer>(form_.Window());
        }
        layer_->SetVisible(true);
        if (!renderer.Statistics) {
            statistics_ = {};
            renderer.Statistics = &statistics_;
            statisticsAttached_ = true;
        }
        const terrain::TTerrainPassStatistics& s = *renderer.Statistics;
        lastPatchesCreated_ = s.PatchesCreated;
        lastPasses_ = s.Passes;
        lastPassSeconds_ = s.TotalSeconds;
        framesRecorded_ = 0;
        nextFrame_ = 0;
        lastFrameSeconds_ = 0;
        placeNextFrame_ = true;
    } else {
        if (statisticsAttached_ && renderer.Statistics == &statistics_)
            renderer.Statistics = nullptr;
        statisticsAttached_ = false;
        sunControlsShown_ = false;
        if (layer_)
            layer_->SetVisible(false);
    }
    form_.Window().Invalidate();
}

// Stores the time since the previous panel frame, so the first call after a showing only sets the
// starting time. The index wraps and the count stops at cFrameHistory: after slot 299 comes slot
// 0, with 300 frames still counted.
void TLivePanel::RecordFrameTime()
{
    const double now = platform::PerformanceCounterSeconds();
    if (lastFrameSeconds_ > 0) {
        frameMilliseconds_[nextFrame_] = static_cast<float>((now - lastFrameSeconds_) * 1000.0);
        nextFrame_ = (nextFrame_ + 1) % cFrameHistory;
        framesRecorded_ = std::min(framesRecorded_ + 1, cFrameHistory);
    }
    lastFrameSeconds_ = now;
}

void TLivePanel::Draw()
{
    if (!Visible())
        return;
    RecordFrameTime();
    layer_->NewFrame();
    const scene::TGLSceneViewer& view = *form_.viewer;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    if (view.Left != placedViewLeft_ || view.Top != placedViewTop_ || display.x != placedDisplayWidth_ ||
        display.y != placedDisplayHeight_)
        placeNextFrame_ = true;
    const ImGuiCond placement = placeNextFrame_ ? ImGuiCond_Always : ImGuiCond_Appearing;
    ImGui::SetNextWindowPos(ImVec2(view.Left + cPanelInset, view.Top + cPanelInset), placement);
    ImGui::SetNextWindowSize(ImVec2(cPanelWidth, 0.0f), placement);
    placeNextFrame_ = false;
    placedViewLeft_ = view.Left;
    placedViewTop_ = view.Top;
    placedDisplayWidth_ = display.x;
    placedDisplayHeight_ = display.y;
    ImGui::SetNextWindowBgAlpha(0.8f);
    if (ImGui::Begin("Terrain (F1)", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        DrawStatistics();
        DrawSettings();
    }
    ImGui::End();
    layer_->Render();
    // Over the black surround (the panel grew or was dragged past the
    // view): the surround is cleared again in the next frames, so that
    // nothing of the panel stays there once it moves or is hidden.
    int left = 0, top = 0, right = 0, bottom = 0;
    if (layer_->DrawnArea(left, top, right, bottom) &&
        (left < view.Left || top < view.Top || right > view.Left + view.Width || bottom > view.Top + view.Height))
        form_.viewer->ClearSurroundAgain();
}

void TLivePanel::DrawStatistics()
{
    // Frame rate over the frames in the graph (the last few seconds).
    double sum = 0;
    for (int i = 0; i < framesRecorded_; ++i)
        sum += frameMilliseconds_[i];
    const float mean = framesRecorded_ > 0 ? static_cast<float>(sum / framesRecorded_) : 0.0f;
    const float latest = framesRecorded_ > 0 ? frameMilliseconds_[(nextFrame_ + cFrameHistory - 1) % cFrameHistory] : 0.0f;
    ImGui::Text("%.1f fps   frame %.2f ms", mean > 0 ? 1000.0f / mean : 0.0f, latest);
    char overlay[32];
    std::snprintf(overlay, sizeof overlay, "mean %.2f ms", mean);
    // The graph runs oldest to newest; until the ring is full it starts at 0.
    const int offset = framesRecorded_ == cFrameHistory ? nextFrame_ : 0;
    ImGui::PlotLines("##frame times", frameMilliseconds_.data(), framesRecorded_, offset, overlay, 0.0f, FLT_MAX,
                     ImVec2(0, 48));

    terrain::TGLTerrainRenderer& renderer = *form_.terrainRenderer;
    if (!renderer.Statistics) {
        // Whoever had a record attached took it away: the panel's own again.
        statistics_ = {};
        renderer.Statistics = &statistics_;
        statisticsAttached_ = true;
    }
    const terrain::TTerrainPassStatistics& s = *renderer.Statistics;
    // The record sums since it was last cleared; a clear shows as a drop.
    const bool cleared = s.Passes < lastPasses_;
    const int patches = cleared ? s.PatchesCreated : s.PatchesCreated - lastPatchesCreated_;
    const int passes = cleared ? s.Passes : s.Passes - lastPasses_;
    const double passSeconds = cleared ? s.TotalSeconds : s.TotalSeconds - lastPassSeconds_;
    lastPatchesCreated_ = s.PatchesCreated;
    lastPasses_ = s.Passes;
    lastPassSeconds_ = s.TotalSeconds;
    ImGui::Text("triangles %d", renderer.TrianglesDrawn());
    ImGui::Text("tiles cached %d   patches made %d", renderer.CachedTileCount(), patches);
    ImGui::Text("terrain pass %.2f ms", passes > 0 ? passSeconds * 1000.0 / passes : 0.0);

    const scene::TVector4f p = form_.camera->AbsolutePosition();
    const float ground = renderer.GroundHeightAt(p);
    ImGui::Text("camera %.0f, %.0f, %.0f", p.x, p.y, p.z);
    // Metres and km/h over a map that knows its metres, world units otherwise.
    if (const TMotionReadout m = MotionReadout(form_.OwnPlacement(), p.y - ground, form_.ForwardSpeed()); m.Metres)
        ImGui::Text("height %.1f m   speed %.0f km/h", m.Height, m.Speed);
    else
        ImGui::Text("height %.1f   speed %.0f /s", m.Height, m.Speed);
    DrawMapPosition(p, ground);
    DrawRuler();
}

void TLivePanel::DrawRuler()
{
    const TRuler& ruler = form_.Ruler();
    if (ruler.Points() == 1)
        ImGui::TextUnformatted("ruler: first point marked (M again for the second)");
    if (ruler.Points() != 2)
        return;
    const TRulerMeasure& m = ruler.Measure();
    const char* unit = m.Metres ? " m" : "";
    ImGui::Text("ruler: ground %.1f%s  straight %.1f%s  rise %+.1f%s", m.Ground, unit, m.Straight, unit, m.Rise, unit);
    ImGui::PlotLines("profile", m.Profile.data(), TRulerMeasure::cProfileSamples, 0, nullptr, FLT_MAX, FLT_MAX,
                     ImVec2(0.0f, 48.0f));
}

void TLivePanel::DrawMapPosition(const scene::TVector4f& p, float ground)
{
    const heightdata::TMapPlacement* placement = form_.OwnPlacement();
    if (!placement)
        return;
    // The sample under the camera: its place on the Earth when the map says,
    // else its place in the map's own coordinates, else its column and row;
    // the ground's elevation in the file's unit (world height / vertical
    // scale: values stand unshifted).
    const heightdata::TGroundPoint under{p.x, p.z};
    const heightdata::TSamplePoint sample = placement->WorldToSample(under);
    if (const std::optional<heightdata::TLatLon> g = placement->WorldToLatLon(under))
        ImGui::Text("lat %.5f  lon %.5f", g->Latitude, g->Longitude);
    else if (const std::optional<heightdata::TMapPoint> m = placement->SampleToMap(sample))
        ImGui::Text("map %.1f, %.1f", m->X, m->Y);
    else
        ImGui::Text("sample %.1f, %.1f", sample.Column, sample.Row);
    ImGui::Text("ground %.2f %s", placement->ValueAtWorldHeight(ground), placement->ValueUnit().c_str());
}

void TLivePanel::DrawSettings()
{
    terrain::TGLTerrainRenderer& renderer = *form_.terrainRenderer;
    ImGui::Separator();
    ImGui::PushItemWidth(150.0f);

    // One row for the refinement's rule: the precision, or, with "by pixels"
    // ticked, the screen-space error in pixels the refinement keeps to (as
    // --pixel-error), followed frame by frame. One row, so that the panel
    // keeps its height and stays within the view.
    bool byPixels = renderer.PixelError > 0.0f;
    if (byPixels) {
        pixelError_ = renderer.PixelError;
        if (ImGui::SliderFloat("##pixel error", &pixelError_, 0.1f, 100.0f, "pixel error %.1f",
                               ImGuiSliderFlags_Logarithmic | ImGuiSliderFlags_AlwaysClamp))
            renderer.PixelError = pixelError_;
    } else {
        int precision = renderer.CLODPrecision();
        if (ImGui::SliderInt("##CLODPrecision", &precision, 1, 1000, "CLODPrecision %d",
                             ImGuiSliderFlags_Logarithmic))
            renderer.SetCLODPrecision(precision);
    }
    ImGui::SameLine();
    if (ImGui::Checkbox("by pixels", &byPixels))
        renderer.PixelError = byPixels ? pixelError_ : 0.0f;
    ImGui::SliderFloat("QualityDistance", &renderer.QualityDistance, 0.0f, 20000.0f, "%.0f",
                       ImGuiSliderFlags_Logarithmic);
    ImGui::SliderInt("MaxCLODTriangles", &renderer.MaxCLODTriangles, 4096, 1 << 20, "%d",
                     ImGuiSliderFlags_Logarithmic | ImGuiSliderFlags_AlwaysClamp);
    int frameSkip = renderer.OcclusionFrameSkip();
    if (ImGui::SliderInt("occlusion skip", &frameSkip, 0, 30))
        renderer.SetOcclusionFrameSkip(frameSkip);

    float viewDistance = form_.camera->DepthOfView();
    if (ImGui::SliderFloat("view distance", &viewDistance, 1000.0f, 200000.0f, "%.0f",
                           ImGuiSliderFlags_Logarithmic | ImGuiSliderFlags_AlwaysClamp)) {
        form_.camera->SetDepthOfView(viewDistance);
        form_.FitPanoramaToView();
    }
    scene::TGLSceneBuffer& buffer = form_.viewer->Buffer;
    ImGui::Checkbox("fog", &buffer.FogEnable);
    ImGui::SliderFloat("fog start", &buffer.FogEnvironment.FogStart, 0.0f, 200000.0f, "%.0f",
                       ImGuiSliderFlags_Logarithmic);
    ImGui::SliderFloat("fog end", &buffer.FogEnvironment.FogEnd, 0.0f, 200000.0f, "%.0f",
                       ImGuiSliderFlags_Logarithmic);

    navigation::TGLUserInterface& mouse = *form_.userInterface;
    float mouseSpeed = mouse.MouseSpeed();
    if (ImGui::SliderFloat("mouse speed", &mouseSpeed, 1.0f, 100.0f, "%.0f"))
        mouse.SetMouseSpeed(mouseSpeed);
    bool invert = mouse.InvertMouse();
    if (ImGui::Checkbox("invert mouse", &invert))
        mouse.SetInvertMouse(invert);
    ImGui::PopItemWidth();

    // The own map's exaggeration, applied when the slider is let go: a
    // change makes every patch again.
    if (const heightdata::TMapPlacement* placement = form_.OwnPlacement()) {
        if (exaggeration_ <= 0.0f)
            exaggeration_ = placement->Exaggeration();
        ImGui::PushItemWidth(150.0f);
        ImGui::SliderFloat("exaggeration", &exaggeration_, 0.1f, 20.0f, "%.2f",
                           ImGuiSliderFlags_Logarithmic | ImGuiSliderFlags_AlwaysClamp);
        if (ImGui::IsItemDeactivatedAfterEdit())
            form_.SetVerticalExaggeration(exaggeration_);
        if (!ImGui::IsItemActive())
            exaggeration_ = placement->Exaggeration();
        ImGui::PopItemWidth();
    }

    DrawSun();

    ImGui::Checkbox("wireframe (F2)", &renderer.Wireframe);
    ImGui::SameLine();
    ImGui::Checkbox("freeze detail (F3)", &renderer.FreezeDetail);

    for (int preset = 1; preset <= 3; ++preset) {
        char label[16];
        std::snprintf(label, sizeof label, "preset %d", preset);
        if (preset > 1)
            ImGui::SameLine();
        if (ImGui::Button(label))
            platform::Application().Guard([this, preset] { form_.LoadPreset(preset); });
    }
    DrawViews();
}

void TLivePanel::DrawSun()
{
    TGroundRecolourer* recolourer = form_.GroundRecolourer();
    sunControlsShown_ = recolourer != nullptr;
    if (!recolourer)
        return;
    // Each change asks for the ground coloured again; the worker colours the
    // latest settings only, and the texture shown stays until it is done.
    heightdata::THillshadeLight sun = recolourer->Sun();
    float shade = recolourer->Shade();
    bool changed = false;
    ImGui::PushItemWidth(150.0f);
    if (const std::optional<TSunClock>& clock = form_.SunClock()) {
        if (sunHours_ < 0.0f)
            sunHours_ = float(clock->StartHours);
        if (ImGui::SliderFloat("time of day", &sunHours_, 0.0f, 24.0f, "%.2f h", ImGuiSliderFlags_AlwaysClamp)) {
            sun = clock->SunAt(sunHours_);
            changed = true;
        }
        ImGui::Text("sun azimuth %.1f  elevation %.1f", sun.Azimuth, sun.Altitude);
    } else {
        float azimuth = float(sun.Azimuth), elevation = float(sun.Altitude);
        if (ImGui::SliderFloat("sun azimuth", &azimuth, 0.0f, 360.0f, "%.0f deg", ImGuiSliderFlags_AlwaysClamp)) {
            sun.Azimuth = azimuth;
            changed = true;
        }
        if (ImGui::SliderFloat("sun elevation", &elevation, 0.0f, 90.0f, "%.1f deg", ImGuiSliderFlags_AlwaysClamp)) {
            sun.Altitude = elevation;
            changed = true;
        }
    }
    if (ImGui::SliderFloat("shading", &shade, 0.0f, 1.0f, "%.2f", ImGuiSliderFlags_AlwaysClamp))
        changed = true;
    ImGui::PopItemWidth();
    if (changed)
        recolourer->Request(sun, shade);
}

void TLivePanel::DrawViews()
{
    // Nothing here takes a line until there is something to show.
    if (form_.Recording())
        ImGui::TextUnformatted("recording the flight (F9)");
    const std::vector<navigation::TCameraPose>& views = form_.SavedViews();
    if (views.empty() || !ImGui::CollapsingHeader("saved views (F5)"))
        return;
    // A list of many views (a kept views file holds up to 10 000) scrolls in
    // a box of at most cViewRowsShown rows, and only the rows in sight are
    // laid out, so the panel's work stays that of the rows it shows.
    const int count = static_cast<int>(views.size());
    const float rowHeight = ImGui::GetFrameHeightWithSpacing();
    ImGui::BeginChild("views", ImVec2(0.0f, rowHeight * static_cast<float>(std::min(count, cViewRowsShown))));
    ImGuiListClipper clipper;
    clipper.Begin(count, rowHeight);
    while (clipper.Step())
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const navigation::TCameraPose& v = views[static_cast<std::size_t>(i)];
            ImGui::PushID(i);
            if (ImGui::SmallButton("fly to"))
                form_.FlyTo(v);
            ImGui::SameLine();
            if (ImGui::SmallButton("copy"))
                ImGui::SetClipboardText(("--camera " + navigation::FormatPose(v)).c_str());
            ImGui::SameLine();
            ImGui::Text("%.0f, %.0f, %.0f  %.0f / %.0f", v.X, v.Y, v.Z, v.Heading, v.Pitch);
            ImGui::PopID();
        }
    ImGui::EndChild();
}

} // namespace app

// The picture error in pixels over the frames the headless form drew: the
// frame's projection made from the view's camera and the renderer's
// placement, then every refined patch of the last pass measured.
#include "tools/bench/PixelErrorMeasure.h"

#include "scene/Camera.h"

namespace tools {

TPixelErrorFigures FiguresOf(const terrain::TPixelErrorTally& tally)
{
    return {tally.Count(), tally.Largest(), tally.Percentile(0.99)};
}

void TPixelErrorMeasure::AddLastFrame(app::TForm1& form, terrain::TPixelErrorTally& tally)
{
    const scene::TGLSceneViewer& view = *form.viewer;
    if (!view.Camera)
        return;
    const terrain::TGLTerrainRenderer& renderer = *form.terrainRenderer;
    meter_.AddLastPass(renderer, terrain::ViewProjection(renderer, *view.Camera, view.Width, view.Height), tally);
}

TPixelErrorFigures MeasurePixelError(THeadlessForm& headless, TBenchRunner& runner, const std::vector<TCameraPose>& poses,
                                     std::vector<TPixelErrorFigures>* perPose)
{
    app::TForm1& form = headless.Form();
    const bool panelShown = form.hudVisor->Visible();
    form.hudVisor->SetVisible(false);
    const TCameraPose resume = runner.CurrentPose();

    TPixelErrorMeasure measure;
    terrain::TPixelErrorTally all, one;
    for (const TCameraPose& pose : poses) {
        runner.SetPose(pose);
        headless.RenderView();
        one.Clear();
        measure.AddLastFrame(form, one);
        all.Merge(one);
        if (perPose)
            perPose->push_back(FiguresOf(one));
    }

    form.hudVisor->SetVisible(panelShown);
    runner.SetPose(resume);
    return FiguresOf(all);
}

} // namespace tools

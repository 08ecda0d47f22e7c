// The picture error in pixels over the frames the headless form drew: the
// frame's projection made from the view's camera and the renderer's
// placement, then every refined patch of the last pass measured.
#include "tools/bench/PixelErrorMeasure.h"

#include "terrain/ROAMPatch.h"

namespace tools {

TPixelErrorFigures FiguresOf(const terrain::TPixelErrorTally& tally)
{
    return {tally.Count(), tally.Largest(), tally.Percentile(0.99)};
}

void TPixelErrorMeasure::AddLastFrame(app::TForm1& form, terrain::TPixelErrorTally& tally)
{
    const scene::TGLSceneViewer& view = *form.viewer;
    const terrain::TGLTerrainRenderer& renderer = *form.terrainRenderer;
    if (!view.Camera)
        return;
    const terrain::TScreenProjection projection =
        terrain::MakeScreenProjection(renderer.AbsoluteMatrix(), view.Camera->ViewMatrix(),
                                      view.Camera->ProjectionMatrix(view.Width, view.Height), view.Width, view.Height);
    const terrain::TTerrainSelection& selection = renderer.LastSelection();
    for (terrain::TGLROAMPatch* patch : selection.Refined) {
        // Drawn this frame: not hidden by its visibility test.
        if (patch->EmittedTriangles == 0)
            continue;
        meter_.AddPatch(*patch, terrain::PlacementOf(*patch, selection.ShiftX, selection.ShiftY), projection, tally);
    }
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

// The picture error in pixels over the frames the headless form drew: the
// frame's projection made from the view's camera and the renderer's
// placement, then every refined patch of the last pass measured.
#include "tools/bench/PixelErrorMeasure.h"


namespace tools {

TPixelErrorFigures FiguresOf(const terrain::TPixelErrorTally& tally)
{
    return {tally.Count(), tally.Largest(), tally.Percentile(0.99)};
}

void TPixelErrorMeasure::AddLastFrame(app::TForm1& form, terrain::TPixelErrorTally& tally)
{
    form.AddLastPassError(meter_, tally);
}

TPixelErrorFigures MeasurePixelError(THeadlessForm& headless, TBenchRunner& runner, const std::vector<TCameraPose>& poses,
                                     std::vector<TPixelErrorFigures>* perPose)
{
    app::TForm1& form = headless.Form();
    const bool panelShown = form.CockpitVisible();
    form.SetCockpitVisible(false);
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

    form.SetCockpitVisible(panelShown);
    runner.SetPose(resume);
    return FiguresOf(all);
}

} // namespace tools

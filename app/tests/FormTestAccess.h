// For tests only: the main form's components, which nothing outside the
// form reaches otherwise (the tools go through its view interface). Parts(form)
// gives them under their own names: Parts(form).camera->DepthOfView().
#pragma once

#include "app/MainForm.h"

namespace app {

struct TFormTestAccess {
    explicit TFormTestAccess(TForm1& f)
        : viewer(f.viewer), scene(f.scene), cadencer(f.cadencer), camera(f.camera), luz1(f.luz1), Timer1(f.Timer1),
          Navigator(f.Navigator), userInterface(f.userInterface), terrainRenderer(f.terrainRenderer),
          bitmapHDS(f.bitmapHDS), cylFundo(f.cylFundo), rootCamera(f.rootCamera), hudVisor(f.hudVisor),
          fileHDS(f.fileHDS), panel(f.panel_), trackLayer(f.trackLayer_)
    {
    }

    std::unique_ptr<scene::TGLSceneViewer>& viewer;
    std::unique_ptr<scene::TGLScene>& scene;
    std::unique_ptr<scene::TGLCadencer>& cadencer;
    scene::TGLCamera*& camera;
    scene::TGLLightSource*& luz1;
    std::unique_ptr<platform::TTimer>& Timer1;
    std::unique_ptr<navigation::TGLNavigator>& Navigator;
    std::unique_ptr<navigation::TGLUserInterface>& userInterface;
    terrain::TGLTerrainRenderer*& terrainRenderer;
    std::unique_ptr<heightdata::TGLBitmapHDS>& bitmapHDS;
    scene::TGLCylinder*& cylFundo;
    scene::TGLDummyCube*& rootCamera;
    hud::TGLHUDSprite*& hudVisor;
    std::unique_ptr<heightdata::THeightFileHDS>& fileHDS;
    std::unique_ptr<TLivePanel>& panel;
    std::unique_ptr<terrain::TTrackLayer>& trackLayer;
};

inline TFormTestAccess Parts(TForm1& form)
{
    return TFormTestAccess(form);
}

} // namespace app

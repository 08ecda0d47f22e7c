// TGLMaterial: front-face colours, the blending mode, options and a texture.
// Apply sets them up before an object's geometry is drawn; UnApply restores
// what Apply changed and says whether the geometry must be drawn once more
// (multi-pass materials; every material of this program has one pass).
// TGLMaterialLibrary holds named materials that objects can refer to.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/Component.h"
#include "scene/RenderContextInfo.h"
#include "scene/Texture.h"
#include "scene/VectorGeometry.h"

namespace scene {

// Colours as (red, green, blue, alpha) in 0..1.
struct TGLFaceProperties {
    TVector4f Ambient{0.2f, 0.2f, 0.2f, 1.0f};
    TVector4f Diffuse{0.8f, 0.8f, 0.8f, 1.0f};
    TVector4f Emission{0.0f, 0.0f, 0.0f, 1.0f};
    TVector4f Specular{0.0f, 0.0f, 0.0f, 1.0f};
    float Shininess = 0.0f;
};

// bmOpaque: no blending. bmTransparency: source alpha over the scene, with
// the alpha test on (the standing alpha function passes alpha > 0).
// bmAdditive: colours added.
enum class TBlendingMode { bmOpaque, bmTransparency, bmAdditive };

// Material options (a set of flags).
enum TMaterialOption : unsigned {
    moIgnoreFog = 1u << 0,  // drawn without fog
    moNoLighting = 1u << 1, // drawn without lighting
};

class TGLMaterial {
public:
    TGLFaceProperties FrontProperties;

    TBlendingMode BlendingMode() const { return blendingMode_; }
    void SetBlendingMode(TBlendingMode mode) { blendingMode_ = mode; }
    unsigned MaterialOptions() const { return options_; }
    void SetMaterialOptions(unsigned options) { options_ = options; }
    TGLTexture& Texture() { return texture_; }
    const TGLTexture& Texture() const { return texture_; }

    // Whether objects with this material are drawn after the opaque ones.
    bool Blended() const { return blendingMode_ != TBlendingMode::bmOpaque; }

    // Sets colours, blending, options and texture. The enable bits it turns
    // on are put back as found by UnApply (the blend function and the
    // current colours stay as set).
    void Apply(TRenderContextInfo& rci);
    // Restores the state Apply changed; true asks for another pass.
    bool UnApply(TRenderContextInfo& rci);
    void DestroyHandles() { texture_.DestroyHandles(); }

private:
    TBlendingMode blendingMode_ = TBlendingMode::bmOpaque;
    unsigned options_ = 0;
    TGLTexture texture_;
    // Enable bits found by Apply, put back by UnApply.
    bool blendWasEnabled_ = false;
    bool alphaTestWasEnabled_ = false;
};

class TGLLibMaterial {
public:
    explicit TGLLibMaterial(std::string name) : Name(std::move(name)) {}
    std::string Name;
    TGLMaterial Material;
};

class TGLMaterialLibrary : public platform::TComponent {
public:
    // Adds a material of that name (names compare without regard to case).
    TGLLibMaterial& Add(const std::string& name);
    // The material of that name, or null.
    TGLLibMaterial* LibMaterialByName(const std::string& name);
    int Count() const { return static_cast<int>(materials_.size()); }

private:
    std::vector<std::unique_ptr<TGLLibMaterial>> materials_;
};

} // namespace scene

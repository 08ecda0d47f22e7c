// Which optional OpenGL features a context's implementation reports, and the
// entry points that come with them. A context's features are read once, by
// its TGLContextState (GLContextState.h); every drawing module asks there
// instead of parsing the extension string itself.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

namespace scene {

struct TGLExtensions {
    bool NV_occlusion_query = false;
    bool ARB_occlusion_query = false; // or OpenGL 1.5 core queries: the same pixel count
    bool EXT_compiled_vertex_array = false;
    bool EXT_draw_range_elements = false;
    bool ARB_multitexture = false;
    bool EXT_texture_filter_anisotropic = false; // or the ARB extension of the same meaning
    bool VertexBufferObjects = false; // OpenGL 1.5 or GL_ARB_vertex_buffer_object, with its entry points
    bool MultiDrawArrays = false;     // OpenGL 1.4 or GL_EXT_multi_draw_arrays, with its entry point
    GLfloat MaxAnisotropy = 1.0f;               // the largest anisotropy a texture may ask for
    GLint MaxTextureSize = 0;
    GLint MaxTextureUnits = 1;

    // Occlusion queries (NV names or ARB/core names, whichever is reported).
    PFNGLGENOCCLUSIONQUERIESNVPROC GenOcclusionQueriesNV = nullptr;
    PFNGLDELETEOCCLUSIONQUERIESNVPROC DeleteOcclusionQueriesNV = nullptr;
    PFNGLBEGINOCCLUSIONQUERYNVPROC BeginOcclusionQueryNV = nullptr;
    PFNGLENDOCCLUSIONQUERYNVPROC EndOcclusionQueryNV = nullptr;
    PFNGLGETOCCLUSIONQUERYUIVNVPROC GetOcclusionQueryuivNV = nullptr;
    PFNGLGENQUERIESARBPROC GenQueries = nullptr;
    PFNGLDELETEQUERIESARBPROC DeleteQueries = nullptr;
    PFNGLBEGINQUERYARBPROC BeginQuery = nullptr;
    PFNGLENDQUERYARBPROC EndQuery = nullptr;
    PFNGLGETQUERYOBJECTUIVARBPROC GetQueryObjectuiv = nullptr;

    // Locked arrays and range drawing.
    PFNGLLOCKARRAYSEXTPROC LockArraysEXT = nullptr;
    PFNGLUNLOCKARRAYSEXTPROC UnlockArraysEXT = nullptr;
    PFNGLDRAWRANGEELEMENTSEXTPROC DrawRangeElementsEXT = nullptr;

    // Vertex buffer objects (core or ARB names) and many ranges in one draw.
    PFNGLGENBUFFERSARBPROC GenBuffers = nullptr;
    PFNGLDELETEBUFFERSARBPROC DeleteBuffers = nullptr;
    PFNGLBINDBUFFERARBPROC BindBuffer = nullptr;
    PFNGLBUFFERDATAARBPROC BufferData = nullptr;
    PFNGLMULTIDRAWARRAYSEXTPROC MultiDrawArraysEXT = nullptr;

    // Multitexture.
    PFNGLACTIVETEXTUREARBPROC ActiveTexture = nullptr;
    PFNGLCLIENTACTIVETEXTUREARBPROC ClientActiveTexture = nullptr;
    PFNGLMULTITEXCOORD2FARBPROC MultiTexCoord2f = nullptr;

    // A visibility query of either kind can be made.
    bool HasOcclusionQuery() const { return NV_occlusion_query || ARB_occlusion_query; }
};

// The features of the context current on this thread; all false (and no
// entry point) without a current context.
TGLExtensions ReadGLExtensions();

// True when `name` is a whole word of the extension string.
bool ExtensionReported(const char* extensionString, const char* name);

} // namespace scene

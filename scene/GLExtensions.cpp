// Reads the extension string and looks up the optional entry points.
#include "scene/GLExtensions.h"

#include <cstdio>
#include <cstring>

#include "platform/GLLoader.h"

namespace scene {

namespace {

// The pointer type is deduced from the member passed in, so one helper casts the untyped address
// to each entry point's own signature. The address is stored unchecked.
template <typename F>
void Load(F& fn, const char* name)
{
    fn = reinterpret_cast<F>(platform::GetGLProcAddress(name));
}

} // namespace

// Fills a fresh record in two steps: the strings and version decide which features are claimed,
// then the entry points are looked up for those.
TGLExtensions ReadGLExtensions()
{
    TGLExtensions e;
    const char* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (!ext || !version)
        return e; // no current context: nothing optional is used
    int major = 0, minor = 0;
    // Only the leading numbers are read, so "2.1.0 Name" gives 2 and 1. Text that does not start
    // with a number leaves both at 0, and then only the extension string counts.
    std::sscanf(version, "%d.%d", &major, &minor);
    const bool gl15 = major > 1 || (major == 1 && minor >= 5);

    e.NV_occlusion_query = ExtensionReported(ext, "GL_NV_occlusion_query");
    e.ARB_occlusion_query = ExtensionReported(ext, "GL_ARB_occlusion_query") || gl15;
    e.EXT_compiled_vertex_array = ExtensionReported(ext, "GL_EXT_compiled_vertex_array");
    e.EXT_draw_range_elements = ExtensionReported(ext, "GL_EXT_draw_range_elements");
    e.ARB_multitexture = ExtensionReported(ext, "GL_ARB_multitexture");
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &e.MaxTextureSize);
    e.EXT_texture_filter_anisotropic = ExtensionReported(ext, "GL_EXT_texture_filter_anisotropic") ||
                                       ExtensionReported(ext, "GL_ARB_texture_filter_anisotropic");
    // GL accepts this limit only where the extension exists; elsewhere the query would raise a GL
    // error, and MaxAnisotropy stays 1.
    if (e.EXT_texture_filter_anisotropic)
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &e.MaxAnisotropy);

    if (e.NV_occlusion_query) {
        Load(e.GenOcclusionQueriesNV, "glGenOcclusionQueriesNV");
        Load(e.DeleteOcclusionQueriesNV, "glDeleteOcclusionQueriesNV");
        Load(e.BeginOcclusionQueryNV, "glBeginOcclusionQueryNV");
        Load(e.EndOcclusionQueryNV, "glEndOcclusionQueryNV");
        Load(e.GetOcclusionQueryuivNV, "glGetOcclusionQueryuivNV");
    }
    if (e.ARB_occlusion_query) {
        // Core and ARB functions share a signature, so either name can fill the same member:
        // version 1.5 takes the plain name, 1.4 with the extension the ARB one.
        Load(e.GenQueries, gl15 ? "glGenQueries" : "glGenQueriesARB");
        Load(e.DeleteQueries, gl15 ? "glDeleteQueries" : "glDeleteQueriesARB");
        Load(e.BeginQuery, gl15 ? "glBeginQuery" : "glBeginQueryARB");
        Load(e.EndQuery, gl15 ? "glEndQuery" : "glEndQueryARB");
        Load(e.GetQueryObjectuiv, gl15 ? "glGetQueryObjectuiv" : "glGetQueryObjectuivARB");
        // The claim is withdrawn unless all five functions were found, so a set flag means that
        // each of these pointers can be called.
        e.ARB_occlusion_query = e.GenQueries && e.BeginQuery && e.EndQuery && e.GetQueryObjectuiv && e.DeleteQueries;
    }
    if (e.EXT_compiled_vertex_array) {
        Load(e.LockArraysEXT, "glLockArraysEXT");
        Load(e.UnlockArraysEXT, "glUnlockArraysEXT");
        e.EXT_compiled_vertex_array = e.LockArraysEXT && e.UnlockArraysEXT;
    }
    if (e.EXT_draw_range_elements) {
        Load(e.DrawRangeElementsEXT, "glDrawRangeElementsEXT");
        if (!e.DrawRangeElementsEXT)
            Load(e.DrawRangeElementsEXT, "glDrawRangeElements");
        e.EXT_draw_range_elements = e.DrawRangeElementsEXT != nullptr;
    }
    if (gl15 || ExtensionReported(ext, "GL_ARB_vertex_buffer_object")) {
        Load(e.GenBuffers, gl15 ? "glGenBuffers" : "glGenBuffersARB");
        Load(e.DeleteBuffers, gl15 ? "glDeleteBuffers" : "glDeleteBuffersARB");
        Load(e.BindBuffer, gl15 ? "glBindBuffer" : "glBindBufferARB");
        Load(e.BufferData, gl15 ? "glBufferData" : "glBufferDataARB");
        // Set only here, after the lookups, so it stays false when any of the four is missing.
        e.VertexBufferObjects = e.GenBuffers && e.DeleteBuffers && e.BindBuffer && e.BufferData;
    }
    const bool gl14 = major > 1 || (major == 1 && minor >= 4);
    if (gl14 || ExtensionReported(ext, "GL_EXT_multi_draw_arrays")) {
        Load(e.MultiDrawArraysEXT, gl14 ? "glMultiDrawArrays" : "glMultiDrawArraysEXT");
        e.MultiDrawArrays = e.MultiDrawArraysEXT != nullptr;
    }
    if (e.ARB_multitexture) {
        Load(e.ActiveTexture, "glActiveTextureARB");
        Load(e.ClientActiveTexture, "glClientActiveTextureARB");
        Load(e.MultiTexCoord2f, "glMultiTexCoord2fARB");
        e.ARB_multitexture = e.ActiveTexture && e.ClientActiveTexture && e.MultiTexCoord2f;
        // Asked only once the functions are known to be present; otherwise the count stays at 1,
        // the single unit of plain OpenGL.
        if (e.ARB_multitexture)
            glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &e.MaxTextureUnits);
    }
    return e;
}

bool ExtensionReported(const char* extensionString, const char* name)
{
    if (!extensionString || !name || !*name)
        return false;
    const size_t len = std::strlen(name);
    // Stepping over the whole name misses nothing: a name has no spaces, so no whole word can
    // begin inside the hit just rejected.
    for (const char* p = extensionString; (p = std::strstr(p, name)) != nullptr; p += len) {
        const bool startOk = p == extensionString || p[-1] == ' ';
        // A longer name sharing the prefix fails here: "GL_EXT_texture" is found in
        // "GL_EXT_texture3D", but the next character is '3'. The last word ends at the terminator.
        const bool endOk = p[len] == ' ' || p[len] == '\0';
        if (startOk && endOk)
            return true;
    }
    return false;
}

} // namespace scene

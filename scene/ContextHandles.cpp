// Display-list and visibility-query handles.
#include "scene/ContextHandles.h"

#include <GL/gl.h>

#include <type_traits>

#include "scene/GLContextState.h"

namespace scene {

// The address of handle_ goes to GL calls that write a GLuint through it, so the two types must be
// the same.
static_assert(std::is_same_v<GLuint, unsigned int>, "handles are held as unsigned int");

// Makes the list name once and returns the same one afterwards. glGenLists gives 0 on failure, so
// the next call tries again.
unsigned int TGLListHandle::AllocateHandle()
{
    if (handle_ == 0)
        handle_ = glGenLists(1);
    return handle_;
}

void TGLListHandle::DestroyHandle()
{
    // glGetString returns null when no context is current; the GL delete is then skipped, but the
    // handle is still forgotten.
    if (handle_ != 0 && glGetString(GL_VERSION) != nullptr)
        glDeleteLists(handle_, 1);
    handle_ = 0;
}

unsigned int TGLOcclusionQueryHandle::AllocateHandle()
{
    if (handle_ != 0)
        return handle_;
    const TGLExtensions& e = CurrentGLContext().Extensions();
    // Every method tests NV before ARB, so a name is used with the extension that generated it.
    // With neither, the handle stays 0.
    if (e.NV_occlusion_query)
        e.GenOcclusionQueriesNV(1, &handle_);
    else if (e.ARB_occlusion_query)
        e.GenQueries(1, &handle_);
    issued_ = false;
    return handle_;
}

void TGLOcclusionQueryHandle::DestroyHandle()
{
    if (handle_ != 0 && glGetString(GL_VERSION) != nullptr) {
        const TGLExtensions& e = CurrentGLContext().Extensions();
        if (e.NV_occlusion_query)
            e.DeleteOcclusionQueriesNV(1, &handle_);
        else if (e.ARB_occlusion_query)
            e.DeleteQueries(1, &handle_);
    }
    handle_ = 0;
    issued_ = false;
}

// Does not allocate: AllocateHandle must have run before.
void TGLOcclusionQueryHandle::BeginQuery()
{
    const TGLExtensions& e = CurrentGLContext().Extensions();
    if (e.NV_occlusion_query)
        e.BeginOcclusionQueryNV(handle_);
    else if (e.ARB_occlusion_query)
        e.BeginQuery(GL_SAMPLES_PASSED_ARB, handle_);
}

void TGLOcclusionQueryHandle::EndQuery()
{
    const TGLExtensions& e = CurrentGLContext().Extensions();
    if (e.NV_occlusion_query)
        e.EndOcclusionQueryNV();
    else if (e.ARB_occlusion_query)
        e.EndQuery(GL_SAMPLES_PASSED_ARB);
    issued_ = true;
}

unsigned int TGLOcclusionQueryHandle::PixelCount()
{
    // Until a query has ended there is no result to ask GL for.
    if (!issued_ || handle_ == 0)
        return 0;
    GLuint count = 0;
    const TGLExtensions& e = CurrentGLContext().Extensions();
    // Reading the result waits until the GPU has finished the query.
    if (e.NV_occlusion_query)
        e.GetOcclusionQueryuivNV(handle_, GL_PIXEL_COUNT_NV, &count);
    else if (e.ARB_occlusion_query)
        e.GetQueryObjectuiv(handle_, GL_QUERY_RESULT_ARB, &count);
    return count;
}

} // namespace scene

// Owners of OpenGL objects that are made lazily at the first draw that needs
// them and deleted with their owner: display lists and visibility queries.
// They must be destroyed while their context is current (or after it has
// gone, when DestroyHandle is skipped by the owner's context check).
// Handles are GLuint values, written here as unsigned int so that the
// objects holding them (the ROAM patches, which the selection also reads)
// need no GL header.
#pragma once



namespace scene {

// One display list.
class TGLListHandle {
public:
    TGLListHandle() = default;
    ~TGLListHandle() { DestroyHandle(); }
    TGLListHandle(const TGLListHandle&) = delete;
    TGLListHandle& operator=(const TGLListHandle&) = delete;

    unsigned int Handle() const { return handle_; }
    unsigned int AllocateHandle();
    void DestroyHandle();

private:
    unsigned int handle_ = 0;
};

// One hardware visibility query counting the samples that pass the depth
// test: GL_NV_occlusion_query where reported, else the ARB / OpenGL 1.5
// query, which counts the same thing.
class TGLOcclusionQueryHandle {
public:
    TGLOcclusionQueryHandle() = default;
    ~TGLOcclusionQueryHandle() { DestroyHandle(); }
    TGLOcclusionQueryHandle(const TGLOcclusionQueryHandle&) = delete;
    TGLOcclusionQueryHandle& operator=(const TGLOcclusionQueryHandle&) = delete;

    unsigned int Handle() const { return handle_; }
    unsigned int AllocateHandle();
    void DestroyHandle();
    void BeginQuery();
    void EndQuery();
    // Samples counted by the last completed query (waits for the result);
    // 0 when no query was ever issued.
    unsigned int PixelCount();

private:
    unsigned int handle_ = 0;
    bool issued_ = false;
};

} // namespace scene

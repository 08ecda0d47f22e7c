// Scene-tree nodes: transformation, orthonormal Direction / Up, children and
// the default render operation.
#include "scene/BaseSceneObject.h"

#include <GL/gl.h>

namespace scene {

namespace {

// Keeps each node's axes orthonormal, builds its matrices, and walks the tree to draw, progress
// and release it. A changed coordinate arrives in CoordinatesChanged, which re-derives Direction
// and Up where needed and then raises the change count up to the root. Matrices are computed on
// demand from the stored coordinates and the chain of parents, with nothing cached. Drawing uses
// the same local matrix, nested through the GL matrix stack.
TVector4f SideVector(const TVector4f& direction, const TVector4f& up)
{
    TVector4f side = CrossProduct(direction, up);
    // Direction and Up are nearly parallel, so their cross product gives no usable side. For both
    // at (0, 1, 0) the Z axis steps in and the side is (-1, 0, 0); the X axis is for an Up that
    // itself lies along Z.
    if (VectorLength(side) < 1e-5f) {
        side = CrossProduct(VectorMake(0, 0, 1), up);
        if (VectorLength(side) < 1e-5f)
            side = CrossProduct(VectorMake(1, 0, 0), up);
    }
    // Not of unit length; the callers normalise what they derive from it.
    return side;
}

bool IsZero(const TVector4f& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

} // namespace

// Direction wins: it keeps its heading, and Up is turned to be perpendicular to it.
void OrthonormaliseFromDirection(TVector4f& direction, TVector4f& up)
{
    if (IsZero(direction))
        direction = VectorMake(0, 0, 1);
    direction = VectorNormalize(direction);
    // w = 0 marks a vector, so a parent's translation has no effect on it.
    direction.w = 0.0f;
    const TVector4f side = SideVector(direction, up);
    up = VectorNormalize(CrossProduct(side, direction));
}

// The mirror case: Up keeps its heading and Direction gives way.
void OrthonormaliseFromUp(TVector4f& direction, TVector4f& up)
{
    if (IsZero(up))
        up = VectorMake(0, 1, 0);
    up = VectorNormalize(up);
    up.w = 0.0f;
    const TVector4f side = SideVector(direction, up);
    direction = VectorNormalize(CrossProduct(up, side));
}

TGLBaseSceneObject::TGLBaseSceneObject()
    : position_(this, TCoordinatesStyle::csPoint, {0, 0, 0, 1}),
      direction_(this, TCoordinatesStyle::csVector, {0, 0, 1, 0}),
      up_(this, TCoordinatesStyle::csVector, {0, 1, 0, 0}),
      scale_(this, TCoordinatesStyle::csVector, {1, 1, 1, 0})
{
}

TGLBaseSceneObject::~TGLBaseSceneObject()
{
    // Children go first, newest first, while this object is still whole.
    while (!children_.empty())
        children_.pop_back();
}

void TGLBaseSceneObject::SetVisible(bool visible)
{
    // Setting the same value again leaves the change count alone and so causes no repaint.
    if (visible_ == visible)
        return;
    visible_ = visible;
    NotifyChange();
}

void TGLBaseSceneObject::Adopt(std::unique_ptr<TGLBaseSceneObject> child)
{
    // Set before the move, after which child is empty.
    child->parent_ = this;
    children_.push_back(std::move(child));
    StructureChanged();
}

void TGLBaseSceneObject::CoordinatesChanged(TGLCoordinates& changed)
{
    // The address tells which coordinate changed. Both axes are written back because the assigned
    // one may have been normalised too; Position and Scale need no re-derivation.
    if (&changed == &direction_) {
        TVector4f d = direction_.AsVector(), u = up_.AsVector();
        OrthonormaliseFromDirection(d, u);
        direction_.SetDirect(d);
        up_.SetDirect(u);
    } else if (&changed == &up_) {
        TVector4f d = direction_.AsVector(), u = up_.AsVector();
        OrthonormaliseFromUp(d, u);
        direction_.SetDirect(d);
        up_.SetDirect(u);
    }
    NotifyChange();
}

void TGLBaseSceneObject::NotifyChange()
{
    // Climbs to the root, so the root's count moves for a change anywhere below it, while siblings
    // and children keep theirs.
    for (TGLBaseSceneObject* o = this; o; o = o->parent_)
        ++o->changeCount_;
}

TMatrix4f TGLBaseSceneObject::LocalMatrix() const
{
    const TVector4f& d = direction_.AsVector();
    const TVector4f& u = up_.AsVector();
    const TVector4f& s = scale_.AsVector();
    TMatrix4f m;
    // With the default axes, (0, 1, 0) × (0, 0, 1) = (1, 0, 0), so an untouched object gets the
    // identity matrix.
    m.row[0] = CrossProduct(u, d) * s.x;
    m.row[1] = u * s.y;
    m.row[2] = d * s.z;
    m.row[0].w = m.row[1].w = m.row[2].w = 0.0f;
    m.row[3] = position_.AsVector();
    m.row[3].w = 1.0f;
    return m;
}

TMatrix4f TGLBaseSceneObject::AbsoluteMatrix() const
{
    const TMatrix4f local = LocalMatrix();
    // Recurses to the root on every call, so the cost grows with depth; callers with many points
    // should fetch the matrix once.
    return parent_ ? MatrixMultiply(local, parent_->AbsoluteMatrix()) : local;
}

TMatrix4f TGLBaseSceneObject::InvAbsoluteMatrix() const
{
    // An inverse exists only while no Scale component from here up to the root is 0.
    return MatrixInvert(AbsoluteMatrix());
}

TVector4f TGLBaseSceneObject::AbsolutePosition() const
{
    // The parent's matrix is enough, since an object's own rotation and scale don't move its
    // origin.
    return parent_ ? VectorTransform(position_.AsVector(), parent_->AbsoluteMatrix()) : position_.AsVector();
}

TVector4f TGLBaseSceneObject::AbsoluteDirection() const
{
    if (!parent_)
        return direction_.AsVector();
    // Normalised again because a parent's scale stretches the vector: a scale of 2 turns (0, 0, 1)
    // into (0, 0, 2).
    TVector4f d = VectorNormalize(VectorTransform(direction_.AsVector(), parent_->AbsoluteMatrix()));
    d.w = 0.0f;
    return d;
}

TVector4f TGLBaseSceneObject::AbsoluteUp() const
{
    if (!parent_)
        return up_.AsVector();
    // Transformed separately from the direction, so uneven scaling in a parent can leave the two
    // no longer perpendicular.
    TVector4f u = VectorNormalize(VectorTransform(up_.AsVector(), parent_->AbsoluteMatrix()));
    u.w = 0.0f;
    return u;
}

TAffineVector TGLBaseSceneObject::AbsoluteToLocal(const TAffineVector& worldPoint) const
{
    return PointTransform(worldPoint, InvAbsoluteMatrix());
}

TAffineVector TGLBaseSceneObject::LocalToAbsolute(const TAffineVector& localPoint) const
{
    return PointTransform(localPoint, AbsoluteMatrix());
}

void TGLBaseSceneObject::ApplyTransformation()
{
    const TMatrix4f m = LocalMatrix();
    // Rows for row vectors lie in memory just as OpenGL's columns for column vectors do, so no
    // transpose is needed.
    glMultMatrixf(&m.row[0].x);
}

void TGLBaseSceneObject::Render(TRenderContextInfo& rci)
{
    // Returning here hides the whole subtree, as children are drawn from this method.
    if (!visible_)
        return;
    glPushMatrix();
    ApplyTransformation();
    BuildList(rci);
    RenderChildren(rci);
    // Popped after the children, which are placed relative to this object's matrix.
    glPopMatrix();
}

void TGLBaseSceneObject::RenderChildren(TRenderContextInfo& rci)
{
    // The two passes order direct children only: a blended grandchild below an opaque child is
    // still drawn in this first pass.
    for (const auto& child : children_)
        if (!child->IsBlended())
            child->Render(rci);
    for (const auto& child : children_)
        if (child->IsBlended())
            child->Render(rci);
}

void TGLBaseSceneObject::DoProgress(double deltaTime, double newTime)
{
    if (OnProgress)
        OnProgress(deltaTime, newTime);
    // A handler run from this loop must not add children to this object, as the vector could
    // reallocate during the iteration. This object's own handler has already run by then and may
    // do so.
    for (const auto& child : children_)
        child->DoProgress(deltaTime, newTime);
}

void TGLBaseSceneObject::DestroyHandlesRecursive()
{
    DestroyHandles();
    // Visits hidden children as well, since they may hold GL objects from when they were shown.
    for (const auto& child : children_)
        child->DestroyHandlesRecursive();
}

} // namespace scene

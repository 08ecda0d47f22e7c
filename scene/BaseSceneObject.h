// TGLBaseSceneObject: a node of the scene tree with Position, Direction, Up
// and Scale, a Visible switch and owned children.
//
// Transformation (row vectors): the local matrix has the rows
//   (Up × Direction)·Scale.x, Up·Scale.y, Direction·Scale.z, Position
// and the absolute matrix is local × parent's absolute. Assigning Direction
// or Up keeps the pair orthonormal:
// - Direction := v: a zero v becomes (0, 0, 1); normalise; side :=
//   Direction × Up, falling back to (0, 0, 1) × Up, then (1, 0, 0) × Up when
//   shorter than 1e-5; Up := normalise(side × Direction).
// - Up := v: a zero v becomes (0, 1, 0); normalise; side as above;
//   Direction := normalise(Up × side).
// A parent owns its children; objects are not copyable.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/Component.h"
#include "scene/Coordinates.h"
#include "scene/RenderContextInfo.h"

namespace scene {

class TGLBaseSceneObject : public platform::TComponent, public ICoordinatesOwner {
public:
    TGLBaseSceneObject();
    ~TGLBaseSceneObject() override;

    TGLCoordinates& Position() { return position_; }
    TGLCoordinates& Direction() { return direction_; }
    TGLCoordinates& Up() { return up_; }
    TGLCoordinates& Scale() { return scale_; }
    const TGLCoordinates& Position() const { return position_; }
    const TGLCoordinates& Direction() const { return direction_; }
    const TGLCoordinates& Up() const { return up_; }
    const TGLCoordinates& Scale() const { return scale_; }

    bool Visible() const { return visible_; }
    void SetVisible(bool visible);

    // Children, drawn in this order (blended objects after the others).
    TGLBaseSceneObject* Parent() const { return parent_; }
    int Count() const { return static_cast<int>(children_.size()); }
    TGLBaseSceneObject* Children(int i) const { return children_[i].get(); }
    template <typename T, typename... Args>
    T* AddNewChild(Args&&... args)
    {
        auto child = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = child.get();
        Adopt(std::move(child));
        return raw;
    }

    TMatrix4f LocalMatrix() const;
    TMatrix4f AbsoluteMatrix() const;
    TMatrix4f InvAbsoluteMatrix() const;
    TVector4f AbsolutePosition() const;
    TVector4f AbsoluteDirection() const; // unit length
    TVector4f AbsoluteUp() const;        // unit length
    TAffineVector AbsoluteToLocal(const TAffineVector& worldPoint) const;
    TAffineVector LocalToAbsolute(const TAffineVector& localPoint) const;

    // Counts changes of the object's transformation, look or structure; a
    // view repaints when the scene's count moved.
    unsigned ChangeCount() const { return changeCount_; }
    void NotifyChange();
    void StructureChanged() { NotifyChange(); }

    // The render operation: transformation, material, geometry, children.
    virtual void Render(TRenderContextInfo& rci);
    // Draws the object's own geometry (in its local frame).
    virtual void BuildList(TRenderContextInfo& rci) {}
    // Whether the object's material blends (drawn after the opaque ones).
    virtual bool IsBlended() const { return false; }
    // Releases the object's GL objects; they are made again when next drawn.
    virtual void DestroyHandles() {}
    void DestroyHandlesRecursive();

    // Draws the children in stored order, blended ones last.
    void RenderChildren(TRenderContextInfo& rci);

    // The object's part of a frame clock tick: deltaTime is the seconds since
    // the previous tick, newTime the seconds since the clock was armed.
    using TProgressEvent = std::function<void(double deltaTime, double newTime)>;
    TProgressEvent OnProgress;
    // OnProgress when assigned, then every child's DoProgress in stored order.
    virtual void DoProgress(double deltaTime, double newTime);

    void CoordinatesChanged(TGLCoordinates& changed) override;

protected:
    virtual void ApplyTransformation();

private:
    void Adopt(std::unique_ptr<TGLBaseSceneObject> child);

    TGLCoordinates position_;
    TGLCoordinates direction_;
    TGLCoordinates up_;
    TGLCoordinates scale_;
    bool visible_ = true;
    unsigned changeCount_ = 0;
    TGLBaseSceneObject* parent_ = nullptr; // not owned
    std::vector<std::unique_ptr<TGLBaseSceneObject>> children_;
};

// Re-derivation used on assignment (exposed for tests): returns the new pair.
void OrthonormaliseFromDirection(TVector4f& direction, TVector4f& up);
void OrthonormaliseFromUp(TVector4f& direction, TVector4f& up);

} // namespace scene

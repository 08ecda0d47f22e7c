// TGLCoordinates: a four-component vector setting of a scene object or
// component (Position, Direction, Up, Scale, a navigator's VirtualUp).
// Assigning it forces w by its style (1 for points, 0 for directions, kept
// for free vectors) and tells the owner, which may re-derive other vectors
// (the object's Direction / Up pair stays orthonormal that way).
#pragma once

#include "scene/VectorGeometry.h"

namespace scene {

class TGLCoordinates;

// Told after one of its coordinates was assigned.
class ICoordinatesOwner {
public:
    virtual void CoordinatesChanged(TGLCoordinates& changed) = 0;

protected:
    ~ICoordinatesOwner() = default;
};

enum class TCoordinatesStyle { csPoint, csVector, csUnknown };

class TGLCoordinates {
public:
    TGLCoordinates(ICoordinatesOwner* owner, TCoordinatesStyle style, const TVector4f& initial)
        : owner_(owner), style_(style), v_(initial) {}
    TGLCoordinates(const TGLCoordinates&) = delete;
    TGLCoordinates& operator=(const TGLCoordinates&) = delete;

    const TVector4f& AsVector() const { return v_; }
    TAffineVector AsAffineVector() const { return {v_.x, v_.y, v_.z}; }
    float X() const { return v_.x; }
    float Y() const { return v_.y; }
    float Z() const { return v_.z; }
    float W() const { return v_.w; }

    // Assigns the whole vector (w forced by the style), then tells the owner.
    void SetAsVector(const TVector4f& v)
    {
        v_ = v;
        ForceW();
        if (owner_)
            owner_->CoordinatesChanged(*this);
    }
    void SetPoint(float x, float y, float z) { SetAsVector({x, y, z, 1.0f}); }
    void SetVector(float x, float y, float z, float w = 0.0f) { SetAsVector({x, y, z, w}); }
    void SetX(float x) { SetAsVector({x, v_.y, v_.z, v_.w}); }
    void SetY(float y) { SetAsVector({v_.x, y, v_.z, v_.w}); }
    void SetZ(float z) { SetAsVector({v_.x, v_.y, z, v_.w}); }
    // Copies all four components of another coordinates object (w forced).
    void Assign(const TGLCoordinates& other) { SetAsVector(other.v_); }

    // Stores without telling the owner: for the owner's own re-derivation.
    void SetDirect(const TVector4f& v)
    {
        v_ = v;
        ForceW();
    }

private:
    void ForceW()
    {
        if (style_ == TCoordinatesStyle::csPoint)
            v_.w = 1.0f;
        else if (style_ == TCoordinatesStyle::csVector)
            v_.w = 0.0f;
    }

    ICoordinatesOwner* owner_; // not owned
    TCoordinatesStyle style_;
    TVector4f v_;
};

} // namespace scene

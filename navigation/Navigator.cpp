// The navigator's steps: virtual-up turns, tracked pitch with its lock and
// wrap, horizontal advance and climb.
#include "navigation/Navigator.h"

#include <cmath>
#include <limits>

namespace navigation {

using scene::TVector4f;

namespace {

// Degrees to radians with pi/180 held as a float; the product is kept in
// double so the sine and cosine see it unrounded.
double ToRadians(float degrees)
{
    return static_cast<double>(degrees) * static_cast<double>(scene::cDegToRad);
}

// A length that 1 / length turns into a finite scale.
bool IsUsableLength(float length)
{
    return length >= std::numeric_limits<float>::min() && std::isfinite(length);
}

} // namespace

TGLNavigator::TGLNavigator()
    : virtualUp_(nullptr, scene::TCoordinatesStyle::csUnknown, {0, 0, 0, 0})
{
}

TGLNavigator::~TGLNavigator() = default;

void TGLNavigator::SetMovingObject(scene::TGLBaseSceneObject* object)
{
    if (object == movingObject_)
        return;
    if (movingObject_)
        movingObject_->RemoveFreeNotification(this);
    movingObject_ = object;
    if (movingObject_)
        movingObject_->FreeNotification(this);
}

void TGLNavigator::Notification(platform::TComponent* component, platform::TOperation operation)
{
    if (operation == platform::TOperation::opRemove && component != nullptr && component == movingObject_)
        SetMovingObject(nullptr);
    platform::TComponent::Notification(component, operation);
}

bool TGLNavigator::ComputeSideVector(TVector4f& side) const
{
    const TVector4f& direction = movingObject_->Direction().AsVector();
    if (!useVirtualUp_) {
        side = scene::CrossProduct(direction, movingObject_->Up().AsVector());
        return true;
    }
    side = scene::CrossProduct(direction, virtualUp_.AsVector());
    const float length = scene::VectorLength(side);
    if (!IsUsableLength(length))
        return false;
    side = side * (1.0f / length);
    return true;
}

void TGLNavigator::SteerHorizontally(float angle)
{
    if (!movingObject_)
        return;
    if (invertHorizontalSteeringWhenUpsideDown_ && (accumulatedPitch_ < -90.0f || accumulatedPitch_ > 90.0f))
        angle = -angle;
    const double a = ToRadians(angle);

    if (useVirtualUp_) {
        const TVector4f& vu = virtualUp_.AsVector();
        const scene::TAffineVector axis = scene::AffineMake(vu.x, vu.y, vu.z);
        const float length = scene::VectorLength(axis);
        if (!IsUsableLength(length))
            return;
        // Clockwise seen from the axis tip: the right-hand rotation by -a.
        const scene::TMatrix4f rot = scene::CreateRotationMatrix(axis * (1.0f / length), static_cast<float>(-a));
        // Up first; Direction is read back after the object re-derived it
        // from the turned Up, so a pitched object loses a little pitch.
        movingObject_->Up().SetAsVector(scene::VectorTransform(movingObject_->Up().AsVector(), rot));
        movingObject_->Direction().SetAsVector(scene::VectorTransform(movingObject_->Direction().AsVector(), rot));
        return;
    }

    TVector4f side;
    if (!ComputeSideVector(side))
        return;
    const float s = static_cast<float>(std::sin(a));
    const float c = static_cast<float>(std::cos(a));
    movingObject_->Direction().SetAsVector(c * movingObject_->Direction().AsVector() + s * side);
}

void TGLNavigator::SteerVertically(float angle)
{
    if (!movingObject_)
        return;
    float expected = accumulatedPitch_ + angle;
    if (angleLock_) {
        if (expected > maxAngle_) {
            if (accumulatedPitch_ == maxAngle_)
                return;
            angle = maxAngle_ - accumulatedPitch_;
            expected = maxAngle_;
        } else if (expected < minAngle_) {
            if (accumulatedPitch_ == minAngle_)
                return;
            angle = minAngle_ - accumulatedPitch_;
            expected = minAngle_;
        }
    }

    accumulatedPitch_ = expected;
    if (accumulatedPitch_ < -180.0f || accumulatedPitch_ > 180.0f) {
        const float t = (accumulatedPitch_ + 180.0f) / 360.0f;
        double k = std::trunc(static_cast<double>(t));
        if (t < 0.0f)
            k -= 1.0;
        accumulatedPitch_ = static_cast<float>((static_cast<double>(t) - k) * 360.0 - 180.0);
    }

    const double a = ToRadians(angle);
    const float s = static_cast<float>(std::sin(a));
    const float c = static_cast<float>(std::cos(a));
    const TVector4f d = movingObject_->Direction().AsVector();
    const TVector4f u = movingObject_->Up().AsVector();
    const TVector4f newDirection = c * d + s * u;
    const TVector4f newUp = (-s) * d + c * u;
    // Up first, then Direction: the object's re-derivation then leaves
    // exactly the pair turned about the side axis.
    movingObject_->Up().SetAsVector(newUp);
    movingObject_->Direction().SetAsVector(newDirection);
}

void TGLNavigator::Advance(float distance)
{
    if (!movingObject_)
        return;
    const TVector4f& position = movingObject_->Position().AsVector();
    if (useVirtualUp_ && !moveUpWhenMovingForward_) {
        TVector4f side;
        if (!ComputeSideVector(side))
            return;
        const TVector4f heading = scene::CrossProduct(virtualUp_.AsVector(), side);
        movingObject_->Position().SetAsVector(position + distance * heading);
        return;
    }
    movingObject_->Position().SetAsVector(position + distance * movingObject_->Direction().AsVector());
}

void TGLNavigator::Climb(float distance)
{
    if (!movingObject_)
        return;
    const TVector4f& up = useVirtualUp_ ? virtualUp_.AsVector() : movingObject_->Up().AsVector();
    movingObject_->Position().SetAsVector(movingObject_->Position().AsVector() + distance * up);
}

} // namespace navigation

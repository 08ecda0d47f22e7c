// TGLNavigator: moves and turns one scene object (the MovingObject) in
// steps: turn left or right, pitch up or down, move forward, move along the
// up direction.
//
// With UseVirtualUp, horizontal turns happen about the fixed world direction
// VirtualUp rather than the object's own (possibly tilted) up, and forward
// motion keeps to the plane normal to VirtualUp, so turning does not bank
// the object and looking down does not make it dive.
//
// Units: angles in degrees (converted with the float pi/180 0.017453292),
// distances in the moved object's parent frame (world units for the camera).
// The navigator does not own the moved object; it asks to be told when the
// object is destroyed and then forgets it.
//
// Without a MovingObject, and when the horizontal side vector has no length
// (Direction parallel to VirtualUp, or VirtualUp zero), an operation leaves
// the object and the navigator unchanged.
#pragma once

#include "platform/Component.h"
#include "scene/BaseSceneObject.h"
#include "scene/Coordinates.h"

namespace navigation {

class TGLNavigator : public platform::TComponent {
public:
    TGLNavigator();
    ~TGLNavigator() override;

    // Turns about the up axis; a positive angle turns toward the object's
    // right (degrees).
    void SteerHorizontally(float angle);
    // Pitches about the object's side axis; a positive angle raises the nose
    // toward Up (degrees).
    void SteerVertically(float angle);
    // Moves forward by `distance`; negative moves back.
    void Advance(float distance);
    // Moves along the up direction by `distance`; negative moves down.
    void Climb(float distance);

    // The object moved and turned (not owned; none clears it).
    scene::TGLBaseSceneObject* MovingObject() const { return movingObject_; }
    void SetMovingObject(scene::TGLBaseSceneObject* object);

    bool UseVirtualUp() const { return useVirtualUp_; }
    void SetUseVirtualUp(bool value) { useVirtualUp_ = value; }
    // The fixed world up direction (x, y, z used; need not be unit length).
    scene::TGLCoordinates& VirtualUp() { return virtualUp_; }
    const scene::TGLCoordinates& VirtualUp() const { return virtualUp_; }
    void SetVirtualUp(const scene::TGLCoordinates& value) { virtualUp_.Assign(value); }
    bool MoveUpWhenMovingForward() const { return moveUpWhenMovingForward_; }
    void SetMoveUpWhenMovingForward(bool value) { moveUpWhenMovingForward_ = value; }
    bool InvertHorizontalSteeringWhenUpsideDown() const { return invertHorizontalSteeringWhenUpsideDown_; }
    void SetInvertHorizontalSteeringWhenUpsideDown(bool value) { invertHorizontalSteeringWhenUpsideDown_ = value; }
    bool AngleLock() const { return angleLock_; }
    void SetAngleLock(bool value) { angleLock_ = value; }
    float MaxAngle() const { return maxAngle_; }   // degrees
    void SetMaxAngle(float value) { maxAngle_ = value; }
    float MinAngle() const { return minAngle_; }   // degrees
    void SetMinAngle(float value) { minAngle_ = value; }
    // Stored with the other settings; no operation consults it.
    bool AutoUpdateObject() const { return autoUpdateObject_; }
    void SetAutoUpdateObject(bool value) { autoUpdateObject_ = value; }

    // Sum of the vertical steering angles applied so far, wrapped into
    // [-180, 180] degrees. Starts at 0 whatever the object's orientation.
    float AccumulatedPitch() const { return accumulatedPitch_; }

protected:
    void Notification(platform::TComponent* component, platform::TOperation operation) override;

private:
    // The object's right: Direction × VirtualUp scaled to unit length with
    // UseVirtualUp, else Direction × Up as it is. False when the unit vector
    // cannot be formed.
    bool ComputeSideVector(scene::TVector4f& side) const;

    scene::TGLBaseSceneObject* movingObject_ = nullptr; // not owned
    bool useVirtualUp_ = false;
    scene::TGLCoordinates virtualUp_;
    bool moveUpWhenMovingForward_ = false;
    bool invertHorizontalSteeringWhenUpsideDown_ = false;
    bool angleLock_ = false;
    float maxAngle_ = 0.0f; // degrees
    float minAngle_ = 0.0f; // degrees
    bool autoUpdateObject_ = false;
    float accumulatedPitch_ = 0.0f; // degrees
};

} // namespace navigation

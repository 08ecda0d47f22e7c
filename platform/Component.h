// The component base: named, non-copyable objects that can ask to be told
// when another component is destroyed ("free notification"). Ownership is
// not part of it: whoever creates a component holds it in a unique_ptr (the
// main form holds all of them).
//
// A free-notification link is symmetric: when either side is destroyed the
// other receives Notification(destroyed, TOperation::opRemove), so neither is
// left holding a dangling pointer.
#pragma once

#include <string>
#include <vector>

namespace platform {

enum class TOperation { opInsert, opRemove };

class TComponent {
public:
    TComponent() = default;
    virtual ~TComponent();
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    const std::string& Name() const { return name_; }
    void SetName(const std::string& name) { name_ = name; }

    // `component` will receive Notification(this, opRemove) when this is
    // destroyed, and this will receive it when `component` is destroyed.
    void FreeNotification(TComponent* component);
    // Withdraws a FreeNotification request (both directions).
    void RemoveFreeNotification(TComponent* component);

    // True while the component is being edited in a designer; the program
    // has none, so this is always false.
    bool IsDesigning() const { return false; }

protected:
    // Called when a component linked by FreeNotification is being destroyed.
    virtual void Notification(TComponent* component, TOperation operation) {}

    // Sends Notification(this, opRemove) to every linked component and drops
    // the links. The destructor does it as well; a component whose own
    // teardown must come after its partners have let go of it calls it
    // first thing in its destructor.
    void SendRemoveNotifications();

private:
    void Unlink(TComponent* component);

    std::string name_;
    std::vector<TComponent*> freeNotifies_; // not owned
};

} // namespace platform

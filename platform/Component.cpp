// Free-notification links between components.
#include "platform/Component.h"

#include <algorithm>

namespace platform {

// Derived parts are already gone here, so partners notified from this point may use the pointer
// only as a TComponent.
TComponent::~TComponent()
{
    SendRemoveNotifications();
}

void TComponent::SendRemoveNotifications()
{
    // Each linked component forgets this one, then hears of its removal.
    while (!freeNotifies_.empty()) {
        TComponent* other = freeNotifies_.back();
        // Unlinked on both sides before the call, so the loop advances and a callback may change
        // the list.
        freeNotifies_.pop_back();
        other->Unlink(this);
        other->Notification(this, TOperation::opRemove);
    }
}

void TComponent::FreeNotification(TComponent* component)
{
    if (!component || component == this)
        return;
    // Each side is checked separately, so repeated requests leave one entry per side and one
    // notification.
    if (std::find(freeNotifies_.begin(), freeNotifies_.end(), component) == freeNotifies_.end())
        freeNotifies_.push_back(component);
    if (std::find(component->freeNotifies_.begin(), component->freeNotifies_.end(), this) == component->freeNotifies_.end())
        component->freeNotifies_.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* component)
{
    if (!component)
        return;
    Unlink(component);
    component->Unlink(this);
}

void TComponent::Unlink(TComponent* component)
{
    // Does nothing if no link exists.
    freeNotifies_.erase(std::remove(freeNotifies_.begin(), freeNotifies_.end(), component), freeNotifies_.end());
}

} // namespace platform

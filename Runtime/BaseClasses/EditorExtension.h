#pragma once

// The base of everything that lives in a scene or asset file: game objects, components, assets.
// In the player it only answers that nothing is a prefab asset.

#include "Runtime/BaseClasses/BaseObject.h"

class EditorExtension : public Object
{
    QUARN_DECLARE_OBJECT_CLASS(EditorExtension, Object)
public:
    EditorExtension(ObjectAllocator& allocator, ObjectCreationMode mode) : Object(allocator, mode) {}

    virtual bool IsPrefabAsset() const { return false; }

    // Serializes nothing of its own.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
    }
};

#pragma once

// The base of named assets (textures, meshes, materials, clips, text assets, asset bundles). The
// name is allocated through the object's own allocator.

#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/LabelAllocator.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

class NamedObject : public EditorExtension
{
    QUARN_DECLARE_OBJECT_CLASS(NamedObject, EditorExtension)
    QUARN_DECLARE_TRANSFER()
public:
    NamedObject(ObjectAllocator& allocator, ObjectCreationMode mode);

    const char* GetName() const override { return m_Name.c_str(); }
    // Copies the text only when it differs byte-wise from the current name; null is the empty name.
    void SetName(const char* name) override;

protected:
    ObjectOwnedString m_Name;
};

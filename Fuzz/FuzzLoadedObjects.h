#pragma once

// What the fuzz targets that load objects from a file do with the game objects they loaded, as a
// script would: clone each one and destroy the clone.

#include <cstdint>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/CloneObject.h"
#include "Runtime/Misc/GameObjectUtility.h"

inline void FuzzCloneLoadedGameObjects(const std::vector<int32_t>& instanceIDs)
{
    for (int32_t instanceID : instanceIDs)
    {
        GameObject* gameObject = DynamicObjectCast<GameObject>(FindObjectByInstanceID(instanceID));
        if (gameObject == nullptr)
            continue;
        if (Object* clone = CloneObject(gameObject))
            DestroyObjectImmediate(clone);
    }
}

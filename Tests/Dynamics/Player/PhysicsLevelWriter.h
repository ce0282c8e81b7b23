#pragma once

// A level of a physics game, made from engine objects the test creates here and written with the
// engine's own write transfer: the objects are numbered in the order they were made, and the game
// objects are destroyed with the writer.

#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Math/Vector3.h"

class PhysicsLevelWriter
{
public:
    PhysicsLevelWriter() = default;
    ~PhysicsLevelWriter();
    PhysicsLevelWriter(const PhysicsLevelWriter&) = delete;
    PhysicsLevelWriter& operator=(const PhysicsLevelWriter&) = delete;

    // An active game object with a Transform at `position` and a BoxCollider of `size`, and a
    // Rigidbody when `body`.
    GameObject& AddBox(const std::string& name, const Vector3f& position, const Vector3f& size, bool body);
    // An active game object with only a Transform at `position`.
    GameObject& AddGameObject(const std::string& name, const Vector3f& position);
    // A component of the class, at its defaults, on the game object.
    template<class T>
    T& AddComponent(GameObject& gameObject)
    {
        T& component = static_cast<T&>(Make(T::kClassID));
        gameObject.AddComponentInternal(&component);
        return component;
    }

    // `assets` (owned by the caller) are written after the level's own objects.
    bool WriteToFile(const std::string& path, const std::vector<Object*>& assets = {});

private:
    Object& Make(int32_t classID);

    std::vector<Object*> m_Objects;
    std::vector<GameObject*> m_GameObjects;
};

/*
 * Builds a level out of live engine objects and writes them to a serialized file. Everything goes
 * through Make, which records each object in m_Objects, and that order fixes the ids in the file.
 * Game objects are also kept in m_GameObjects, the list the destructor works from.
 */
#include "Tests/Dynamics/Player/PhysicsLevelWriter.h"

#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

PhysicsLevelWriter::~PhysicsLevelWriter()
{
    for (GameObject* gameObject : m_GameObjects)
        DestroyGameObjectHierarchy(*gameObject);
}

Object& PhysicsLevelWriter::Make(int32_t classID)
{
    // T::kClassID must name the class T itself, because AddComponent casts the result to T
    // unchecked.
    Object* object = CreateObjectOfClass(classID);
    object->ResetToDefaults();
    m_Objects.push_back(object);
    return *object;
}

GameObject& PhysicsLevelWriter::AddGameObject(const std::string& name, const Vector3f& position)
{
    GameObject& gameObject = static_cast<GameObject&>(Make(ClassID::GameObject));
    m_GameObjects.push_back(&gameObject);
    gameObject.SetName(name.c_str());
    AddComponent<Transform>(gameObject).SetLocalPosition(position);
    gameObject.SetActiveFlagAsLoaded(true);
    return gameObject;
}

GameObject& PhysicsLevelWriter::AddBox(const std::string& name, const Vector3f& position, const Vector3f& size,
                                       bool body)
{
    GameObject& gameObject = AddGameObject(name, position);
    AddComponent<BoxCollider>(gameObject).SetSize(size);
    // A box with a body takes four ids in a row: game object, Transform, BoxCollider, Rigidbody;
    // without one it takes three.
    if (body)
        AddComponent<Rigidbody>(gameObject);
    return gameObject;
}

bool PhysicsLevelWriter::WriteToFile(const std::string& path, const std::vector<Object*>& assets)
{
    SerializedFileWriter file;
    int32_t localID = 1;
    for (Object* object : m_Objects)
    {
        // A refused object ends the call before the path is written.
        if (!file.AddObject(*object, localID++))
            return false;
    }
    for (Object* object : assets)
    {
        if (!file.AddObject(*object, localID++))
            return false;
    }
    return file.WriteToFile(path);
}

/*
 * Finds assets by path in a sorted multimap and filters them through a type query. Load makes an
 * exact lookup and stops at the first match, while LoadAll scans the container and gathers all
 * matches in a folder. Both resolve references as they go and look inside game objects for a
 * matching component.
 */
#include "Runtime/Misc/ResourceManager.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/TextUtility.h"

QUARN_IMPLEMENT_OBJECT_CLASS(ResourceManager)

bool ResourceClassQuery::IsOfType(Object& object) const
{
    // Derived classes match too, not only the exact class.
    return object.InheritsFrom(m_ClassID);
}

Object* ResourceClassQuery::FindComponentOfType(GameObject& gameObject) const
{
    return gameObject.FindComponentOfClass(m_ClassID);
}

ResourceManager* GetResourceManager()
{
    return DynamicObjectCast<ResourceManager>(GetGameManager(kResourceManagerSlot));
}

ResourceManager::ResourceManager(ObjectAllocator& allocator, ObjectCreationMode mode)
    : GlobalGameManager(allocator, mode)
{
}

// Reading replaces the whole container, keeping entries that share a path in stored order. The
// reference walk of cloning and remapping visits every entry's reference.
template<class TransferFunction>
void ResourceManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Container, "m_Container");
}

QUARN_IMPLEMENT_TRANSFER(ResourceManager)

ResourceManager::Range ResourceManager::FindResourceEntries(const std::string& path) const
{
    // An unknown path gives two equal iterators, so a loop over the range simply does not run.
    return m_Container.equal_range(ToLowerCopy(path));
}

Object* ResourceManager::Load(const std::string& path, const ResourceTypeQuery& type) const
{
    const Range entries = FindResourceEntries(path);
    for (Container::const_iterator entry = entries.first; entry != entries.second; ++entry)
    {
        Object* object = entry->second.Resolve();
        if (object == nullptr)
            continue;
        // The object itself is tried before its components, so a query for game objects returns
        // the game object.
        if (type.IsOfType(*object))
            return object;
        if (GameObject* gameObject = DynamicObjectCast<GameObject>(object))
        {
            if (Object* component = type.FindComponentOfType(*gameObject))
                return component;
        }
    }
    return nullptr;
}

void ResourceManager::LoadAll(const std::string& path, const ResourceTypeQuery& type,
                              std::vector<Object*>& objects) const
{
    // A full scan is needed because a folder's keys need not be adjacent: "enemies-old" sorts
    // between "enemies" and "enemies/boss".
    for (Container::const_iterator entry = m_Container.begin(); entry != m_Container.end(); ++entry)
    {
        // Keys of the folder itself and of what lies inside it; "enemies" takes "enemies/boss"
        // but not "enemiesold".
        if (!StartsWithPath(entry->first, path))
            continue;
        Object* object = entry->second.Resolve();
        if (object == nullptr)
            continue;
        // Unlike in Load, a match here does not end the work on the entry, so one game object can
        // add two results.
        if (type.IsOfType(*object))
            objects.push_back(object);
        if (GameObject* gameObject = DynamicObjectCast<GameObject>(object))
        {
            if (Object* component = type.FindComponentOfType(*gameObject))
                objects.push_back(component);
        }
    }
}

void ResourceManager::AddResourceEntry(const std::string& path, PPtr<Object> object)
{
    // The key is not lowered here, so callers must pass lower case: Load would search for
    // "enemies/boss" and miss "Enemies/Boss".
    m_Container.insert(Container::value_type(path, object));
}

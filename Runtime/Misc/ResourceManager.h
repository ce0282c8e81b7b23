#pragma once

// The assets a build made loadable by path: a multimap from the path under which the build
// stored an asset (lower case, as stored, with whatever extension it has) to the asset. Several
// assets may share a path. Its references do not keep assets loaded: the collector of unused
// assets does not follow them.
//
// Loaded from "mainData" and constant afterwards. Main thread only.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

class GameObject;

// What a load by path asks for. The script bindings answer for a managed type (its wrapper
// class or a subclass, interfaces included); ResourceClassQuery answers for an engine class.
class ResourceTypeQuery
{
public:
    virtual ~ResourceTypeQuery() {}
    virtual bool IsOfType(Object& object) const = 0;
    // The game object's component of the type; null when it has none.
    virtual Object* FindComponentOfType(GameObject& gameObject) const = 0;
};

class ResourceClassQuery : public ResourceTypeQuery
{
public:
    explicit ResourceClassQuery(int32_t classID) : m_ClassID(classID) {}
    bool IsOfType(Object& object) const override;
    Object* FindComponentOfType(GameObject& gameObject) const override;

private:
    int32_t m_ClassID;
};

class ResourceManager : public GlobalGameManager
{
    QUARN_DECLARE_OBJECT_CLASS(ResourceManager, GlobalGameManager)
    QUARN_DECLARE_TRANSFER()
public:
    // Byte-wise key order; equal keys keep insertion order.
    typedef std::multimap<std::string, PPtr<Object>> Container;
    typedef std::pair<Container::const_iterator, Container::const_iterator> Range;

    ResourceManager(ObjectAllocator& allocator, ObjectCreationMode mode);

    bool SkipInReferenceWalk() const override { return true; }

    // The entries stored under the path with A-Z lowered; nothing else of the path is changed, so
    // a path with an extension the build did not store finds nothing.
    Range FindResourceEntries(const std::string& path) const;
    // Walked from the first entry in key order.
    const Container& GetContainer() const { return m_Container; }

    // The first entry of the path, in container order, that yields an object of the type: its
    // object when that is of the type, else (for a game object) its component of the type. Empty
    // references and objects that cannot be loaded are passed over. Null when no entry qualifies.
    Object* Load(const std::string& path, const ResourceTypeQuery& type) const;
    // In container order, every object of the type stored under the path (the key is the path
    // or lies in its folder, ignoring ASCII case; an empty path takes every entry), followed, for
    // a game object, by its component of the type. Appends to `objects`.
    void LoadAll(const std::string& path, const ResourceTypeQuery& type, std::vector<Object*>& objects) const;

    // For building the container in code, as reading fills it: the key as stored, duplicates kept.
    void AddResourceEntry(const std::string& path, PPtr<Object> object);
    void ClearResourceEntries() { m_Container.clear(); }

private:
    Container m_Container;
};

// Manager-table slot 14; null before the global managers are loaded.
ResourceManager* GetResourceManager();

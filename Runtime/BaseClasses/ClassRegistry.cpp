// The class registry: records, name lookup, lifecycle callbacks and the derived-from matrix.
// Declared in BaseObject.h.

#include <algorithm>
#include <iterator>
#include <map>
#include <string>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/DynamicBitset.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StaticInitOrder.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
// Registration takes IDs from code, never from files; the bound keeps the lifecycle table and
// the class-by-class matrix (dimension squared bits) to a sane size whatever an ID says.
const int32_t kClassIDLimit = 4096;

struct ClassLifecycle
{
    RegisterClassFunction registerFunction;
    InitializeClassFunction initializeFunction;
    CleanupClassFunction cleanupFunction;
};

struct ClassRegistry
{
    ClassRegistry() { RecordStaticInit(kStaticInitClassRegistry); }
    ~ClassRegistry()
    {
        // Globals destroyed after this one may still ask: they get "not derived".
        Object::ms_DerivedFromDimension = 0;
        Object::ms_DerivedFromWords = nullptr;
    }

    // Records live in the map nodes, so pointers to them stay valid.
    std::map<int32_t, ClassRTTI> rtti;
    // The same records by class ID: every object read or created looks its class up several
    // times, which a map walk made a noticeable part of loading. Registration keeps every ID below
    // kClassIDLimit, so the table covers the map.
    const ClassRTTI* rttiByID[kClassIDLimit] = {};
    // strcmp order: std::string compares its characters as unsigned bytes.
    std::map<std::string, int32_t, std::less<>> nameToID;
    // Indexed by class ID; empty until the first registration and after the clean-ups.
    std::vector<ClassLifecycle> lifecycle;
    DynamicBitset derivedFrom;
    DynamicBitset registeredClasses;
};

QUARN_STATIC_INIT(kStaticInitClassRegistry) ClassRegistry s_Registry;

const char s_EmptyName[] = "";

bool IsRegistrableClassID(int32_t classID)
{
    if (classID >= 0 && classID < kClassIDLimit)
        return true;
    ErrorString(FormatString("Class ID %d is outside the supported range 0..%d", classID, kClassIDLimit - 1));
    return false;
}
} // namespace

int32_t Object::ms_MaxClassID = 0;
const uint32_t* Object::ms_DerivedFromWords = nullptr;
uint32_t Object::ms_DerivedFromDimension = 0;

void Object::RegisterClass()
{
    RegisterClassRTTI(kClassID, -1, GetClassNameStatic(), static_cast<int32_t>(sizeof(Object)), nullptr, true);
}

void Object::RegisterClassLifecycleCallbacks(int32_t classID, RegisterClassFunction registerFunction,
                                             InitializeClassFunction initializeFunction,
                                             CleanupClassFunction cleanupFunction)
{
    if (!IsRegistrableClassID(classID))
        return;
    std::vector<ClassLifecycle>& table = s_Registry.lifecycle;
    if (static_cast<size_t>(classID) >= table.size())
        table.resize(static_cast<size_t>(classID) + 1, ClassLifecycle{nullptr, nullptr, nullptr});

    ClassLifecycle& entry = table[classID];
    if (entry.registerFunction != nullptr || entry.initializeFunction != nullptr || entry.cleanupFunction != nullptr)
    {
        FatalErrorString(FormatString("ClassID: %d is already registered. ClassID's have to be unique", classID));
    }
    entry = ClassLifecycle{registerFunction, initializeFunction, cleanupFunction};
}

const ClassRTTI* Object::RegisterClassRTTI(int32_t classID, int32_t baseClassID, const char* name, int32_t size,
                                           ObjectFactory factory, bool isAbstract)
{
    std::map<int32_t, ClassRTTI>::iterator existing = s_Registry.rtti.find(classID);
    if (existing != s_Registry.rtti.end())
        return &existing->second;
    if (!IsRegistrableClassID(classID))
        return nullptr;
    if (name == nullptr)
        name = s_EmptyName;

    std::pair<std::map<std::string, int32_t, std::less<>>::iterator, bool> named =
        s_Registry.nameToID.insert(std::make_pair(std::string(name), classID));
    if (!named.second)
    {
        ErrorString(FormatString("Class name %s of class ID %d is already taken by class ID %d", name, classID,
                                 named.first->second));
    }

    ClassRTTI record;
    record.base = LookupClassRTTI(baseClassID);
    record.factory = factory;
    record.classID = classID;
    record.name = named.first->first.c_str();
    record.size = size;
    record.isAbstract = isAbstract;
    const ClassRTTI* inserted = &s_Registry.rtti.insert(std::make_pair(classID, record)).first->second;
    s_Registry.rttiByID[classID] = inserted;
    return inserted;
}

void Object::BuildClassRegistry()
{
    // Object is registered by the registry itself; every class's chain ends there.
    Object::RegisterClass();
    // Indexing, not iterating: a register function may grow the table.
    for (size_t classID = 0; classID < s_Registry.lifecycle.size(); ++classID)
    {
        RegisterClassFunction registerFunction = s_Registry.lifecycle[classID].registerFunction;
        if (registerFunction != nullptr)
            registerFunction();
    }

    const int32_t highestClassID = (--s_Registry.rtti.end())->first;
    if (ms_MaxClassID == 0)
        ms_MaxClassID = highestClassID + 1;
    else if (ms_MaxClassID < highestClassID + 1)
    {
        ErrorString("ms_MaxClassID < (--gRTTI.end ())->first + 1");
        // A matrix that misses registered classes would answer "not derived" for them: it is
        // widened to cover every registered class.
        ms_MaxClassID = highestClassID + 1;
    }

    const uint32_t dimension = static_cast<uint32_t>(ms_MaxClassID);
    ms_DerivedFromDimension = 0;
    ms_DerivedFromWords = nullptr;
    s_Registry.derivedFrom.Resize(static_cast<size_t>(dimension) * dimension);
    s_Registry.derivedFrom.SetAll(false);
    s_Registry.registeredClasses.Resize(dimension);
    s_Registry.registeredClasses.SetAll(false);

    // Walking each class's base chain once sets exactly the bits (ancestor + class × dimension)
    // that a test of every registered pair would set; all others stay clear.
    for (std::map<int32_t, ClassRTTI>::const_iterator i = s_Registry.rtti.begin(); i != s_Registry.rtti.end(); ++i)
    {
        const uint32_t classID = static_cast<uint32_t>(i->first);
        s_Registry.registeredClasses.Set(classID);
        for (const ClassRTTI* ancestor = &i->second; ancestor != nullptr; ancestor = ancestor->base)
        {
            const size_t bit = static_cast<size_t>(ancestor->classID) + static_cast<size_t>(classID) * dimension;
            s_Registry.derivedFrom.Set(bit);
        }
    }

    ms_DerivedFromWords = s_Registry.derivedFrom.GetWords();
    ms_DerivedFromDimension = dimension;
}

void Object::RunClassInitializers()
{
    for (size_t classID = 0; classID < s_Registry.lifecycle.size(); ++classID)
    {
        InitializeClassFunction initializeFunction = s_Registry.lifecycle[classID].initializeFunction;
        if (initializeFunction != nullptr)
            initializeFunction();
    }
}

void Object::RunClassCleanups()
{
    for (size_t classID = 0; classID < s_Registry.lifecycle.size(); ++classID)
    {
        CleanupClassFunction cleanupFunction = s_Registry.lifecycle[classID].cleanupFunction;
        if (cleanupFunction != nullptr)
            cleanupFunction();
    }
    std::vector<ClassLifecycle>().swap(s_Registry.lifecycle);
}

void Object::CollectDerivedClassIDs(int32_t baseClassID, std::vector<int32_t>& classIDs, bool onlyNonAbstract)
{
    for (std::map<int32_t, ClassRTTI>::const_iterator i = s_Registry.rtti.begin(); i != s_Registry.rtti.end(); ++i)
    {
        if (!IsDerivedFrom(i->first, baseClassID))
            continue;
        if (onlyNonAbstract && i->second.isAbstract)
            continue;
        classIDs.push_back(i->first);
    }
}

namespace
{
// Appends a field of every live map entry whose class derives from the base, in table order, and
// answers how many. Live entries lie scattered among empty ones, so a test-and-branch per bucket
// is mispredicted about once per entry; the walk instead writes every bucket's field to the next
// free place and advances only past those that count, which costs no branch per bucket.
template <typename Value, typename Field>
int CollectFromMapOfClass(int32_t baseClassID, std::vector<Value>* out, Field field)
{
    const InstanceIDMap& map = GetInstanceIDMap();
    const uint32_t dimension = Object::ms_DerivedFromDimension;
    if (static_cast<uint32_t>(baseClassID) >= dimension)
        return 0;
    const InstanceIDMap::Entry* buckets = map.GetBuckets();
    const uint32_t bucketCount = map.GetBucketCount();
    const uint32_t* words = Object::ms_DerivedFromWords;

    // Room for every live entry and the one write past the last that counts.
    const size_t start = out != nullptr ? out->size() : 0;
    Value scratch;
    Value* place = &scratch;
    if (out != nullptr)
    {
        out->resize(start + map.GetLiveCount() + 1);
        place = out->data() + start;
    }
    const size_t placeStep = out != nullptr ? 1 : 0;

    size_t count = 0;
    for (uint32_t bucket = 0; bucket < bucketCount; ++bucket)
    {
        const InstanceIDMap::Entry& entry = buckets[bucket];
        const uint32_t live =
            static_cast<uint32_t>(entry.instanceID != InstanceIDMap::kEmptyKey) &
            static_cast<uint32_t>(entry.instanceID != InstanceIDMap::kDeletedKey);
        const uint32_t classID = static_cast<uint32_t>(entry.classID);
        const uint32_t known = static_cast<uint32_t>(classID < dimension);
        const size_t bit = static_cast<size_t>(baseClassID) + static_cast<size_t>(classID * known) * dimension;
        const uint32_t derived = (words[bit >> 5] >> (bit & 31)) & known;
        const size_t counts = live & derived;
        place[count * placeStep] = field(entry);
        count += counts;
    }
    if (out != nullptr)
        out->resize(start + count);
    return static_cast<int>(count);
}
} // namespace

int Object::CollectInstanceIDsOfClass(int32_t baseClassID, std::vector<int32_t>* instanceIDs)
{
    return CollectFromMapOfClass(baseClassID, instanceIDs,
                                 [](const InstanceIDMap::Entry& entry) { return entry.instanceID; });
}

int Object::CollectObjectsOfClass(int32_t baseClassID, std::vector<Object*>* objects)
{
    return CollectFromMapOfClass(baseClassID, objects, [](const InstanceIDMap::Entry& entry) { return entry.object; });
}

int Object::CollectEntriesOfClass(int32_t baseClassID, std::vector<InstanceIDMap::Entry>* entries)
{
    return CollectFromMapOfClass(baseClassID, entries, [](const InstanceIDMap::Entry& entry) { return entry; });
}

const ClassRTTI* LookupClassRTTI(int32_t classID)
{
    if (classID < 0 || classID >= kClassIDLimit)
        return nullptr;
    return s_Registry.rttiByID[classID];
}

int32_t GetBaseClassID(int32_t classID)
{
    const ClassRTTI* rtti = LookupClassRTTI(classID);
    if (rtti == nullptr)
        return -1;
    return rtti->base != nullptr ? rtti->base->classID : 0;
}

int32_t ClassNameToID(const char* name)
{
    if (name == nullptr)
        return -1;
    std::map<std::string, int32_t, std::less<>>::const_iterator i = s_Registry.nameToID.find(name);
    return i != s_Registry.nameToID.end() ? i->second : -1;
}

int32_t ClassNameToIDForString(const std::string& name)
{
    std::map<std::string, int32_t, std::less<>>::const_iterator i = s_Registry.nameToID.find(name);
    return i != s_Registry.nameToID.end() ? i->second : -1;
}

const char* GetClassNameForID(int32_t classID)
{
    const ClassRTTI* rtti = LookupClassRTTI(classID);
    return rtti != nullptr ? rtti->name : s_EmptyName;
}

const char* Object::GetClassName() const
{
    return GetClassNameForID(GetClassIDOfInstance());
}

void ResetClassRegistryForTests()
{
    Object::ms_DerivedFromDimension = 0;
    Object::ms_DerivedFromWords = nullptr;
    Object::ms_MaxClassID = 0;
    s_Registry.rtti.clear();
    std::fill(std::begin(s_Registry.rttiByID), std::end(s_Registry.rttiByID), nullptr);
    s_Registry.nameToID.clear();
    std::vector<ClassLifecycle>().swap(s_Registry.lifecycle);
    s_Registry.derivedFrom.Clear();
    s_Registry.registeredClasses.Clear();
}

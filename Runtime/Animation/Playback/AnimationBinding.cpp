#include "Runtime/Animation/Playback/AnimationBinding.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "External/korvex/Library/FastPropertyName.h"
#include "Runtime/Animation/Playback/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/NotificationManager.h"
#include "Runtime/Serialize/TransferFunctions/TypeTree.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Utilities/HashFunctions.h"

namespace
{
AnimationScriptBindingHooks s_ScriptBindingHooks;

// The marked Transforms of one rebuild; a spare bit of the flag word, outside the two marks the
// collector of unused assets uses, cleared on the whole hierarchy before marking.
const uint32_t kAnimatedTransformMark = 0x80;
// Type-tree meta flag of a one-byte value that reads as a bool.
const uint32_t kBoolByteMetaFlag = 0x100;

const std::string kLocalRotationName = "m_LocalRotation";
const std::string kLocalPositionName = "m_LocalPosition";
const std::string kLocalScaleName = "m_LocalScale";

uint32_t ElfHash(const std::string& text)
{
    uint32_t hash = 0;
    for (unsigned char c : text)
    {
        hash = (hash << 4) + c;
        const uint32_t high = hash & 0xF0000000u;
        if (high != 0)
            hash ^= high >> 24;
        hash &= ~high;
    }
    return hash;
}

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Relative paths down the hierarchy only: no "..", no leading "/", no empty segment.
bool IsDownwardPath(const std::string& path)
{
    if (path.empty())
        return true;
    size_t start = 0;
    while (true)
    {
        const size_t slash = path.find('/', start);
        const size_t end = slash == std::string::npos ? path.size() : slash;
        if (end == start)
            return false;
        if (end - start == 2 && path[start] == '.' && path[start + 1] == '.')
            return false;
        if (slash == std::string::npos)
            return true;
        start = slash + 1;
    }
}

// Type trees of native classes, built once per class for the whole process.
std::map<int32_t, std::unique_ptr<TypeTree>>& GetBindingTypeTreeCache()
{
    static std::map<int32_t, std::unique_ptr<TypeTree>> cache;
    return cache;
}

bool BindNativeField(Component& component, const std::string& attribute, BoundCurve& out)
{
    const int32_t classID = component.GetClassIDOfInstance();
    std::unique_ptr<TypeTree>& tree = GetBindingTypeTreeCache()[classID];
    if (tree == nullptr)
    {
        tree.reset(new TypeTree());
        GenerateTypeTree(component, *tree);
    }
    const TypeTree* field = FindTypeTreeNode(*tree, attribute.c_str());
    const ClassRTTI* rtti = LookupClassRTTI(classID);
    if (field == nullptr || rtti == nullptr || field->m_ByteOffset < 0 || !field->m_Children.empty())
        return false;
    uint32_t kind;
    int32_t size;
    if (field->m_TypeName == "float")
        kind = kBindFloat, size = 4;
    else if (field->m_TypeName == "bool" || (field->m_TypeName == "UInt8" && (field->m_MetaFlags & kBoolByteMetaFlag)))
        kind = kBindBool, size = 1;
    else
        return false;
    // The whole value must lie inside the object as this build lays it out.
    if (field->m_ByteSize != size || static_cast<int64_t>(field->m_ByteOffset) + size > rtti->size)
        return false;
    out.kind = kind;
    out.target = reinterpret_cast<char*>(&component) + field->m_ByteOffset;
    return true;
}

// Decimal digits only, up to "]".
bool ParseMaterialIndex(const std::string& attribute, size_t& cursor, int32_t& index)
{
    const size_t close = attribute.find(']', 1);
    if (close == std::string::npos || close == 1 || close > 8)
        return false;
    index = 0;
    for (size_t i = 1; i < close; ++i)
    {
        if (attribute[i] < '0' || attribute[i] > '9')
            return false;
        index = index * 10 + (attribute[i] - '0');
    }
    cursor = close + 1;
    return true;
}

bool BindMaterialAttribute(Renderer& renderer, const std::string& attribute, BoundCurve& out)
{
    int32_t materialIndex = 0;
    size_t propertyStart = 0;
    if (!attribute.empty() && attribute[0] == '[')
    {
        const size_t dot = attribute.find('.');
        size_t afterIndex = 0;
        if (dot == std::string::npos || !ParseMaterialIndex(attribute, afterIndex, materialIndex) || afterIndex != dot)
            return false;
        propertyStart = dot + 1;
    }
    if (materialIndex >= renderer.GetMaterialCount())
        return false;
    const size_t dot = attribute.find('.', propertyStart);
    std::string propertyName;
    uint32_t kind = kBindMaterialFloat;
    int component = 0;
    if (dot == std::string::npos)
    {
        propertyName = attribute.substr(propertyStart);
    }
    else
    {
        propertyName = attribute.substr(propertyStart, dot - propertyStart);
        const char next = dot + 1 < attribute.size() ? attribute[dot + 1] : '\0';
        const char last = attribute.back();
        const bool nextIsLast = dot + 2 == attribute.size();
        switch (next)
        {
        case 'x':
            kind = kBindMaterialVectorComponent, component = 0;
            break;
        case 'r':
            kind = nextIsLast ? kBindMaterialVectorComponent : kBindTextureRotation, component = 0;
            break;
        case 'g':
        case 'y':
            kind = kBindMaterialVectorComponent, component = 1;
            break;
        case 'b':
        case 'z':
            kind = kBindMaterialVectorComponent, component = 2;
            break;
        case 'a':
        case 'w':
            kind = kBindMaterialVectorComponent, component = 3;
            break;
        case 's':
            kind = kBindTextureScaleOffset, component = last == 'x' ? 0 : 1;
            break;
        case 'o':
            kind = kBindTextureScaleOffset, component = last == 'x' ? 2 : 3;
            break;
        default:
            return false;
        }
    }
    FastPropertyName name;
    name.Init(propertyName);
    out.kind = MakeMaterialKindWord(kind, name.index, component);
    out.propertyID = name.index;
    out.index = materialIndex;
    return true;
}

bool BindAttribute(int32_t classID, Component& component, const std::string& attribute, BoundCurve& out)
{
    if (classID == ClassID::Transform)
    {
        // The exact channel names write the whole value; the Transform keeps no copy of it, so its
        // caches need only the change message that follows every sample.
        Transform& transform = static_cast<Transform&>(component);
        if (attribute == kLocalPositionName)
        {
            out.kind = kBindLocalPosition;
            out.target = const_cast<Vector3f*>(&transform.GetLocalPosition());
            return true;
        }
        if (attribute == kLocalScaleName)
        {
            out.kind = kBindLocalScale;
            out.target = const_cast<Vector3f*>(&transform.GetLocalScale());
            return true;
        }
        if (attribute == kLocalRotationName)
        {
            out.kind = kBindLocalRotation;
            out.target = const_cast<Quaternionf*>(&transform.GetLocalRotation());
            return true;
        }
    }
    if (classID == ClassID::Material)
        return BindMaterialAttribute(static_cast<Renderer&>(component), attribute, out);
    if (classID == ClassID::MonoBehaviour)
    {
        if (s_ScriptBindingHooks.bindScriptField == nullptr)
            return false;
        uint32_t kind = 0;
        int32_t offset = 0;
        if (!s_ScriptBindingHooks.bindScriptField(component, attribute, kind, offset) ||
            (kind != kBindFloat && kind != kBindBool) || offset < 0)
            return false;
        out.kind = kind;
        out.index = offset;
        out.scriptField = true;
        return true;
    }
    return BindNativeField(component, attribute, out);
}

Component* FindBindingComponent(GameObject& gameObject, int32_t classID, Object* script)
{
    if (classID == ClassID::Material)
        return gameObject.FindComponentOfClass(ClassID::Renderer);
    // Anything else must name a component class.
    if (!IsDerivedFrom(classID, ClassID::Component))
        return nullptr;
    if (classID == ClassID::MonoBehaviour && script == nullptr)
        return nullptr;
    return FindComponentOfClassOrScript(gameObject, classID, script);
}

template<class Record>
BindingKey TransformRecordKey(Record& record, const std::string& attribute)
{
    BindingKey key;
    key.path = &record.path;
    key.classID = ClassID::Transform;
    key.attribute = &attribute;
    if (record.hash == 0)
        record.hash = static_cast<int32_t>(ComputeBindingHash(record.path, ClassID::Transform, attribute));
    key.hash = static_cast<uint32_t>(record.hash);
    return key;
}

BindingKey FloatRecordKey(FloatCurve& record)
{
    BindingKey key;
    key.path = &record.path;
    key.classID = record.classID;
    key.attribute = &record.attribute;
    key.script = record.script != 0 ? PPtr<Object>(record.script).ResolveChecked() : nullptr;
    if (record.hash == 0)
        record.hash = static_cast<int32_t>(ComputeBindingHash(record.path, record.classID, record.attribute));
    key.hash = static_cast<uint32_t>(record.hash);
    return key;
}

// Calls visit(key, curve pointer, key count) for every record of the clip: rotation, position,
// scale, then float curves, each list in order.
template<class Visit>
void VisitClipRecords(AnimationClip& clip, Visit visit)
{
    for (QuaternionCurve& record : clip.GetRotationCurves())
        visit(TransformRecordKey(record, kLocalRotationName), static_cast<void*>(&record.curve),
              record.curve.GetKeyCount());
    for (Vector3Curve& record : clip.GetPositionCurves())
        visit(TransformRecordKey(record, kLocalPositionName), static_cast<void*>(&record.curve),
              record.curve.GetKeyCount());
    for (Vector3Curve& record : clip.GetScaleCurves())
        visit(TransformRecordKey(record, kLocalScaleName), static_cast<void*>(&record.curve),
              record.curve.GetKeyCount());
    for (FloatCurve& record : clip.GetFloatCurves())
    {
        // A float curve cannot drive a whole Transform channel: it would share that channel's
        // binding with a curve of another value type.
        if (record.classID == ClassID::Transform && (record.attribute == kLocalRotationName ||
                                                     record.attribute == kLocalPositionName ||
                                                     record.attribute == kLocalScaleName))
            continue;
        visit(FloatRecordKey(record), static_cast<void*>(&record.curve), record.curve.GetKeyCount());
    }
}

void OnBoundComponentDestroyed(Object* target, void* animation)
{
    (void)target;
    static_cast<Animation*>(animation)->ClearBindings();
}

// Clears the animated mark on the root and every descendant, without recursion.
void ClearAnimatedMarks(Transform& root)
{
    std::vector<Transform*> pending(1, &root);
    while (!pending.empty())
    {
        Transform* transform = pending.back();
        pending.pop_back();
        transform->SetTemporaryMark(kAnimatedTransformMark, false);
        for (int i = 0; i < transform->GetChildrenCount(); ++i)
            if (Transform* child = transform->GetChild(i))
                pending.push_back(child);
    }
}

// The topmost marked Transforms, in hierarchy order.
void CollectAffectedTransforms(Transform& root, std::vector<Transform*>& out)
{
    std::vector<Transform*> pending(1, &root);
    while (!pending.empty())
    {
        Transform* transform = pending.back();
        pending.pop_back();
        if (transform->TestTemporaryMark(kAnimatedTransformMark))
        {
            out.push_back(transform);
            continue;
        }
        // Children pushed last-first so that they are visited in child order.
        for (int i = transform->GetChildrenCount() - 1; i >= 0; --i)
            if (Transform* child = transform->GetChild(i))
                pending.push_back(child);
    }
}
} // namespace

// The one-rebuild map from binding key to binding index: open addressing over a power-of-two
// table of small slots, triangular probing, at most half full. Hash 0 marks an empty slot, 1 a
// deleted one; the keys live beside the table in insertion order.
class AnimationBindingMap
{
public:
    struct Entry
    {
        BindingKey key;
        int32_t value;
        uint32_t slot;
        bool live;
    };

    void Reserve(size_t count) { Rehash(ComputeHashBucketCount(count, 32)); }
    size_t Size() const { return m_Live; }

    Entry* Find(const BindingKey& key)
    {
        const size_t mask = m_Slots.size() - 1;
        size_t at = key.hash & mask;
        for (size_t step = 1; step <= m_Slots.size(); ++step)
        {
            const Slot& slot = m_Slots[at];
            if (slot.hash == 0)
                return nullptr;
            if (slot.hash == key.hash && Equal(m_Entries[static_cast<size_t>(slot.entry)].key, key))
                return &m_Entries[static_cast<size_t>(slot.entry)];
            at = (at + step) & mask;
        }
        return nullptr;
    }

    // False when an equal key is present already.
    bool Insert(const BindingKey& key, int32_t value)
    {
        if (Find(key) != nullptr)
            return false;
        if ((m_Used + 1) * 2 > m_Slots.size())
            Rehash(ComputeHashBucketCount(m_Live + 1, 32));
        m_Entries.push_back(Entry{key, value, 0, true});
        Place(static_cast<int32_t>(m_Entries.size() - 1));
        ++m_Live;
        return true;
    }

    void Erase(Entry& entry)
    {
        m_Slots[entry.slot].hash = 1;
        entry.live = false;
        --m_Live;
    }

    // Calls visit(entry) for every live entry in slot order.
    template<class Visit>
    void ForEach(Visit visit)
    {
        for (const Slot& slot : m_Slots)
            if (slot.hash >= 2 && m_Entries[static_cast<size_t>(slot.entry)].live)
                visit(m_Entries[static_cast<size_t>(slot.entry)]);
    }

private:
    struct Slot
    {
        uint32_t hash;
        int32_t entry;
    };

    static bool Equal(const BindingKey& a, const BindingKey& b)
    {
        return a.classID == b.classID && a.script == b.script && *a.path == *b.path && *a.attribute == *b.attribute;
    }

    void Place(int32_t entryIndex)
    {
        Entry& entry = m_Entries[static_cast<size_t>(entryIndex)];
        const size_t mask = m_Slots.size() - 1;
        size_t at = entry.key.hash & mask;
        for (size_t step = 1; m_Slots[at].hash >= 2; ++step)
            at = (at + step) & mask;
        if (m_Slots[at].hash == 0)
            ++m_Used;
        m_Slots[at] = Slot{entry.key.hash, entryIndex};
        entry.slot = static_cast<uint32_t>(at);
    }

    void Rehash(size_t slotCount)
    {
        m_Slots.assign(slotCount, Slot{0, -1});
        m_Used = 0;
        for (size_t i = 0; i < m_Entries.size(); ++i)
            if (m_Entries[i].live)
                Place(static_cast<int32_t>(i));
    }

    std::vector<Slot> m_Slots = std::vector<Slot>(32, Slot{0, -1});
    std::vector<Entry> m_Entries;
    size_t m_Live = 0;
    // Live and deleted slots: what the probing walks over.
    size_t m_Used = 0;
};

uint32_t ComputeBindingHash(const std::string& path, int32_t classID, const std::string& attribute)
{
    const uint32_t hash = ElfHash(path) ^ ElfHash(attribute) ^ static_cast<uint32_t>(classID);
    return hash < 2 ? 2 : hash;
}

void SetAnimationScriptBindingHooks(const AnimationScriptBindingHooks& hooks)
{
    s_ScriptBindingHooks = hooks;
}

void CleanupBindingTypeTreeCache()
{
    GetBindingTypeTreeCache().clear();
}

bool BindCurveTarget(const BindingKey& key, Transform& root, BoundCurve& out)
{
    out = BoundCurve();
    if (key.path == nullptr || key.attribute == nullptr || !IsDownwardPath(*key.path))
        return false;
    Transform* transform = key.path->empty() ? &root : root.FindChildByPath(key.path->c_str());
    GameObject* gameObject = transform != nullptr ? transform->GetGameObjectPtr() : nullptr;
    if (gameObject == nullptr)
        return false;
    Component* component = FindBindingComponent(*gameObject, key.classID, key.script);
    if (component == nullptr || !BindAttribute(key.classID, *component, *key.attribute, out))
    {
        out = BoundCurve();
        return false;
    }
    out.targetObject = component;
    return true;
}

void* GetBoundValueAddress(const BoundCurve& bound)
{
    if (!bound.scriptField)
        return bound.target;
    if (s_ScriptBindingHooks.scriptInstanceData == nullptr || bound.targetObject == nullptr)
        return nullptr;
    char* instance = static_cast<char*>(s_ScriptBindingHooks.scriptInstanceData(*static_cast<Component*>(bound.targetObject)));
    return instance != nullptr ? instance + bound.index : nullptr;
}

void Animation::ClearBindings()
{
    if (m_BoundCurves.empty())
        return;
    if (NotificationManager* notifications = GetNotificationManager())
        notifications->RemoveObserver(kDestroyedComponent, this);
    m_BoundCurves.clear();
    m_MaterialTargets.clear();
    m_AffectedTransforms.clear();
    m_BlendCacheCount = 0;
    m_DirtyFlags |= AnimationState::kRebindDirty;
}

void Animation::RebuildBindings()
{
    AnimationBindingMap map;
    map.Reserve(1024);
    Transform* root = GetGameObjectPtr() != nullptr ? GetGameObjectPtr()->QueryComponent<Transform>() : nullptr;
    NotificationManager* notifications = GetNotificationManager();
    if (!m_BoundCurves.empty() && notifications != nullptr)
        notifications->RemoveObserver(kDestroyedComponent, this);

    int32_t runningIndex = 0;
    for (AnimationState* state : m_AnimationStates)
        if (state->GetClip() != nullptr)
            VisitClipRecords(*state->GetClip(), [&](const BindingKey& key, void*, int) {
                if (map.Insert(key, runningIndex))
                    ++runningIndex;
            });

    m_BoundCurves.assign(map.Size(), BoundCurve());
    m_MaterialTargets.clear();
    m_AffectedTransforms.clear();
    m_TransformChangeMask = 0;
    if (root != nullptr)
        ResolveBindings(map, *root);
    else
        m_BoundCurves.clear();

    if (notifications != nullptr)
        for (const BoundCurve& bound : m_BoundCurves)
            if (bound.targetObject != nullptr)
                notifications->AddObserver(kDestroyedComponent, &OnBoundComponentDestroyed, this, bound.targetObject);

    for (AnimationState* state : m_AnimationStates)
    {
        state->FreeCurves();
        state->AllocateCurves(static_cast<int>(m_BoundCurves.size()));
        if (state->GetClip() != nullptr && !m_BoundCurves.empty())
            VisitClipRecords(*state->GetClip(), [&](const BindingKey& key, void* curve, int keyCount) {
                // A curve of fewer than two keys keeps its binding but is never written.
                if (keyCount < 2)
                    return;
                const AnimationBindingMap::Entry* entry = map.Find(key);
                if (entry == nullptr)
                    return;
                const BoundCurve& bound = m_BoundCurves[static_cast<size_t>(entry->value)];
                if (IsTransformBindingKind(BoundCurveKindOf(bound.kind)) &&
                    !state->ShouldMixTransform(*static_cast<Transform*>(bound.targetObject)))
                    return;
                state->GetCurves()[entry->value] = curve;
            });
    }
    m_DirtyFlags &= ~AnimationState::kRebindDirty;
    m_BlendCacheCount = 0;
}

void Animation::ResolveBindings(AnimationBindingMap& map, Transform& root)
{
    ClearAnimatedMarks(root);
    bool erased = false;
    map.ForEach([&](AnimationBindingMap::Entry& entry) {
        BoundCurve& bound = m_BoundCurves[static_cast<size_t>(entry.value)];
        if (!BindCurveTarget(entry.key, root, bound))
        {
            map.Erase(entry);
            erased = true;
            return;
        }
        if (entry.key.classID == ClassID::Transform)
        {
            Transform& transform = static_cast<Transform&>(*bound.targetObject);
            transform.SetTemporaryMark(kAnimatedTransformMark, true);
            const std::string& attribute = *entry.key.attribute;
            if (StartsWith(attribute, kLocalRotationName))
                m_TransformChangeMask |= kRotationChanged;
            else if (StartsWith(attribute, kLocalPositionName))
                m_TransformChangeMask |= kPositionChanged;
            else if (StartsWith(attribute, kLocalScaleName))
                m_TransformChangeMask |= kScaleChanged;
        }
        if (IsMaterialBindingKind(BoundCurveKindOf(bound.kind)))
        {
            size_t at = 0;
            while (at < m_MaterialTargets.size() && (m_MaterialTargets[at].materialIndex != bound.index ||
                                                      m_MaterialTargets[at].renderer != bound.targetObject))
                ++at;
            if (at == m_MaterialTargets.size())
                m_MaterialTargets.push_back(MaterialTarget{bound.index, bound.targetObject});
            bound.index = static_cast<int32_t>(at);
        }
    });
    if (erased)
    {
        if (map.Size() == 0)
        {
            m_BoundCurves.clear();
            return;
        }
        // Dense indices in the same relative order.
        std::vector<int32_t> renumbered(m_BoundCurves.size(), -1);
        size_t kept = 0;
        for (size_t i = 0; i < m_BoundCurves.size(); ++i)
        {
            if (m_BoundCurves[i].kind == kBindUnbound)
                continue;
            renumbered[i] = static_cast<int32_t>(kept);
            m_BoundCurves[kept++] = m_BoundCurves[i];
        }
        m_BoundCurves.resize(kept);
        map.ForEach([&](AnimationBindingMap::Entry& entry) { entry.value = renumbered[static_cast<size_t>(entry.value)]; });
    }
    CollectAffectedTransforms(root, m_AffectedTransforms);
}

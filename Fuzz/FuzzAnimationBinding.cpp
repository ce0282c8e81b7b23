// Random curves bound on a small hierarchy and sampled, with the notification manager the player
// has: a root with an Animation, a child "a" with a mesh renderer of two materials, a grandchild
// "a/b" and a sibling "c" with a renderer of none. Paths, class IDs and attributes come from
// tables of good and hostile ones (climbing paths, root paths, empty segments, fields that are no
// float, past their object or of another class, material indices out of range, script curves whose
// script does not resolve: no scripting runtime runs here) or from the input's own bytes; key
// values are any bits. The states play with weights, layers and blend modes from the input, are
// sampled at times from it, the hierarchy is posed from each clip as GameObject.SampleAnimation
// does, and the renderer may be destroyed between samples. The sanitizers watch every write.
//
//   byte 0: clip count (1..3); byte 1: flags (bit 0 destroy the renderer midway, bit 1 cull)
//   per clip: curve count (0..15), then per curve: list (0 rotation, 1 position, 2 scale,
//   3 float), path, class, attribute (table index, or past the table a length and that many
//   bytes), key count (0..4), per key a time byte (/16) and the value's float bits
//   per state: weight byte (/64), layer byte (signed), blend mode bit
//   then sample time bytes until the end (at most 8 samples).

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Animation/Playback/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/Playback/AnimationManager.h"
#include "Runtime/Animation/Playback/AnimationSampling.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/GfxDevice/null/NullGfxDevice.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/EngineClassImplementations.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialClasses.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/MainThread.h"

namespace
{
void DiscardBindingLog(const char*, std::string&, std::string&, int32_t, std::string&, int32_t&, uint32_t, int32_t) {}

const char* const kFuzzPaths[] = {"", "a", "a/b", "c", "..", "/r", "a//b", "a/", "/", "a/..", "zz", "a/b/.."};
const int32_t kFuzzClasses[] = {ClassID::Transform, ClassID::Material, ClassID::MeshRenderer, ClassID::Renderer,
                                ClassID::MonoBehaviour, ClassID::GameObject, ClassID::Object, ClassID::Animation,
                                74, -1, 100000};
const char* const kFuzzAttributes[] = {
    "m_LocalPosition", "m_LocalRotation", "m_LocalScale", "m_LocalPosition.x", "m_LocalRotation.w",
    "m_LocalScale.z", "m_Enabled", "m_CastShadows", "m_LightmapIndex", "m_LightmapTilingOffset.z",
    "m_Materials", "m_Materials.Array.size", "m_GameObject.m_FileID", "m_WrapMode", "m_AnimatePhysics",
    "_Color.r", "[1]._Color.g", "[99]._Color.r", "[-1]._Color.r", "[1", "[1]", "_MainTex.rotation",
    "_MainTex.scale.x", "_MainTex.offset.y", "_Glow", "_Color.q", "_Color.", "", "."};

class FuzzBytes
{
public:
    FuzzBytes(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}
    bool Empty() const { return m_At >= m_Size; }
    uint8_t Byte() { return m_At < m_Size ? m_Data[m_At++] : 0; }
    float Float()
    {
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i)
            bits = (bits << 8) | Byte();
        float value;
        std::memcpy(&value, &bits, sizeof(value));
        return value;
    }
    std::string Text(const char* const* table, size_t count)
    {
        const uint8_t choice = Byte();
        if (choice < count)
            return table[choice];
        const uint8_t length = Byte() % 24;
        std::string text;
        for (uint8_t i = 0; i < length; ++i)
            text.push_back(static_cast<char>(Byte()));
        return text;
    }

private:
    const uint8_t* m_Data;
    size_t m_Size;
    size_t m_At = 0;
};

bool SetupBindingFuzzing()
{
    SetCurrentThreadAsMainThread();
    ResetClassRegistryForTests();
    ProvideEngineClassImplementations();
    ProvideCameraClasses();
    ProvideShaderClasses();
    ProvideMaterialClasses();
    ProvideMeshClasses();
    ProvideAnimationClasses();
    ProvideAnimationComponentClass();
    ProvideAnimationManagerClass();
    RegisterEngineClasses();
    Object::BuildClassRegistry();
    MessageHandler& handler = GetMessageHandler();
    handler.Cleanup();
    handler.InitializeMessageIdentifiers();
    Object::RunClassInitializers();
    handler.BuildMessageTables();
    static NullGfxDevice s_Device;
    SetGfxDevice(&s_Device);
    SetScriptLogHandler(DiscardBindingLog);
    // As in the player: destroyed components tell the animations bound to them.
    GetGameManagerTable().managers[kNotificationManagerSlot] =
        static_cast<GameManager*>(CreateObjectOfClass(ClassID::NotificationManager));
    // Materials without a shader share the error shader; it goes at exit, before the device.
    std::atexit(&CleanupDefaultShader);
    return true;
}

GameObject* MakeFuzzNode(const char* name, Transform* parent)
{
    GameObject* gameObject = CreateGameObject(name, {"Transform"});
    if (parent != nullptr)
        gameObject->QueryComponent<Transform>()->SetParent(parent, false);
    return gameObject;
}

template<class Curve, class Value>
void ReadKeys(FuzzBytes& bytes, Curve& curve, Value (*read)(FuzzBytes&))
{
    const int count = bytes.Byte() % 5;
    for (int i = 0; i < count; ++i)
    {
        typename Curve::KeyframeType key(static_cast<float>(bytes.Byte()) / 16.0f, read(bytes));
        curve.AddKey(key);
    }
}

float ReadFloatValue(FuzzBytes& bytes)
{
    return bytes.Float();
}
Vector3f ReadVectorValue(FuzzBytes& bytes)
{
    const float x = bytes.Float(), y = bytes.Float();
    return Vector3f(x, y, bytes.Float());
}
Quaternionf ReadQuaternionValue(FuzzBytes& bytes)
{
    const float x = bytes.Float(), y = bytes.Float(), z = bytes.Float();
    return Quaternionf(x, y, z, bytes.Float());
}

AnimationClip* ReadClip(FuzzBytes& bytes, int index)
{
    AnimationClip* clip = static_cast<AnimationClip*>(CreateObjectOfClass(AnimationClip::kClassID));
    clip->SetName(("clip" + std::to_string(index)).c_str());
    clip->SetWrapMode(kWrapModeLoop);
    const int curves = bytes.Byte() % 16;
    for (int i = 0; i < curves && !bytes.Empty(); ++i)
    {
        const int list = bytes.Byte() % 4;
        const std::string path = bytes.Text(kFuzzPaths, sizeof(kFuzzPaths) / sizeof(kFuzzPaths[0]));
        const uint8_t classChoice = bytes.Byte();
        const int32_t classID = classChoice < sizeof(kFuzzClasses) / sizeof(kFuzzClasses[0])
                                    ? kFuzzClasses[classChoice]
                                    : static_cast<int32_t>(classChoice) - 128;
        const std::string attribute = bytes.Text(kFuzzAttributes, sizeof(kFuzzAttributes) / sizeof(kFuzzAttributes[0]));
        if (list == 0)
        {
            QuaternionCurve record;
            record.path = path;
            ReadKeys(bytes, record.curve, &ReadQuaternionValue);
            record.curve.Sort();
            clip->GetRotationCurves().push_back(record);
        }
        else if (list < 3)
        {
            Vector3Curve record;
            record.path = path;
            ReadKeys(bytes, record.curve, &ReadVectorValue);
            record.curve.Sort();
            (list == 1 ? clip->GetPositionCurves() : clip->GetScaleCurves()).push_back(record);
        }
        else
        {
            FloatCurve record;
            record.path = path;
            record.classID = classID;
            record.attribute = attribute;
            // A script that resolves to nothing, or to an object of another class.
            record.script = classChoice & 1 ? clip->GetInstanceID() : -2;
            ReadKeys(bytes, record.curve, &ReadFloatValue);
            record.curve.Sort();
            clip->GetFloatCurves().push_back(record);
        }
    }
    clip->ClipWasModified();
    return clip;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool s_Ready = SetupBindingFuzzing();
    (void)s_Ready;
    FuzzBytes bytes(data, size);
    const int clipCount = 1 + bytes.Byte() % 3;
    const uint8_t flags = bytes.Byte();

    GameObject* root = MakeFuzzNode("r", nullptr);
    GameObject* a = MakeFuzzNode("a", root->QueryComponent<Transform>());
    GameObject* b = MakeFuzzNode("b", a->QueryComponent<Transform>());
    GameObject* c = MakeFuzzNode("c", root->QueryComponent<Transform>());
    (void)b;
    std::vector<Object*> assets;
    Renderer* renderer = static_cast<Renderer*>(AddComponent(*a, ClassID::MeshRenderer));
    AddComponent(*c, ClassID::MeshRenderer);
    if (renderer != nullptr)
    {
        renderer->SetMaterialCount(2);
        for (int i = 0; i < 2; ++i)
        {
            Material* material = static_cast<Material*>(CreateObjectOfClass(ClassID::Material));
            assets.push_back(material);
            renderer->SetMaterialAt(PPtr<Material>(material), i);
        }
    }

    std::vector<AnimationClip*> clips;
    std::vector<PPtr<AnimationClip>> references;
    for (int i = 0; i < clipCount; ++i)
    {
        clips.push_back(ReadClip(bytes, i));
        references.push_back(PPtr<AnimationClip>(clips.back()));
    }
    Animation* animation = static_cast<Animation*>(AddComponent(*root, ClassID::Animation));
    if (animation != nullptr)
    {
        animation->SetClips(references);
        animation->SetPlayAutomatically(false);
        animation->SetAnimateOnlyIfVisible((flags & 2) != 0);
        for (int i = 0; i < clipCount; ++i)
        {
            AnimationState* state = animation->GetState(clips[static_cast<size_t>(i)]->GetName());
            if (state == nullptr)
                continue;
            state->SetEnabled(true);
            state->SetWeight(static_cast<float>(bytes.Byte()) / 64.0f);
            state->SetLayer(static_cast<int8_t>(bytes.Byte()));
            state->SetBlendMode(bytes.Byte() & 1);
        }
        for (int sample = 0; sample < 8 && !bytes.Empty(); ++sample)
        {
            const float time = static_cast<float>(bytes.Byte()) / 32.0f;
            for (AnimationState* state : animation->GetStates())
                state->SetTime(time);
            animation->Sample();
            if (sample == 1 && (flags & 1) != 0 && renderer != nullptr)
            {
                for (const PPtr<Material>& material : renderer->GetMaterials())
                    if (Object* instance = material.ResolveChecked())
                        if (std::find(assets.begin(), assets.end(), instance) == assets.end())
                            assets.push_back(instance);
                DestroyObjectImmediate(renderer);
                renderer = nullptr;
            }
        }
    }
    for (AnimationClip* clip : clips)
        SampleAnimationOnGameObject(*root, *clip, static_cast<float>(flags) / 8.0f, clip->GetWrapMode());

    if (renderer != nullptr)
        for (const PPtr<Material>& material : renderer->GetMaterials())
            if (Object* instance = material.ResolveChecked())
                if (std::find(assets.begin(), assets.end(), instance) == assets.end())
                    assets.push_back(instance);
    DestroyObjectImmediate(root);
    for (AnimationClip* clip : clips)
        DeleteObject(clip);
    for (Object* asset : assets)
        DeleteObject(asset);
    return 0;
}

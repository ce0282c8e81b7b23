// Sampling of Animation components, ms per frame: 1,000 components, each over a hierarchy of 60
// bones, with three blended states on two layers and an additive one (the masked pass: at most 32
// candidates), and with 33 blended states (the generic pass). Each against a naive loop over the
// same curves: per binding, weigh the states afresh, evaluate each state's curve and sum into a
// plain array (no transforms told, no caches).
//
// Then RebuildBindings of one component playing 10 clips of 100 curves each (50 bones, rotation
// and position) against inserting the same keys (path, attribute and class as one text) into a
// std::unordered_map.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Runtime/Animation/Playback/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/Playback/AnimationSampling.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Utilities/MainThread.h"

namespace
{
// With a rotation and a position curve per bone, each clip brings 120 curves to a component.
const int kSampledBoneCount = 60;
const double kSampleFrameStep = 1.0 / 60.0;

// The smoke run under the sanitizers only checks that each benchmark works.
int SampledComponentCount()
{
    // What counts is whether the variable is set: an empty value or 0 also selects the 10
    // components.
    return std::getenv("QUARN_BENCH_SMOKE") != nullptr ? 10 : 1000;
}

// Each benchmark registers the classes afresh: the other benchmarks of this executable set up a
// registry of their own.
void EnsureSamplingRegistry()
{
    SetCurrentThreadAsMainThread();
    ResetClassRegistryForTests();
    Object::RegisterClassLifecycleCallbacks(GameObject::kClassID, &GameObject::RegisterClass, nullptr, nullptr);
    Object::RegisterClassLifecycleCallbacks(Component::kClassID, &Component::RegisterClass, nullptr, nullptr);
    Object::RegisterClassLifecycleCallbacks(Transform::kClassID, &Transform::RegisterClass, nullptr, nullptr);
    Object::RegisterClassLifecycleCallbacks(AnimationClip::kClassID, &AnimationClip::RegisterClass, nullptr, nullptr);
    Object::RegisterClassLifecycleCallbacks(Animation::kClassID, &Animation::RegisterClass, nullptr, nullptr);
    Object::BuildClassRegistry();
    // Called by hand because the registrations above pass no initialize callback.
    AnimationClip::InitializeClass();
    Animation::InitializeClass();
    // The handler is shared by the whole executable, so it is emptied before being filled again;
    // identifiers come before the tables.
    GetMessageHandler().Cleanup();
    GetMessageHandler().InitializeMessageIdentifiers();
    GetMessageHandler().BuildMessageTables();
}

// Names both the bone's object and the curve path meant for it. The bones sit directly under the
// root, so the path is the bare name with no parent in front.
std::string BoneName(int bone)
{
    return "b" + std::to_string(bone);
}

// Four keys a second on rotation and position of every bone, different per clip.
AnimationClip* MakeBoneClip(int seed, int boneCount, bool positions)
{
    // Goes through the class registry, so EnsureSamplingRegistry must have run first.
    AnimationClip* clip = static_cast<AnimationClip*>(CreateObjectOfClass(AnimationClip::kClassID));
    clip->SetName(("c" + std::to_string(seed)).c_str());
    clip->SetWrapMode(kWrapModeLoop);
    for (int bone = 0; bone < boneCount; ++bone)
    {
        QuaternionCurve rotation;
        rotation.path = BoneName(bone);
        Vector3Curve position;
        position.path = BoneName(bone);
        for (int key = 0; key < 4; ++key)
        {
            // The angle shifts with clip, bone and key: clip 2, bone 5, key 3 gives 0.1 * 10 =
            // 1.0, and so the position (1, 1, -1). Keys fall at 0, 1/3, 2/3 and 1 second, which
            // makes the loop one second long.
            const float angle = 0.1f * static_cast<float>(seed + bone + key);
            rotation.curve.AddKey(KeyframeQuat(key / 3.0f, AxisAngleToQuaternion(Vector3f(0, 1, 0), angle)));
            position.curve.AddKey(KeyframeVec3(key / 3.0f, Vector3f(angle, 1.0f, -angle)));
        }
        // Curves are appended in bone order, so index i in either list belongs to bone i.
        // RunNaiveBlend relies on this and looks curves up by bone index, not by path.
        clip->GetRotationCurves().push_back(rotation);
        if (positions)
            clip->GetPositionCurves().push_back(position);
    }
    // The curves were changed directly through the lists, so the clip is told once they are
    // complete.
    clip->ClipWasModified();
    return clip;
}

// Owns the clips, components and objects of one benchmark and deletes them at the end of its
// scope. Build fills it for the sampling runs; BM_RebuildBindings fills the lists itself, and
// whatever it adds there is deleted the same way.
struct SampledScene
{
    std::vector<AnimationClip*> clips;
    std::vector<Animation*> animations;
    std::vector<Object*> objects;

    // Components go first, while the objects and clips they refer to still exist. Objects then go
    // in reverse order of creation, so bones are deleted before their root, and clips go last.
    ~SampledScene()
    {
        for (Animation* animation : animations)
            DeleteObject(animation);
        for (auto it = objects.rbegin(); it != objects.rend(); ++it)
            DeleteObject(*it);
        for (AnimationClip* clip : clips)
            DeleteObject(clip);
    }

    // A null parent makes a root. The transform is recorded before its game object, so the
    // destructor's backward walk deletes the game object first. Components added later, such as
    // Animation, are not recorded here and belong in the animations list.
    GameObject* MakeObject(const std::string& name, Transform* parent)
    {
        GameObject* gameObject = static_cast<GameObject*>(CreateObjectOfClass(ClassID::GameObject));
        Transform* transform = static_cast<Transform*>(CreateObjectOfClass(ClassID::Transform));
        gameObject->SetName(name.c_str());
        gameObject->AddComponentInternal(transform);
        if (parent != nullptr)
            transform->SetParent(parent, false);
        objects.push_back(transform);
        objects.push_back(gameObject);
        return gameObject;
    }

    // Components whose states play at weight w on the layers given; additive ones on top.
    void Build(int componentCount, const std::vector<int32_t>& layers, int additiveCount)
    {
        // The first states take their layers from the list and the rest are additive. Layers {0,
        // 0, 1} with one additive give four: states 0 and 1 on layer 0, state 2 on layer 1, state
        // 3 additive. The clips are made once and shared by all the components.
        const int stateCount = static_cast<int>(layers.size()) + additiveCount;
        for (int i = 0; i < stateCount; ++i)
            clips.push_back(MakeBoneClip(i, kSampledBoneCount, true));
        for (int c = 0; c < componentCount; ++c)
        {
            GameObject* root = MakeObject("root", nullptr);
            for (int bone = 0; bone < kSampledBoneCount; ++bone)
                MakeObject(BoneName(bone), root->QueryComponent<Transform>());
            Animation* animation = static_cast<Animation*>(CreateObjectOfClass(ClassID::Animation));
            std::vector<PPtr<AnimationClip>> references;
            for (AnimationClip* clip : clips)
                references.push_back(PPtr<AnimationClip>(clip));
            animation->SetClips(references);
            // Automatic play is off, so the settings below decide which states take part.
            animation->SetPlayAutomatically(false);
            root->AddComponentInternal(animation);
            for (int i = 0; i < stateCount; ++i)
            {
                // States are found by clip name, which is why MakeBoneClip must give each seed a
                // name of its own.
                AnimationState* state = animation->GetState(clips[static_cast<size_t>(i)]->GetName());
                state->SetEnabled(true);
                state->SetWeight(0.4f);
                if (i < static_cast<int>(layers.size()))
                    state->SetLayer(layers[static_cast<size_t>(i)]);
                else
                    state->SetBlendMode(1);
            }
            animations.push_back(animation);
        }
    }
};

// Times whole frames: one iteration updates every component of the scene once, so the reported
// time is for all of them together, not for one.
void RunSampling(benchmark::State& state, const std::vector<int32_t>& layers, int additiveCount)
{
    EnsureSamplingRegistry();
    SampledScene scene;
    scene.Build(SampledComponentCount(), layers, additiveCount);
    // The first sample binds; the frames measured are the steady state.
    double time = kSampleFrameStep;
    for (Animation* animation : scene.animations)
        animation->UpdateAnimation(time);
    for (auto _ : state)
    {
        // UpdateAnimation takes the running time rather than a step, so the clock advances once
        // per frame and all components see the same value.
        time += kSampleFrameStep;
        for (Animation* animation : scene.animations)
            animation->UpdateAnimation(time);
    }
    state.counters["components"] = static_cast<double>(scene.animations.size());
}

// The naive loop: every binding weighs its states again and evaluates their curves.
void RunNaiveBlend(benchmark::State& state, const std::vector<int32_t>& layers)
{
    EnsureSamplingRegistry();
    const int stateCount = static_cast<int>(layers.size());
    std::vector<AnimationClip*> clips;
    for (int i = 0; i < stateCount; ++i)
        clips.push_back(MakeBoneClip(i, kSampledBoneCount, true));
    // Sized up front and never resized, because order keeps pointers to the elements.
    std::vector<AnimationState> states(static_cast<size_t>(stateCount));
    std::vector<AnimationState*> order;
    for (int i = 0; i < stateCount; ++i)
    {
        states[static_cast<size_t>(i)].SetLayer(layers[static_cast<size_t>(i)]);
        states[static_cast<size_t>(i)].SetWeight(0.4f);
        order.push_back(&states[static_cast<size_t>(i)]);
    }
    // A plain bool array, since std::vector<bool> packs its bits and could not supply the bool
    // pointer that ComputeLayerWeights is given.
    std::unique_ptr<bool[]> takesPart(new bool[static_cast<size_t>(stateCount)]);
    for (int i = 0; i < stateCount; ++i)
        takesPart[static_cast<size_t>(i)] = true;
    std::vector<float> weights(static_cast<size_t>(stateCount));
    const int components = SampledComponentCount();
    std::vector<Quaternionf> rotations(static_cast<size_t>(components * kSampledBoneCount));
    std::vector<Vector3f> positions(rotations.size());
    float time = 0.0f;
    for (auto _ : state)
    {
        time += static_cast<float>(kSampleFrameStep);
        // Dropping the whole seconds loops the one-second clips by hand, as EvaluateClamp does not
        // wrap: 2.25 becomes 0.25.
        const float wrapped = time - static_cast<float>(static_cast<int>(time));
        for (int c = 0; c < components; ++c)
            for (int bone = 0; bone < kSampledBoneCount; ++bone)
            {
                // One flat slot per component and bone: component 2, bone 5 is 2 * 60 + 5 = 125.
                const size_t at = static_cast<size_t>(c * kSampledBoneCount + bone);
                ComputeLayerWeights(order.data(), takesPart.get(), stateCount, weights.data());
                // The sum starts from zero, not from the identity, which would add a rotation no
                // state asked for. Its dot product with the first value is 0, so that value is
                // added unflipped.
                Quaternionf rotation(0, 0, 0, 0);
                for (int s = 0; s < stateCount; ++s)
                {
                    const Quaternionf value =
                        clips[static_cast<size_t>(s)]->GetRotationCurves()[static_cast<size_t>(bone)].curve.EvaluateClamp(wrapped);
                    // q and -q are the same rotation, so a value pointing away from the sum is
                    // subtracted; otherwise the two would cancel. With a sum of (0, 0, 0, 0.4), a
                    // value of (0, 0, 0, -1) and weight 0.4, the dot product is -0.4 and w becomes
                    // 0.8 instead of 0.
                    rotation = Dot(rotation, value) < 0.0f ? rotation - value * weights[static_cast<size_t>(s)]
                                                           : rotation + value * weights[static_cast<size_t>(s)];
                }
                // A weighted sum of unit quaternions is generally not of unit length.
                rotations[at] = NormalizeQuaternionSafe(rotation);
                // The inputs have not changed, so the weights come out the same. They are computed
                // again because the position counts as a binding of its own.
                ComputeLayerWeights(order.data(), takesPart.get(), stateCount, weights.data());
                Vector3f position(0, 0, 0);
                for (int s = 0; s < stateCount; ++s)
                    position += clips[static_cast<size_t>(s)]->GetPositionCurves()[static_cast<size_t>(bone)].curve.EvaluateClamp(wrapped) *
                                weights[static_cast<size_t>(s)];
                // Unlike the rotation, the weighted sum is stored as it is.
                positions[at] = position;
            }
        // Nothing reads these arrays later; passing out their addresses keeps the compiler from
        // discarding the work.
        benchmark::DoNotOptimize(rotations.data());
        benchmark::DoNotOptimize(positions.data());
    }
    for (AnimationClip* clip : clips)
        DeleteObject(clip);
}

std::vector<int32_t> MaskedLayers()
{
    return {0, 0, 1};
}

// 33 states are one more than the masked pass takes. State 0 is on layer 1 and the other 32 share
// layer 0.
std::vector<int32_t> GenericLayers()
{
    std::vector<int32_t> layers(33, 0);
    layers[0] = 1;
    return layers;
}

void BM_SampleMaskedPass(benchmark::State& state)
{
    RunSampling(state, MaskedLayers(), 1);
}
BENCHMARK(BM_SampleMaskedPass)->Unit(benchmark::kMillisecond);

void BM_NaiveBlendOfTheMaskedStates(benchmark::State& state)
{
    // The additive state's curves too: four states' curves per binding.
    std::vector<int32_t> layers = MaskedLayers();
    // The additive state is replaced by an ordinary one on layer 0. This matches the number of
    // curves evaluated, not the resulting pose.
    layers.push_back(0);
    RunNaiveBlend(state, layers);
}
BENCHMARK(BM_NaiveBlendOfTheMaskedStates)->Unit(benchmark::kMillisecond);

void BM_SampleGenericPass(benchmark::State& state)
{
    RunSampling(state, GenericLayers(), 0);
}
BENCHMARK(BM_SampleGenericPass)->Unit(benchmark::kMillisecond);

void BM_NaiveBlendOfTheGenericStates(benchmark::State& state)
{
    // 33 states of 120 curves make 3,960 evaluations per component and frame, or 3,960,000 per
    // iteration with 1,000 components.
    RunNaiveBlend(state, GenericLayers());
}
BENCHMARK(BM_NaiveBlendOfTheGenericStates)->Unit(benchmark::kMillisecond);

// 10 clips of 100 curves: 50 bones' rotation and position, the same bones in every clip.
const int kRebindClipCount = 10;
const int kRebindBoneCount = 50;

void BM_RebuildBindings(benchmark::State& state)
{
    EnsureSamplingRegistry();
    SampledScene scene;
    for (int i = 0; i < kRebindClipCount; ++i)
        scene.clips.push_back(MakeBoneClip(i, kRebindBoneCount, true));
    GameObject* root = scene.MakeObject("root", nullptr);
    for (int bone = 0; bone < kRebindBoneCount; ++bone)
        scene.MakeObject(BoneName(bone), root->QueryComponent<Transform>());
    Animation* animation = static_cast<Animation*>(CreateObjectOfClass(ClassID::Animation));
    std::vector<PPtr<AnimationClip>> references;
    for (AnimationClip* clip : scene.clips)
        references.push_back(PPtr<AnimationClip>(clip));
    animation->SetClips(references);
    animation->SetPlayAutomatically(false);
    root->AddComponentInternal(animation);
    // Built before the loop, so that making the states is not part of the measured time.
    animation->BuildAnimationStates();
    scene.animations.push_back(animation);
    for (auto _ : state)
        animation->RebuildBindings();
    state.counters["bindings"] = static_cast<double>(animation->GetBoundCurves().size());
}
BENCHMARK(BM_RebuildBindings)->Unit(benchmark::kMicrosecond);

void BM_InsertTheSameKeysIntoUnorderedMap(benchmark::State& state)
{
    EnsureSamplingRegistry();
    std::vector<AnimationClip*> clips;
    for (int i = 0; i < kRebindClipCount; ++i)
        clips.push_back(MakeBoneClip(i, kRebindBoneCount, true));
    for (auto _ : state)
    {
        std::unordered_map<std::string, int> map;
        // Room for more than the 1,000 records inserted, so the map does not rehash on the way.
        // The map is local to the iteration, so allocating and freeing it is timed too.
        map.reserve(1024);
        int next = 0;
        for (AnimationClip* clip : clips)
        {
            // A number is used up when the key is new. The first clip's rotations take 0 to 49 and
            // its positions 50 to 99; the other nine clips find their keys present, yet still pay
            // for building each text and looking it up.
            for (const QuaternionCurve& record : clip->GetRotationCurves())
                if (map.emplace(record.path + "\n4\nm_LocalRotation", next).second)
                    ++next;
            for (const Vector3Curve& record : clip->GetPositionCurves())
                if (map.emplace(record.path + "\n4\nm_LocalPosition", next).second)
                    ++next;
        }
        benchmark::DoNotOptimize(map);
    }
    for (AnimationClip* clip : clips)
        DeleteObject(clip);
}
BENCHMARK(BM_InsertTheSameKeysIntoUnorderedMap)->Unit(benchmark::kMicrosecond);
} // namespace

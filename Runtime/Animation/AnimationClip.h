#pragma once

// The animation asset: curves that move the local rotation, position and scale of transforms
// found by a path relative to the game object that plays the clip, float curves that drive any
// other animatable property of a component (or a script) found the same way, and a time-ordered
// list of events. The clip knows the animation states that play it and tells them, through one
// process-wide callback, about every change of its curves, events or time range, and about its
// destruction (with no clip).
//
// Stored with rotation curves plain or compressed (m_Compressed); in memory they are always plain.
// Data read from files is checked: compressed curves that cannot be unpacked and curves with keys
// at times that are no number are dropped, keys and events out of time order are put in order,
// with one error naming the clip.
//
// Registered class 74, base NamedObject. Main thread only; the transfer routine may run on the
// loading thread, touching only the clip being loaded.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/Animation/AnimationCurve.h"
#include "Runtime/Animation/AnimationEvent.h"
#include "Runtime/Animation/QuaternionCurve.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"
#include "Runtime/Utilities/IntrusiveList.h"

class CompressedAnimationCurve;

// A position or scale curve of the transform at `path`.
struct Vector3Curve
{
    static const char* GetTypeString() { return "Vector3Curve"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(curve, "curve");
        transfer.Transfer(path, "path");
    }

    std::string path;
    AnimationCurveVec3 curve;
    // 0 until the curve binding caches the hash of what the record drives; not stored.
    int32_t hash = 0;
};

// A curve of any other property: the component of class `classID` at `path` (for script
// components, the script `script`), its property `attribute`.
struct FloatCurve
{
    static const char* GetTypeString() { return "FloatCurve"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(curve, "curve");
        transfer.Transfer(attribute, "attribute");
        transfer.Transfer(path, "path");
        transfer.TransferWithTypeString(classID, "classID", "int");
        TransferPPtr(transfer, script, "script", "PPtr<MonoScript>");
    }

    std::string path;
    std::string attribute;
    // Data read without a class keeps this: no class.
    int32_t classID = -1;
    // Instance ID of the MonoScript, 0 for none.
    int32_t script = 0;
    AnimationCurve curve;
    int32_t hash = 0;
};

class AnimationClip;
// Told about every change of a clip with the clip and the states that play it; with a null clip
// when the clip is being destroyed.
typedef void (*AnimationClipChangedCallback)(AnimationClip* clip, IntrusiveList& playingStates);
// The last call wins. Null (the default until the Animation component installs its handler) tells
// no one.
void SetAnimationClipChangedCallback(AnimationClipChangedCallback callback);

class AnimationClip : public NamedObject
{
    QUARN_DECLARE_OBJECT_CLASS(AnimationClip, NamedObject)
    QUARN_DECLARE_TRANSFER()
public:
    typedef std::vector<QuaternionCurve> QuaternionCurves;
    typedef std::vector<Vector3Curve> Vector3Curves;
    typedef std::vector<FloatCurve> FloatCurves;
    typedef std::vector<AnimationEvent> Events;

    AnimationClip(ObjectAllocator& allocator, ObjectCreationMode mode);
    ~AnimationClip() override;

    // Registers the clip's old field name "m_UseCompression" for the converting reader.
    static void InitializeClass();

    void AwakeAfterLoad(int mode) override;
    int GetOwnedMemorySize() const override { return static_cast<int>(sizeof(AnimationClip)); }

    // Adds, replaces or removes (null curve) a curve. Transform (class 4) rotation, position and
    // scale attributes write one component ("m_LocalRotation.w") of the path's record; every other
    // attribute is a float curve of its own per class, path, attribute and script. Errors are
    // logged and change nothing beyond what the message says.
    void SetCurve(const std::string& path, int32_t classID, int32_t script, const std::string& attribute,
                  const AnimationCurve* curve);
    // Removes every curve; the events stay.
    void ClearCurves();
    // Inserts the event before the first one at the same time or later.
    void AddEvent(const AnimationEvent& event);
    // (start, end) over every curve and the first and last event; (0, 1) for a clip with neither.
    // Cached until the next change.
    std::pair<float, float> GetRange();
    // Makes every rotation curve hemisphere-continuous.
    void EnsureQuaternionContinuity();
    // Cuts every curve to the frames between the two (in either order) at the sample rate, so that
    // the smaller lies at time 0, optionally closing each into a loop; curves left without keys
    // are removed. For a fresh copy that no state plays yet: tells no one. A sample rate that is
    // no positive number leaves the clip uncut, with an error.
    void ClipToFrameRange(int firstFrame, int lastFrame, bool addLoopFrame);
    // Marks the range stale and tells the playing states.
    void ClipWasModified();

    // Fills target from the rotation curves, in order. Logs once per call when a curve starts
    // before time 0, which the compressed form cannot keep.
    void CompressRotationCurves(std::vector<CompressedAnimationCurve>& target) const;
    // Replaces the rotation curves by the unpacked source. Returns how many records could not be
    // unpacked; they are left out.
    int DecompressRotationCurves(const std::vector<CompressedAnimationCurve>& source);

    QuaternionCurves& GetRotationCurves() { return m_RotationCurves; }
    Vector3Curves& GetPositionCurves() { return m_PositionCurves; }
    Vector3Curves& GetScaleCurves() { return m_ScaleCurves; }
    FloatCurves& GetFloatCurves() { return m_FloatCurves; }
    const Events& GetEvents() const { return m_Events; }
    float GetSampleRate() const { return m_SampleRate; }
    void SetSampleRate(float sampleRate) { m_SampleRate = sampleRate; }
    bool IsCompressed() const { return m_Compressed; }
    void SetCompressed(bool compressed) { m_Compressed = compressed; }
    // A WrapMode value, stored as it is; setting it tells no one.
    int32_t GetWrapMode() const { return m_WrapMode; }
    void SetWrapMode(int32_t wrapMode) { m_WrapMode = wrapMode; }
    // The animation states link and unlink themselves here.
    IntrusiveList& GetPlayingStates() { return m_PlayingStates; }

private:
    // The rotation fields of the stored form, per visitor: exactly one of the two lists holds the
    // curves. Answers how many compressed records were dropped.
    template<class TransferFunction>
    int TransferRotationCurves(TransferFunction& transfer);
    // What data read from a file must not leave behind: see the class comment.
    void CheckLoadedCurves(int droppedCompressedCurves);

    IntrusiveList m_PlayingStates;
    float m_SampleRate = 60.0f;
    bool m_Compressed = false;
    int32_t m_WrapMode = 0;
    QuaternionCurves m_RotationCurves;
    Vector3Curves m_PositionCurves;
    Vector3Curves m_ScaleCurves;
    FloatCurves m_FloatCurves;
    Events m_Events;
    std::pair<float, float> m_CachedRange;
};

// Hands class 74 to the engine's class list (before RegisterEngineClasses).
bool ProvideAnimationClasses();

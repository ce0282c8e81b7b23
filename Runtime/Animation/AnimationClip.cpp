/*
 * Edits, measures, cuts and serializes the curves and events of an animation clip. SetCurve sorts
 * a curve into one of four lists by class and attribute, and edits that change key times or events
 * end in ClipWasModified, which marks the cached range stale before it notifies the playing
 * states. Loading goes through Transfer, which needs the compression flag before the rotation
 * lists, and finishes with CheckLoadedCurves once all lists are in. The range and insertion code
 * relies on the time order which that check and AddEvent keep.
 */
#include "Runtime/Animation/AnimationClip.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "Runtime/Animation/CompressedAnimationCurve.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

QUARN_IMPLEMENT_OBJECT_CLASS(AnimationClip)

namespace
{
const int kAnimationClipVersion = 3;
// The editor shows the compression flag without letting it be edited.
const uint32_t kClipNotEditableMask = 0x10;
const int32_t kTransformClassID = 4;
// The inverted pair (+infinity, -infinity) has two uses: in m_CachedRange it means "not computed",
// and in GetRange it is the neutral start for min and max.
const float kClipInfinity = std::numeric_limits<float>::infinity();
// The compressed form keeps no time before 0; a first key this far below it is reported.
const float kNegativeKeyTime = -0.00001f;

// One handler for all clips, so it has to tell from its arguments which clip and which states are
// meant.
AnimationClipChangedCallback s_ClipChangedCallback = nullptr;

void NotifyClipChanged(AnimationClip* clip, IntrusiveList& playingStates)
{
    if (s_ClipChangedCallback != nullptr)
        s_ClipChangedCallback(clip, playingStates);
}

bool StartsWith(const std::string& text, const char* prefix)
{
    // A text shorter than the prefix compares unequal instead of reading past its end, so an empty
    // attribute is simply no match.
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// The three Transform attributes a clip keeps in lists of their own, each under its two names.
enum TransformCurveKind
{
    kNotTransformCurve,
    kRotationCurve,
    kPositionCurve,
    kScaleCurve,
};

// Only the beginning of the attribute is compared, so "m_LocalRotation" and "m_LocalRotation.x"
// both land in the rotation list. The class is tested first: another component with a property
// called "localScale" keeps it as a float curve.
TransformCurveKind TransformCurveKindOf(int32_t classID, const std::string& attribute)
{
    if (classID != kTransformClassID)
        return kNotTransformCurve;
    if (StartsWith(attribute, "m_LocalRotation") || StartsWith(attribute, "localRotation"))
        return kRotationCurve;
    if (StartsWith(attribute, "m_LocalPosition") || StartsWith(attribute, "localPosition"))
        return kPositionCurve;
    if (StartsWith(attribute, "m_LocalScale") || StartsWith(attribute, "localScale"))
        return kScaleCurve;
    return kNotTransformCurve;
}

// The component a Transform attribute ends with: x, y, z, and w for rotations; -1 for none.
int TransformComponentOf(const std::string& attribute, bool rotation)
{
    // Looks at the last character alone, so the attribute must not be empty; callers get here only
    // after a prefix matched. "m_LocalRotation.w" gives 3, "m_LocalPosition.w" gives -1, and a
    // bare "localRotation" ends in 'n' and gives -1 too.
    switch (attribute.back())
    {
    case 'x':
        return 0;
    case 'y':
        return 1;
    case 'z':
        return 2;
    case 'w':
        return rotation ? 3 : -1;
    default:
        return -1;
    }
}

// Writes one component of the path's record (appending a record for a new path) or, without a
// curve, removes the record when the whole attribute is named. Answers whether the clip changed.
template<class Record>
bool SetTransformCurve(std::vector<Record>& records, const std::string& path, const std::string& attribute,
                       const AnimationCurve* curve, bool rotation, const char* fullName, const char* shortName,
                       const char* removalMessage)
{
    // A path has at most one record per list as far as this function adds them, so the first match
    // is the one to change.
    typename std::vector<Record>::iterator found = records.begin();
    while (found != records.end() && found->path != path)
        ++found;
    if (curve == nullptr)
    {
        // All components of a path share one curve, so a single one can't be taken out:
        // "m_LocalPosition.x" with no curve is refused, while "m_LocalPosition" or "localPosition"
        // removes the record.
        if (attribute != fullName && attribute != shortName)
        {
            ErrorString(FormatString(removalMessage, attribute.c_str()));
            return false;
        }
        // Removing what isn't there is no error and counts as no change, so nobody is notified.
        if (found == records.end())
            return false;
        records.erase(found);
        return true;
    }
    if (found == records.end())
    {
        records.push_back(Record());
        records.back().path = path;
        // push_back may have moved the vector's storage, which makes the old iterator invalid; it
        // is taken anew from the end.
        found = records.end() - 1;
    }
    const int component = TransformComponentOf(attribute, rotation);
    if (component < 0)
        ErrorString("Can't assign curve because " + attribute + " is not a valid Transform property.");
    else
        MergeComponentCurve(*curve, component, found->curve);
    return true;
}

// Compares an event with a bare time, the argument order std::lower_bound uses, so AddEvent needs
// no second event to search with.
bool EventTimeLess(const AnimationEvent& event, float time)
{
    return event.time < time;
}

// Strictly earlier, so events that share a time count as being in order and a stable sort leaves
// them as they were.
bool EventsInTimeOrder(const AnimationEvent& a, const AnimationEvent& b)
{
    return a.time < b.time;
}

template<class Key>
bool KeysInTimeOrder(const Key& a, const Key& b)
{
    return a.time < b.time;
}

// What the load check found, for its one message.
struct LoadDamage
{
    int droppedCurves = 0;
    int droppedEvents = 0;
    int sortedLists = 0;
};

// Drops records whose keys have times that are no number, and puts the keys of the others in
// time order (keys that share a time keep their stored order).
template<class Record>
void CheckCurveRecords(std::vector<Record>& records, LoadDamage& damage)
{
    typedef typename std::remove_reference<decltype(records.front().curve)>::type Curve;
    typedef typename Curve::KeyframeType Key;
    // Records are compacted in place: i reads, kept writes, and kept never runs ahead of i. With
    // four records of which the second is dropped, the third moves to slot 1, the fourth to slot
    // 2, and the list is cut to three.
    size_t kept = 0;
    for (size_t i = 0; i < records.size(); ++i)
    {
        Curve& curve = records[i].curve;
        bool finite = true;
        bool ordered = true;
        const std::vector<Key>& keys = curve.GetKeys();
        for (size_t k = 0; k < keys.size(); ++k)
        {
            finite = finite && std::isfinite(keys[k].time);
            // Only a key earlier than its predecessor breaks the order; equal times are accepted.
            ordered = ordered && (k == 0 || !(keys[k].time < keys[k - 1].time));
        }
        // Decided before any sorting, because a NaN time compares false with everything and would
        // break the ordering std::stable_sort requires. Infinite times fail the same test and drop
        // the record as well.
        if (!finite)
        {
            ++damage.droppedCurves;
            continue;
        }
        if (!ordered)
        {
            // The sort works on a copy, since the keys are only readable through GetKeys; Assign
            // then puts them back and invalidates the curve's cached segments.
            std::vector<Key> sorted(keys);
            std::stable_sort(sorted.begin(), sorted.end(), KeysInTimeOrder<Key>);
            curve.Assign(sorted.data(), sorted.data() + sorted.size());
            ++damage.sortedLists;
        }
        // Skips moving a record onto itself, which could leave its strings and keys empty.
        if (kept != i)
            records[kept] = std::move(records[i]);
        ++kept;
    }
    records.resize(kept);
}
} // namespace

void SetAnimationClipChangedCallback(AnimationClipChangedCallback callback)
{
    s_ClipChangedCallback = callback;
}

bool ProvideAnimationClasses()
{
    return ProvideEngineClassImplementation(AnimationClip::kClassID, &AnimationClip::RegisterClass,
                                            &AnimationClip::InitializeClass, nullptr);
}

AnimationClip::AnimationClip(ObjectAllocator& allocator, ObjectCreationMode mode)
    : NamedObject(allocator, mode), m_CachedRange(0.0f, 0.0f)
{
}

AnimationClip::~AnimationClip()
{
    // Every state drops its pointer to the clip.
    NotifyClipChanged(nullptr, m_PlayingStates);
    // Cleared only after the callback, which receives this list to find the states that still
    // point to the clip.
    m_PlayingStates.Clear();
}

void AnimationClip::InitializeClass()
{
    SafeBinaryRead::RegisterFieldRename("AnimationClip", "m_UseCompression", "m_Compressed");
}

void AnimationClip::AwakeAfterLoad(int mode)
{
    // The base class goes first. Transfer fills the lists directly without touching the cached
    // range, so a loaded clip is marked as modified here.
    Super::AwakeAfterLoad(mode);
    ClipWasModified();
}

void AnimationClip::ClipWasModified()
{
    // The range is made stale before the callback runs, so a handler that asks for GetRange gets
    // one computed from the new curves.
    m_CachedRange = std::make_pair(kClipInfinity, -kClipInfinity);
    NotifyClipChanged(this, m_PlayingStates);
}

// Transform attributes go to the shared per-path records, anything else to a float curve of its
// own. For class 4, "m_LocalPosition.y" merges the curve into component 1 of the path's position
// record; the same attribute on another class replaces or adds one float curve.
void AnimationClip::SetCurve(const std::string& path, int32_t classID, int32_t script, const std::string& attribute,
                             const AnimationCurve* curve)
{
    // -1 is the value FloatCurve uses for "no class", so a curve stored under it would name no
    // component.
    if (classID == -1)
    {
        ErrorString("Can't assign curve because the type does not inherit from Component.");
        return;
    }
    bool changed = false;
    switch (TransformCurveKindOf(classID, attribute))
    {
    case kRotationCurve:
        changed = SetTransformCurve(m_RotationCurves, path, attribute, curve, true, "m_LocalRotation", "localRotation",
                                    "Can't remove individual animation rotation curve %s you must remove the entire "
                                    "animation curve with m_LocalRotation.");
        break;
    case kPositionCurve:
        changed = SetTransformCurve(m_PositionCurves, path, attribute, curve, false, "m_LocalPosition", "localPosition",
                                    "Can't remove individual position animation curve %s you must remove the entire "
                                    "animation curve with m_LocalPosition.");
        break;
    case kScaleCurve:
        changed = SetTransformCurve(m_ScaleCurves, path, attribute, curve, false, "m_LocalScale", "localScale",
                                    "Can't remove individual scale animation curve %s you must remove the entire "
                                    "animation curve with m_LocalScale.");
        break;
    case kNotTransformCurve:
    {
        // All four parts of the key must match. Two scripts on the same object with a property of
        // the same name therefore keep separate curves.
        FloatCurves::iterator found = m_FloatCurves.begin();
        while (found != m_FloatCurves.end() &&
               !(found->classID == classID && found->path == path && found->attribute == attribute &&
                 found->script == script))
            ++found;
        if (curve != nullptr)
        {
            if (found == m_FloatCurves.end())
            {
                m_FloatCurves.push_back(FloatCurve());
                // Taken from the end again because push_back may have invalidated the iterators.
                found = m_FloatCurves.end() - 1;
                found->path = path;
                found->attribute = attribute;
                found->classID = classID;
                found->script = script;
            }
            found->curve = *curve;
            // The assigned curve may bring along a segment cached by its source; dropping it makes
            // the first sample start from the keys.
            found->curve.InvalidateCache();
            changed = true;
        }
        else if (found != m_FloatCurves.end())
        {
            m_FloatCurves.erase(found);
            changed = true;
        }
        break;
    }
    }
    // Refused or pointless calls leave the cached range valid and the playing states undisturbed.
    if (changed)
        ClipWasModified();
}

void AnimationClip::ClearCurves()
{
    m_RotationCurves.clear();
    m_PositionCurves.clear();
    m_ScaleCurves.clear();
    m_FloatCurves.clear();
    ClipWasModified();
}

void AnimationClip::AddEvent(const AnimationEvent& event)
{
    // The binary search needs m_Events in time order, and inserting at its result keeps it so.
    // With events at 0, 1 and 2, a new one at 1 goes to index 1, ahead of the one already there.
    const Events::iterator at = std::lower_bound(m_Events.begin(), m_Events.end(), event.time, EventTimeLess);
    m_Events.insert(at, event);
    ClipWasModified();
}

std::pair<float, float> AnimationClip::GetRange()
{
    // Either half differing from the inverted pair means a range has been computed.
    if (m_CachedRange.first != kClipInfinity || m_CachedRange.second != -kClipInfinity)
        return m_CachedRange;
    std::pair<float, float> range(kClipInfinity, -kClipInfinity);
    // Widens the range to cover one more curve: (0, 2) and then (-1, 1) give (-1, 2). A curve
    // without keys reports (+infinity, -infinity), which changes neither end.
    const auto include = [&range](const std::pair<float, float>& curveRange) {
        range.first = std::min(range.first, curveRange.first);
        range.second = std::max(range.second, curveRange.second);
    };
    for (const QuaternionCurve& record : m_RotationCurves)
        include(record.curve.GetRange());
    for (const Vector3Curve& record : m_PositionCurves)
        include(record.curve.GetRange());
    for (const Vector3Curve& record : m_ScaleCurves)
        include(record.curve.GetRange());
    for (const FloatCurve& record : m_FloatCurves)
        include(record.curve.GetRange());
    // The list is in time order, so its first and last events bound all the others.
    if (!m_Events.empty())
        include(std::make_pair(m_Events.front().time, m_Events.back().time));
    // Still inverted means that no curve had keys and there were no events. The fallback is cached
    // like a real range, so the lists aren't walked again until the next change.
    if (range.first == kClipInfinity && range.second == -kClipInfinity)
        range = std::make_pair(0.0f, 1.0f);
    m_CachedRange = range;
    return range;
}

void AnimationClip::EnsureQuaternionContinuity()
{
    for (QuaternionCurve& record : m_RotationCurves)
        record.curve.EnsureQuaternionContinuity();
    // Key times stay, and so does the range.
    NotifyClipChanged(this, m_PlayingStates);
}

namespace
{
template<class Record>
void ClipRecordsToFrameRange(std::vector<Record>& records, int first, int last, int frameCount, float rate,
                             bool addLoopFrame)
{
    // The same in-place compaction as in CheckCurveRecords: a curve whose cut fails is skipped and
    // a later record takes its slot.
    size_t kept = 0;
    for (size_t i = 0; i < records.size(); ++i)
    {
        auto& curve = records[i].curve;
        if (!curve.ClipToFrameRange(first, last, rate))
            continue;
        // WrapModeToCurveWrapMode turns this mode into clamping, so outside the cut the curve
        // holds its end values instead of repeating.
        curve.SetPostInfinity(kWrapModeOnce);
        curve.SetPreInfinity(kWrapModeOnce);
        // Added after the cut, because the loop frame belongs to the shortened curve and its frame
        // count.
        if (addLoopFrame)
            curve.AddLoopFrame(frameCount, rate);
        if (kept != i)
            records[kept] = std::move(records[i]);
        ++kept;
    }
    records.resize(kept);
}
} // namespace

void AnimationClip::ClipToFrameRange(int firstFrame, int lastFrame, bool addLoopFrame)
{
    // From here on first <= last holds, which the frame count relies on. Frames 30 and 10 become
    // first 10 and last 30, a count of 21 with both ends included.
    const int first = std::min(firstFrame, lastFrame);
    const int last = std::max(firstFrame, lastFrame);
    const float rate = m_SampleRate;
    // Frames at a rate of zero, below it or no number at all lie at no time.
    if (!(rate > 0.0f) || !std::isfinite(rate))
    {
        ErrorStringObject(FormatString("Animation Clip %s can't be cut to frames %d to %d: its sample rate %g is not "
                                       "a positive number.",
                                       GetName(), first, last, static_cast<double>(rate)),
                          GetInstanceID());
        // Returns before any list is touched, so a bad rate can't leave some curves cut and others
        // not.
        return;
    }
    // Frame numbers come from scripts: the count of the widest range is more than an int holds.
    const int frameCount =
        static_cast<int>(std::min<int64_t>(int64_t(last) - int64_t(first) + 1, std::numeric_limits<int>::max()));
    ClipRecordsToFrameRange(m_RotationCurves, first, last, frameCount, rate, addLoopFrame);
    if (addLoopFrame)
    {
        // Runs once the loop frames are in place. Only rotations need it: a quaternion and its
        // negative are the same rotation, so two ends can agree as rotations and still differ in
        // sign, which would upset blending between them.
        for (QuaternionCurve& record : m_RotationCurves)
            record.curve.EnsureLoopContinuity();
    }
    ClipRecordsToFrameRange(m_PositionCurves, first, last, frameCount, rate, addLoopFrame);
    ClipRecordsToFrameRange(m_ScaleCurves, first, last, frameCount, rate, addLoopFrame);
    ClipRecordsToFrameRange(m_FloatCurves, first, last, frameCount, rate, addLoopFrame);
}

void AnimationClip::CompressRotationCurves(std::vector<CompressedAnimationCurve>& target) const
{
    // Clearing before the resize gives fresh records, so nothing of the caller's earlier contents
    // survives.
    target.clear();
    target.resize(m_RotationCurves.size());
    bool reported = false;
    for (size_t i = 0; i < m_RotationCurves.size(); ++i)
    {
        const AnimationCurveQuat& curve = m_RotationCurves[i].curve;
        // Testing the first key is enough because keys are in time order and no later one can be
        // more negative. The small tolerance lets rounding errors around 0 pass without a message.
        if (!reported && curve.GetKeyCount() > 0 && curve.GetKey(0).time < kNegativeKeyTime)
        {
            QUARN_LOG_AT(kLogModeLog,
                         FormatString("Animation Clip %s contains negative time keys. This may cause your animation "
                                      "to look wrong, as negative time keys are not supported in compressed animation "
                                      "clips!",
                                      GetName()),
                         GetInstanceID());
            reported = true;
        }
        target[i].CompressQuaternionCurve(m_RotationCurves[i]);
    }
}

int AnimationClip::DecompressRotationCurves(const std::vector<CompressedAnimationCurve>& source)
{
    // One slot per source record to unpack into; the slots of failed records are closed up below.
    m_RotationCurves.resize(source.size());
    size_t kept = 0;
    for (size_t i = 0; i < source.size(); ++i)
    {
        if (!source[i].DecompressQuaternionCurve(m_RotationCurves[i]))
            continue;
        // With three records of which the second fails, the third moves to slot 1, the list
        // shrinks to two and the function returns 1.
        if (kept != i)
            m_RotationCurves[kept] = std::move(m_RotationCurves[i]);
        ++kept;
    }
    // Counted before the resize from the source's size, as the list itself no longer shows how
    // many failed.
    const int dropped = static_cast<int>(source.size() - kept);
    m_RotationCurves.resize(kept);
    return dropped;
}

void AnimationClip::CheckLoadedCurves(int droppedCompressedCurves)
{
    LoadDamage damage;
    // Records lost while unpacking are already gone from the list, so their number has to be
    // passed in to appear in the message.
    damage.droppedCurves = droppedCompressedCurves;
    CheckCurveRecords(m_RotationCurves, damage);
    CheckCurveRecords(m_PositionCurves, damage);
    CheckCurveRecords(m_ScaleCurves, damage);
    CheckCurveRecords(m_FloatCurves, damage);

    const size_t eventCount = m_Events.size();
    // Events without a finite time go first, since NaN would make both the order test and the sort
    // below meaningless.
    m_Events.erase(std::remove_if(m_Events.begin(), m_Events.end(),
                                  [](const AnimationEvent& event) { return !std::isfinite(event.time); }),
                   m_Events.end());
    damage.droppedEvents = static_cast<int>(eventCount - m_Events.size());
    // The usual case of ordered events costs one pass and isn't reported; the stable sort keeps
    // events of equal time in their stored order.
    if (!std::is_sorted(m_Events.begin(), m_Events.end(), EventsInTimeOrder))
    {
        std::stable_sort(m_Events.begin(), m_Events.end(), EventsInTimeOrder);
        ++damage.sortedLists;
    }

    if (damage.droppedCurves == 0 && damage.droppedEvents == 0 && damage.sortedLists == 0)
        return;
    // One message sums up the whole clip, however many records were affected.
    ErrorStringObject(FormatString("Animation Clip %s holds damaged curves or events: %d curves and %d events that "
                                   "can't be played were removed, %d lists of keys or events were put in time order.",
                                   GetName(), damage.droppedCurves, damage.droppedEvents, damage.sortedLists),
                      GetInstanceID());
}

// Both rotation lists are transferred in every branch, plain first, so the sequence of fields is
// the same whether or not the clip is compressed. The list not in use goes through an empty local.
template<class TransferFunction>
int AnimationClip::TransferRotationCurves(TransferFunction& transfer)
{
    int dropped = 0;
    if constexpr (TransferFunction::IsReading())
    {
        // m_Compressed decides which list is believed, so it must already have been read when this
        // runs.
        if (m_Compressed)
        {
            QuaternionCurves ignored;
            transfer.Transfer(ignored, "m_RotationCurves", kHideInEditorMask);
            std::vector<CompressedAnimationCurve> compressed;
            // Data without the compressed list keeps the clip's present rotation curves.
            if constexpr (std::is_same<TransferFunction, SafeBinaryRead>::value)
                CompressRotationCurves(compressed);
            transfer.Transfer(compressed, "m_CompressedRotationCurves", kHideInEditorMask);
            // Replaces m_RotationCurves entirely; records that fail are counted for the error
            // CheckLoadedCurves logs.
            dropped = DecompressRotationCurves(compressed);
        }
        else
        {
            transfer.Transfer(m_RotationCurves, "m_RotationCurves", kHideInEditorMask);
            std::vector<CompressedAnimationCurve> ignored;
            transfer.Transfer(ignored, "m_CompressedRotationCurves", kHideInEditorMask);
        }
    }
    else if constexpr (TransferFunction::IsWriting())
    {
        if (m_Compressed)
        {
            QuaternionCurves none;
            transfer.Transfer(none, "m_RotationCurves", kHideInEditorMask);
            std::vector<CompressedAnimationCurve> compressed;
            // Packs into a local list, so writing leaves the rotation curves in memory as they
            // are.
            CompressRotationCurves(compressed);
            transfer.Transfer(compressed, "m_CompressedRotationCurves", kHideInEditorMask);
        }
        else
        {
            transfer.Transfer(m_RotationCurves, "m_RotationCurves", kHideInEditorMask);
            std::vector<CompressedAnimationCurve> none;
            transfer.Transfer(none, "m_CompressedRotationCurves", kHideInEditorMask);
        }
    }
    else
    {
        // The type tree and the reference walk: the rotation lists hold no references.
        transfer.Transfer(m_RotationCurves, "m_RotationCurves", kHideInEditorMask);
        std::vector<CompressedAnimationCurve> none;
        transfer.Transfer(none, "m_CompressedRotationCurves", kHideInEditorMask);
    }
    return dropped;
}

template<class TransferFunction>
void AnimationClip::Transfer(TransferFunction& transfer)
{
    // The order of the calls below is the order of the stored fields: moving one changes the
    // binary layout.
    Super::Transfer(transfer);
    transfer.SetFieldVersion(kAnimationClipVersion);
    transfer.Transfer(m_Compressed, "m_Compressed", kClipNotEditableMask);
    // The flag is a bool, so the stream is brought back to its alignment before the lists follow.
    transfer.AlignStream();
    // Has to come after m_Compressed, which it reads to choose between the two rotation lists.
    const int droppedCompressedCurves = TransferRotationCurves(transfer);
    transfer.Transfer(m_PositionCurves, "m_PositionCurves", kHideInEditorMask);
    transfer.Transfer(m_ScaleCurves, "m_ScaleCurves", kHideInEditorMask);
    transfer.Transfer(m_FloatCurves, "m_FloatCurves", kHideInEditorMask);
    transfer.Transfer(m_SampleRate, "m_SampleRate");
    transfer.TransferWithTypeString(m_WrapMode, "m_WrapMode", "int");
    transfer.Transfer(m_Events, "m_Events", kHideInEditorMask);
    // Waits until m_Events, the last field, has been read, because the check covers all four curve
    // lists and the events together.
    if constexpr (TransferFunction::IsReading())
        CheckLoadedCurves(droppedCompressedCurves);
}

QUARN_IMPLEMENT_TRANSFER(AnimationClip)

// Reads an animation clip from arbitrary bytes through the native, the byte-swapping or the
// converting reader (the converting one with the clip's own tree, or with the compression flag
// under its old name), then uses it as a load and a script do: wakes it, asks its range, cuts a
// copy's worth of frames (optionally with a loop frame), asks the range again and writes it back
// (compressing its rotation curves when the flag says so). What a read leaves must be playable:
// every key and event time a number, in time order. The data is one heap block of exactly its
// size.
//
//   byte 0: the reader, byte % 3: 0 native, 1 byte-swapped, 2 converting
//   byte 1: bit 0 add a loop frame; bit 1 the old flag name (converting reader); bit 4 big-endian
//           data (converting reader)
//   byte 2, 3: the first and last frame of the cut (signed)
//   then the clip data.

#include <cmath>
#include <cstdlib>
#include <vector>

#include "Fuzz/FuzzInputBlocks.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Serialize/TransferFunctions/MemoryStreamCacher.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/MainThread.h"

namespace
{
const size_t kClipHeaderSize = 4;
const uint8_t kAddLoopFrame = 0x01;
const uint8_t kOldFlagName = 0x02;
const uint8_t kClipBigEndian = 0x10;

void DiscardClipLog(const char*, std::string&, std::string&, int32_t, std::string&, int32_t&, uint32_t, int32_t) {}

TypeTree s_ClipTree;
TypeTree s_OldFlagTree;

template<class Curve>
void RequirePlayableKeys(const Curve& curve)
{
    for (int i = 0; i < curve.GetKeyCount(); ++i)
    {
        if (!std::isfinite(curve.GetKey(i).time) || (i > 0 && curve.GetKey(i).time < curve.GetKey(i - 1).time))
            std::abort();
    }
}

void RequirePlayable(AnimationClip& clip)
{
    for (const QuaternionCurve& record : clip.GetRotationCurves())
        RequirePlayableKeys(record.curve);
    for (const Vector3Curve& record : clip.GetPositionCurves())
        RequirePlayableKeys(record.curve);
    for (const Vector3Curve& record : clip.GetScaleCurves())
        RequirePlayableKeys(record.curve);
    for (const FloatCurve& record : clip.GetFloatCurves())
        RequirePlayableKeys(record.curve);
    const AnimationClip::Events& events = clip.GetEvents();
    for (size_t i = 0; i < events.size(); ++i)
    {
        if (!std::isfinite(events[i].time) || (i > 0 && events[i].time < events[i - 1].time))
            std::abort();
    }
}

bool SetupClipFuzzing()
{
    SetCurrentThreadAsMainThread();
    ResetClassRegistryForTests();
    ProvideAnimationClasses();
    RegisterEngineClasses();
    Object::BuildClassRegistry();
    AnimationClip::InitializeClass();
    RegisterStandardTransferConversions();
    // Damaged data logs an error per input: kept off the console.
    SetScriptLogHandler(DiscardClipLog);
    Object* clip = CreateObjectOfClass(AnimationClip::kClassID);
    TypeTreeBuildTransfer transfer(s_ClipTree, kNoTransferOptions, clip, sizeof(AnimationClip));
    clip->TransferTypeTreeBuild(transfer);
    DeleteObject(clip);
    s_OldFlagTree = s_ClipTree;
    for (TypeTree& child : s_OldFlagTree.m_Children)
    {
        if (child.m_Name == "m_Compressed")
            child.m_Name = "m_UseCompression";
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool s_Ready = SetupClipFuzzing();
    (void)s_Ready;
    if (size < kClipHeaderSize)
        return 0;
    const int reader = data[0] % 3;
    const uint8_t flags = data[1];
    const int firstFrame = static_cast<int8_t>(data[2]);
    const int lastFrame = static_cast<int8_t>(data[3]);
    const size_t objectSize = size - kClipHeaderSize;
    const std::vector<uint8_t> bytes(data + kClipHeaderSize, data + size);
    MemoryStreamCacher cacher(bytes);

    AnimationClip* clip = static_cast<AnimationClip*>(CreateObjectOfClass(AnimationClip::kClassID));
    if (reader == 0)
    {
        FuzzReadObjectWith<BinaryReadTransfer>(*clip, cacher, objectSize, kReadFromSerializedFile);
    }
    else if (reader == 1)
    {
        FuzzReadObjectWith<SwappedBinaryReadTransfer>(*clip, cacher, objectSize, kReadFromSerializedFile | kSwapEndianess);
    }
    else
    {
        const TypeTree& stored = (flags & kOldFlagName) != 0 ? s_OldFlagTree : s_ClipTree;
        const uint32_t options = kReadFromSerializedFile | ((flags & kClipBigEndian) != 0 ? kSwapEndianess : 0u);
        SafeBinaryRead transfer(stored, 0, objectSize, options);
        transfer.Init(cacher);
        clip->TransferSafeBinaryRead(transfer);
        transfer.GetCache().End();
    }
    RequirePlayable(*clip);
    clip->AwakeAfterLoad(kAwakeLoadedOnMainThread);
    clip->GetRange();
    clip->ClipToFrameRange(firstFrame, lastFrame, (flags & kAddLoopFrame) != 0);
    clip->ClipWasModified();
    clip->GetRange();
    std::vector<uint8_t> written;
    MemoryStreamCacher writeCacher(written);
    BinaryWriteTransfer write(kNoTransferOptions);
    write.GetCache().Init(writeCacher);
    clip->TransferBinaryWrite(write);
    write.GetCache().CompleteWriting();
    DeleteObject(clip);
    return 0;
}

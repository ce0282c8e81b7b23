// Reads an audio clip or an audio source from arbitrary bytes through the native, the
// byte-swapping or the converting reader (the converting one with the class's own tree stamped
// with any stored version, so the older layouts' conversions run over the data), then wakes it as
// a load does: a clip makes its sound on the sound system's no-sound output (its bytes reach the
// decoders), a source applies its settings. The data is one heap block of exactly its size.
//
//   byte 0: bit 0 the class (0 clip, 1 source); (byte >> 1) % 3 the reader: 0 native,
//           1 byte-swapped, 2 converting
//   byte 1: for the converting reader the stored version 1 + (byte % 3); bit 4 big-endian data
//   then the object data.

#include <cstdlib>
#include <type_traits>
#include <vector>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioServices.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Serialize/TransferFunctions/MemoryStreamCacher.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/MainThread.h"

namespace
{
const size_t kHeaderSize = 2;
const uint8_t kBigEndian = 0x10;

void DiscardLog(const char*, std::string&, std::string&, int32_t, std::string&, int32_t&, uint32_t, int32_t) {}

TypeTree s_Trees[2];

TypeTree BuildTree(int32_t classID)
{
    TypeTree tree;
    Object* object = CreateObjectOfClass(classID);
    const ClassRTTI* rtti = LookupClassRTTI(classID);
    TypeTreeBuildTransfer transfer(tree, kNoTransferOptions, object, rtti != nullptr ? rtti->size : 0);
    object->TransferTypeTreeBuild(transfer);
    DeleteObject(object);
    return tree;
}

bool Setup()
{
    SetCurrentThreadAsMainThread();
    ResetClassRegistryForTests();
    ProvideAudioClasses();
    RegisterEngineClasses();
    Object::BuildClassRegistry();
    RegisterStandardTransferConversions();
    // Corrupt data logs an error per input: kept off the console.
    SetScriptLogHandler(DiscardLog);
    AudioManager::SetOutputOverride(kSoundOutputTypeNoSound);
    AudioManager* manager = static_cast<AudioManager*>(CreateObjectOfClass(ClassID::AudioManager));
    GetGameManagerTable().managers[kAudioManagerSlot] = manager;
    manager->AwakeAfterLoad(kAwakeLoadedOnMainThread);
    s_Trees[0] = BuildTree(ClassID::AudioClip);
    s_Trees[1] = BuildTree(ClassID::AudioSource);
    return true;
}

template<class Reader>
void ReadWith(Object& object, MemoryStreamCacher& cacher, size_t size, uint32_t options)
{
    Reader transfer(options);
    transfer.GetCache().Init(cacher, 0, size);
    if constexpr (std::is_same<Reader, BinaryReadTransfer>::value)
        object.TransferBinaryRead(transfer);
    else
        object.TransferSwappedBinaryRead(transfer);
    transfer.GetCache().End();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool s_Ready = Setup();
    (void)s_Ready;
    if (size < kHeaderSize)
        return 0;
    const int classIndex = data[0] & 1;
    const int reader = (data[0] >> 1) % 3;
    const uint8_t flags = data[1];
    const size_t objectSize = size - kHeaderSize;
    const std::vector<uint8_t> bytes(data + kHeaderSize, data + size);
    MemoryStreamCacher cacher(bytes);

    Object* object = CreateObjectOfClass(classIndex == 0 ? ClassID::AudioClip : ClassID::AudioSource);
    if (reader == 0)
    {
        ReadWith<BinaryReadTransfer>(*object, cacher, objectSize, kReadFromSerializedFile);
    }
    else if (reader == 1)
    {
        ReadWith<SwappedBinaryReadTransfer>(*object, cacher, objectSize, kReadFromSerializedFile | kSwapEndianess);
    }
    else
    {
        TypeTree stored = s_Trees[classIndex];
        stored.m_Version = 1 + flags % 3;
        const uint32_t options = kReadFromSerializedFile | ((flags & kBigEndian) != 0 ? kSwapEndianess : 0u);
        SafeBinaryRead transfer(stored, 0, objectSize, options);
        transfer.Init(cacher);
        object->TransferSafeBinaryRead(transfer);
        transfer.GetCache().End();
    }
    object->CheckConsistency();
    if (classIndex == 0)
    {
        AudioClip* clip = static_cast<AudioClip*>(object);
        clip->LoadSound();
        clip->GetLength();
        clip->GetSampleCount();
        if (SoundLayer::Channel* channel = clip->CreateChannel())
            channel->stop();
    }
    else
    {
        AudioSource* source = static_cast<AudioSource*>(object);
        source->ApplyParameters();
        for (float distance : {0.0f, 1.0f, 1000.0f})
            source->GetRolloffGain(distance);
    }
    DeleteObject(object);
    return 0;
}

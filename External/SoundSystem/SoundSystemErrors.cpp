/*
 * Turns a result code into a fixed English sentence for logs and messages, with one switch and no
 * state of its own.
 */
#include "External/SoundSystem/SoundSystem.h"

// Each return is a string literal, so the pointer stays valid for the whole run, the caller must
// not free or write to it, and the call needs neither a system nor its lock.
const char* SoundErrorString(SoundResult result)
{
    switch (result)
    {
    case kSoundOK: return "No error.";
    case kSoundErrBadCommand: return "This object does not offer that operation.";
    case kSoundErrChannelAlloc: return "No voice could be had for the sound.";
    case kSoundErrChannelStolen: return "The voice now plays another sound.";
    case kSoundErrDspConnection: return "The unit cannot be connected there (it would make a cycle).";
    case kSoundErrDspNotFound: return "The unit is not in the chain.";
    case kSoundErrFileBad: return "The sound data could not be read.";
    case kSoundErrFileCouldNotSeek: return "The sound data could not be positioned.";
    case kSoundErrFileEof: return "The sound data ended before its required parts.";
    case kSoundErrFileNotFound: return "The sound file does not exist.";
    case kSoundErrFormat: return "The sound data is in a format that is not supported.";
    case kSoundErrInitialization: return "The sound system was not set up for this operation.";
    case kSoundErrInitialized: return "This cannot be changed once the sound system has started.";
    case kSoundErrInternal: return "The sound system failed internally.";
    // Also the answer of a channel handle whose voice has ended or was taken for another sound, so
    // it can turn up in ordinary play.
    case kSoundErrInvalidHandle: return "The handle names no live object.";
    case kSoundErrInvalidParam: return "A parameter is out of range.";
    case kSoundErrInvalidPosition: return "The position lies outside the sound.";
    case kSoundErrMemory: return "Out of memory.";
    case kSoundErrNeeds3d: return "The operation needs a 3D sound.";
    // A PCM read callback may answer this code to be asked again later, so there it means a wait
    // and not a failure.
    case kSoundErrNotReady: return "The sound is not ready yet.";
    case kSoundErrOutputInit: return "The output device could not be started.";
    case kSoundErrOutputNoDrivers: return "There is no output device.";
    case kSoundErrReverbInstance: return "The reverb properties could not be applied.";
    case kSoundErrUninitialized: return "The sound system has not been started.";
    case kSoundErrUnsupported: return "The object does not support this.";
    // Catches kSoundResultCount (25, one past the last code) and integers cast from outside the
    // enum, so the result is never null. A code added to the enum without a case here lands on
    // this text too.
    default: return "Unknown error.";
    }
}

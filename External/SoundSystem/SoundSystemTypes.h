#pragma once

// The value types of the sound system's interface: result codes, modes, formats, the records a
// caller fills in and the callbacks it installs. The numbers are the interface's own and stay put:
// callers store some of them (sound types, formats, speaker modes) in serialized data.

#include <cstdint>

enum SoundResult
{
    kSoundOK = 0,
    kSoundErrBadCommand,
    kSoundErrChannelAlloc,
    kSoundErrChannelStolen,
    kSoundErrDspConnection,
    kSoundErrDspNotFound,
    kSoundErrFileBad,
    kSoundErrFileCouldNotSeek,
    kSoundErrFileEof,
    kSoundErrFileNotFound,
    kSoundErrFormat,
    kSoundErrInitialization,
    kSoundErrInitialized,
    kSoundErrInternal,
    kSoundErrInvalidHandle,
    kSoundErrInvalidParam,
    kSoundErrInvalidPosition,
    kSoundErrMemory,
    kSoundErrNeeds3d,
    kSoundErrNotReady,
    kSoundErrOutputInit,
    kSoundErrOutputNoDrivers,
    kSoundErrReverbInstance,
    kSoundErrUninitialized,
    kSoundErrUnsupported,
    kSoundResultCount
};

// How a sound is made and played; bits combine.
typedef uint32_t SoundMode;
const SoundMode kSoundDefault = 0x00000000;
const SoundMode kSoundLoopOff = 0x00000001;
const SoundMode kSoundLoopNormal = 0x00000002;
const SoundMode kSoundLoopBidi = 0x00000004;
const SoundMode kSound2D = 0x00000008;
const SoundMode kSound3D = 0x00000010;
const SoundMode kSoundHardware = 0x00000020;
const SoundMode kSoundSoftware = 0x00000040;
const SoundMode kSoundCreateStream = 0x00000080;
const SoundMode kSoundCreateSample = 0x00000100;
const SoundMode kSoundCreateCompressedSample = 0x00000200;
const SoundMode kSoundOpenUser = 0x00000400;
const SoundMode kSoundOpenMemory = 0x00000800;
const SoundMode kSoundOpenRaw = 0x00001000;
const SoundMode kSoundOpenOnly = 0x00002000;
const SoundMode kSoundAccurateTime = 0x00004000;
const SoundMode kSoundMpegSearch = 0x00008000;
const SoundMode kSoundNonBlocking = 0x00010000;
const SoundMode kSoundUnique = 0x00020000;
const SoundMode kSound3DHeadRelative = 0x00040000;
const SoundMode kSound3DWorldRelative = 0x00080000;
const SoundMode kSound3DLogRolloff = 0x00100000;
const SoundMode kSound3DLinearRolloff = 0x00200000;
const SoundMode kSoundIgnoreTags = 0x02000000;
const SoundMode kSound3DCustomRolloff = 0x04000000;

typedef uint32_t SoundInitFlags;
const SoundInitFlags kSoundInitNormal = 0x00000000;

typedef uint32_t SoundCaps;
const SoundCaps kSoundCapsNone = 0x00000000;

typedef uint32_t SoundTimeUnit;
const SoundTimeUnit kSoundTimeUnitMs = 0x00000001;
const SoundTimeUnit kSoundTimeUnitPcm = 0x00000002;
const SoundTimeUnit kSoundTimeUnitPcmBytes = 0x00000004;
const SoundTimeUnit kSoundTimeUnitRawBytes = 0x00000008;

typedef uint32_t SoundDebugLevel;

enum SoundOutputType
{
    kSoundOutputTypeAutoDetect = 0,
    kSoundOutputTypeNoSound = 2,
    // The machine's playback device through SDL.
    kSoundOutputTypeSdl = 20,
    // Nothing plays by itself: System::mixManualOutput mixes the frames asked for into memory,
    // and into a WAV file when System::setManualOutputFile named one before init.
    kSoundOutputTypeManual = 21,
};

enum SoundSpeakerMode
{
    kSoundSpeakerModeRaw = 0,
    kSoundSpeakerModeMono = 1,
    kSoundSpeakerModeStereo = 2,
    kSoundSpeakerModeQuad = 3,
    kSoundSpeakerModeSurround = 4,
    kSoundSpeakerMode5Point1 = 5,
    kSoundSpeakerMode7Point1 = 6,
    kSoundSpeakerModeProLogic = 7,
    kSoundSpeakerModeMax
};

enum SoundFormat
{
    kSoundFormatNone = 0,
    kSoundFormatPcm8 = 1,
    kSoundFormatPcm16 = 2,
    kSoundFormatPcm24 = 3,
    kSoundFormatPcm32 = 4,
    kSoundFormatPcmfloat = 5,
    kSoundFormatGcadpcm = 6,
    kSoundFormatImaAdpcm = 7,
    kSoundFormatVag = 8,
    kSoundFormatXma = 9,
    kSoundFormatMpeg = 10,
    kSoundFormatMax
};

enum SoundType
{
    kSoundTypeUnknown = 0,
    kSoundTypeAac = 1,
    kSoundTypeAiff = 2,
    kSoundTypeAsf = 3,
    kSoundTypeAt3 = 4,
    kSoundTypeCdda = 5,
    kSoundTypeDls = 6,
    kSoundTypeFlac = 7,
    kSoundTypeFsb = 8,
    kSoundTypeGcadpcm = 9,
    kSoundTypeIt = 10,
    kSoundTypeMidi = 11,
    kSoundTypeMod = 12,
    kSoundTypeMpeg = 13,
    kSoundTypeOggVorbis = 14,
    kSoundTypePlaylist = 15,
    kSoundTypeRaw = 16,
    kSoundTypeS3m = 17,
    kSoundTypeSf2 = 18,
    kSoundTypeUser = 19,
    kSoundTypeWav = 20,
    kSoundTypeXm = 21,
    kSoundTypeXma = 22,
    kSoundTypeMax
};

enum SoundChannelIndex
{
    kSoundChannelFree = -1,
    // Play on the channel handle passed in: the same voice when nothing else took it since.
    kSoundChannelReuse = -2,
};

enum SoundDelayType
{
    kSoundDelayTypeEndMs = 0,
    kSoundDelayTypeDspClockStart = 1,
    kSoundDelayTypeDspClockEnd = 2,
    kSoundDelayTypeDspClockPause = 3,
};

enum SoundDspType
{
    kSoundDspTypeUnknown = 0,
    kSoundDspTypeLowPass = 3,
    kSoundDspTypeHighPass = 5,
    kSoundDspTypeEcho = 6,
    kSoundDspTypeDistortion = 8,
    kSoundDspTypeChorus = 12,
    kSoundDspTypeSfxReverb = 17,
};

enum SoundFftWindow
{
    kSoundDspFftWindowRect = 0,
    kSoundDspFftWindowTriangle,
    kSoundDspFftWindowHamming,
    kSoundDspFftWindowHanning,
    kSoundDspFftWindowBlackman,
    kSoundDspFftWindowBlackmanHarris,
    kSoundDspFftWindowMax
};

enum SoundSystemCallbackType
{
    kSoundSystemCallbackTypeDeviceListChanged = 0,
    kSoundSystemCallbackTypeMemoryAllocationFailed = 1,
};

struct SoundVector
{
    float x;
    float y;
    float z;
};

// The C-side handle types the callbacks receive; cast to the SoundLayer:: class of the same name.
struct SoundSystemObject;
struct SoundObject;
struct SoundChannelObject;

typedef SoundResult (*SoundSystemCallback)(SoundSystemObject* system, SoundSystemCallbackType type, void* commanddata1,
                                            void* commanddata2);
// The gain of a 3D channel made with kSound3DCustomRolloff at a distance from the listener; asked
// in System::update on the caller's thread, and clamped to 0..1 by the sound system.
typedef float (*SoundRolloffCallback)(SoundChannelObject* channel, float distance);

// File callbacks of a sound read from the caller's own store (the name is handed to open as is).
typedef SoundResult (*SoundFileOpenCallback)(const char* name, int unicode, unsigned int* filesize, void** handle,
                                              void** userdata);
typedef SoundResult (*SoundFileCloseCallback)(void* handle, void* userdata);
typedef SoundResult (*SoundFileReadCallback)(void* handle, void* buffer, unsigned int sizebytes,
                                              unsigned int* bytesread, void* userdata);
typedef SoundResult (*SoundFileSeekCallback)(void* handle, unsigned int pos, void* userdata);

// PCM that the caller produces (kSoundOpenUser): fill datalen bytes in the record's format, or
// answer kSoundErrNotReady to be asked again later without consuming anything.
typedef SoundResult (*SoundPcmReadCallback)(SoundObject* sound, void* data, unsigned int datalen);
typedef SoundResult (*SoundPcmSetPositionCallback)(SoundObject* sound, int subsound, unsigned int position,
                                                    SoundTimeUnit postype);

// What createSound is told beside the name or data. A caller zeroes it and sets cbsize to
// kSoundCreateInfoSize (the record's published size) or to sizeof the record.
struct SoundCreateInfo
{
    int cbsize;
    unsigned int length;         // bytes of memory data, or of a file read from fileoffset
    unsigned int fileoffset;
    int numchannels;             // raw and user sounds
    int defaultfrequency;        // raw and user sounds
    SoundFormat format;    // raw and user sounds
    unsigned int decodebuffersize;
    int initialsubsound;
    int numsubsounds;
    int* inclusionlist;
    int inclusionlistnum;
    SoundPcmReadCallback pcmreadcallback;
    SoundPcmSetPositionCallback pcmsetposcallback;
    void* nonblockcallback;
    const char* dlsname;
    const char* encryptionkey;
    int maxpolyphony;
    void* userdata;              // the new sound's user data
    SoundType suggestedsoundtype;
    SoundFileOpenCallback useropen;
    SoundFileCloseCallback userclose;
    SoundFileReadCallback userread;
    SoundFileSeekCallback userseek;
};
const int kSoundCreateInfoSize = 124;

struct SoundReverbProperties
{
    int Instance;
    int Environment;
    float EnvSize;
    float EnvDiffusion;
    int Room;
    int RoomHF;
    int RoomLF;
    float DecayTime;
    float DecayHFRatio;
    float DecayLFRatio;
    int Reflections;
    float ReflectionsDelay;
    SoundVector ReflectionsPan;
    int Reverb;
    float ReverbDelay;
    SoundVector ReverbPan;
    float EchoTime;
    float EchoDepth;
    float ModulationTime;
    float ModulationDepth;
    float AirAbsorptionHF;
    float HFReference;
    float LFReference;
    float RoomRolloffFactor;
    float Diffusion;
    float Density;
    unsigned int Flags;
};

// A unit of the caller's own: read is given inchannels-interleaved input and writes outchannels
// (the same count here) of output.
struct SoundDspState
{
    void* instance;   // the SoundLayer::DSP
    void* plugindata; // the description's userdata
};
typedef SoundResult (*SoundDspReadCallback)(SoundDspState* state, float* inbuffer, float* outbuffer,
                                             unsigned int length, int inchannels, int outchannels);
struct SoundDspDescription
{
    char name[32];
    SoundDspReadCallback read;
    void* userdata;
};

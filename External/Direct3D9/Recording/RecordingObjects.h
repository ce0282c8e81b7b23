#pragma once

// The recording implementations of the layer's objects (D3D9Recorder.h describes them).

namespace D3D9
{
class Library;
}

namespace D3D9Recording
{
class Recorder;

// The library that the recorder's loader hands out; owned by the caller of D3D9::LoadLibrary.
D3D9::Library* CreateRecordingLibrary(Recorder& recorder);
} // namespace D3D9Recording

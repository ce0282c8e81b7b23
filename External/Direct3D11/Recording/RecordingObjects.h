#pragma once

// The recording implementations of the layer's objects (D3D11Recorder.h describes them).

namespace D3D11
{
class Library;
}

namespace D3D11Recording
{
class Recorder;

// The library that the recorder's loader hands out; owned by the caller of D3D11::LoadLibrary.
D3D11::Library* CreateRecordingLibrary(Recorder& recorder);
} // namespace D3D11Recording

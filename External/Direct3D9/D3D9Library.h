#pragma once

// Loading our Direct3D 9 layer. The product has no Direct3D 9 on this platform: loading finds no
// library and the engine falls back to OpenGL. Tests install a loader of their own (the recording
// implementation) before the device is created.
//
// Main thread only.

#include <cstdint>

namespace D3D9
{
class Object;

// What loading the library gives: its creation entry, which a broken install may lack.
class Library
{
public:
    virtual ~Library() = default;
    virtual bool HasCreateEntry() const = 0;
    // The Direct3D 9 object, or null when the installed runtime is older than `sdkVersion`.
    virtual Object* Create(uint32_t sdkVersion) = 0;
};

// Null when no library can be loaded. The caller owns the result and gives it to FreeLibrary.
typedef Library* (*LibraryLoader)();

Library* LoadLibrary();
void FreeLibrary(Library* library);

// Installs the loader that LoadLibrary uses from now on; null puts the product's back.
void SetLibraryLoader(LibraryLoader loader);
} // namespace D3D9

#pragma once

// The loader that a Direct3D layer's LoadLibrary calls. The product's loader finds nothing on this
// platform, so an empty slot loads nothing; tests install the recording implementation's loader.
//
// Main thread only.

namespace Direct3D
{
template <class Library> class LibraryLoaderSlot
{
public:
    typedef Library* (*Loader)();

    // Null when no library can be loaded.
    Library* Load() const { return m_Loader != nullptr ? m_Loader() : nullptr; }
    // Null puts the product's back.
    void Install(Loader loader) { m_Loader = loader; }

private:
    // Constant-initialised: loading may be asked for before any other static is constructed.
    Loader m_Loader = nullptr;
};
} // namespace Direct3D

#include "External/Direct3D9/D3D9Library.h"

#include "External/Direct3DCommon/LibraryLoaderSlot.h"

namespace D3D9
{
namespace
{
// This platform ships no Direct3D 9 runtime: the product's loader is the empty slot.
Direct3D::LibraryLoaderSlot<Library> s_Loader;
} // namespace

Library* LoadLibrary()
{
    return s_Loader.Load();
}

void FreeLibrary(Library* library)
{
    delete library;
}

void SetLibraryLoader(LibraryLoader loader)
{
    s_Loader.Install(loader);
}
} // namespace D3D9

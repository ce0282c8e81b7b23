#include "External/Direct3D11/D3D11Library.h"

#include "External/Direct3DCommon/LibraryLoaderSlot.h"

namespace D3D11
{
namespace
{
// This platform ships no Direct3D 11 runtime: the product's loader is the empty slot.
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
} // namespace D3D11

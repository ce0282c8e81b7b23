#include "External/Direct3D11/D3D11Library.h"

namespace D3D11
{
namespace
{
// This platform ships no Direct3D 11 runtime.
Library* LoadProductLibrary()
{
    return nullptr;
}

LibraryLoader s_Loader = &LoadProductLibrary;
} // namespace

Library* LoadLibrary()
{
    return s_Loader();
}

void FreeLibrary(Library* library)
{
    delete library;
}

void SetLibraryLoader(LibraryLoader loader)
{
    s_Loader = loader != nullptr ? loader : &LoadProductLibrary;
}
} // namespace D3D11

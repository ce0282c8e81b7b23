#pragma once

// The base of every object of our Direct3D 9 and Direct3D 11 layers. Objects are reference
// counted as the API's are: whoever receives an object from a Create or Get call holds one
// reference and gives it back with Release.

#include <cstdint>

namespace Direct3D
{
class Unknown
{
public:
    virtual uint32_t AddRef() = 0;
    // Deletes the object when the last reference goes; answers the references left.
    virtual uint32_t Release() = 0;

protected:
    virtual ~Unknown() = default;
};

// Gives back the reference the pointer holds, if any, and clears the pointer.
template <class T> void SafeRelease(T*& object)
{
    if (object != nullptr)
        object->Release();
    object = nullptr;
}
} // namespace Direct3D

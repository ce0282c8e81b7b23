#pragma once

// What texture environments and property sheets read of a texture object. Texture assets live in
// a library above this one, so a texture hands over this record (Texture::GetShaderTexture)
// instead of itself: its device name and dimension, the texel size shaders see, the size of its
// device texture, and the UV scale and mip bias that environments copy when they take it.
//
// Every texture owns one TexEnvUserList: the environments that currently show it. An environment
// joins when it is given the texture and leaves when it takes another one or dies, so a texture
// can push later changes of its UV scale and mip bias into every one of them.
//
// Main thread only.

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Utilities/IntrusiveList.h"

class TexEnv;
class TexEnvUserList;

struct ShaderTexture
{
    TextureID textureID = 0;
    int dimension = kTexDimNone; // TextureDimension
    float texelSizeX = 1.0f;     // 1 / width
    float texelSizeY = 1.0f;     // 1 / height
    int deviceWidth = 0;         // of the device texture
    int deviceHeight = 0;
    float uvScaleX = 1.0f;
    float uvScaleY = 1.0f;
    float mipBias = 0.0f;
    TexEnvUserList* users = nullptr; // null: the environment joins no list
};

class TexEnvUserList
{
public:
    TexEnvUserList() = default;
    // Every environment still linked is unlinked; they keep the values they copied.
    ~TexEnvUserList() = default;
    TexEnvUserList(const TexEnvUserList&) = delete;
    TexEnvUserList& operator=(const TexEnvUserList&) = delete;

    void NotifyUVScaleChanged(float x, float y);
    void NotifyMipBiasChanged(float bias);
    size_t Count() const { return m_Users.Count(); }

private:
    friend class TexEnv;
    IntrusiveList m_Users;
};

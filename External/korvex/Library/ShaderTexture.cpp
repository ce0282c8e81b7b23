/*
 * Pushes a texture's changed UV scale or mip bias into each environment linked in its user list,
 * replacing the copied values.
 */
#include "External/korvex/Library/ShaderTexture.h"

#include "External/korvex/Library/TexEnv.h"

void TexEnvUserList::NotifyUVScaleChanged(float x, float y)
{
    for (TexEnv& user : m_Users.Elements<TexEnv>())
        user.SetUVScale(x, y);
}

void TexEnvUserList::NotifyMipBiasChanged(float bias)
{
    for (TexEnv& user : m_Users.Elements<TexEnv>())
        user.SetMipBias(bias);
}

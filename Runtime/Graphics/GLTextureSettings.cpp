/*
 * Keeps a texture's sampling settings within range and turns them into device state. Apply
 * combines the texture's own request with the two process-wide limits and the device's maximum at
 * the moment it is called. Transfer passes the four stored fields through, and CheckConsistency
 * brings the filter and wrap modes back into their enums.
 */
#include "Runtime/Graphics/GLTextureSettings.h"

#include <algorithm>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
int s_UserMinAniso = 1;
int s_UserMaxAniso = 16;
} // namespace

void GLTextureSettings::Reset()
{
    m_FilterMode = kTexFilterBilinear;
    m_Aniso = 1;
    m_MipBias = 0.0f;
    m_WrapMode = kTexWrapRepeat;
}

void GLTextureSettings::CheckConsistency()
{
    // A stored 7 becomes 2 and -1 becomes 0. The anisotropy is left as read, since Apply limits
    // it.
    m_FilterMode = std::min(std::max(m_FilterMode, static_cast<int32_t>(kTexFilterNearest)),
                            static_cast<int32_t>(kTexFilterTrilinear));
    if (m_WrapMode < kTexWrapRepeat)
        m_WrapMode = kTexWrapRepeat;
    if (m_WrapMode > kTexWrapClamp)
        m_WrapMode = kTexWrapClamp;
}

void GLTextureSettings::Apply(TextureID textureID, int dimension, bool hasMipMap) const
{
    GfxDevice* device = GetGfxDevicePointer();
    if (device == nullptr || !device->HasTexture(textureID))
        return;
    int aniso = 1;
    if (m_Aniso != 0 && m_FilterMode != kTexFilterNearest)
    {
        aniso = m_Aniso;
        // With limits 4 and 8, a request of 1 gives 4 and 16 gives 8, while 0 has skipped this
        // block and stays 1. The maximum is tested last, so it wins over a larger minimum.
        if (aniso < s_UserMinAniso)
            aniso = s_UserMinAniso;
        if (aniso > s_UserMaxAniso)
            aniso = s_UserMaxAniso;
        // The user limits may be anything a script or a file set; the device takes only what it has.
        aniso = std::min(std::max(aniso, 1), std::max(gGraphicsCaps.maxAnisoLevel, 1));
    }
    device->SetTextureParams(textureID, static_cast<TextureDimension>(dimension), m_FilterMode, m_WrapMode, aniso,
                             hasMipMap);
}

void SetAnisoLimits(int minimum, int maximum)
{
    // Only stored here: a texture on the device keeps its anisotropy until Apply runs for it
    // again.
    s_UserMinAniso = minimum;
    s_UserMaxAniso = maximum;
    if (minimum < 1)
        ErrorString("gUserMinAniso < 1");
    if (maximum > 16)
        ErrorString("gUserMaxAniso > 16");
}

void GetAnisoLimits(int& outMinimum, int& outMaximum)
{
    outMinimum = s_UserMinAniso;
    outMaximum = s_UserMaxAniso;
}

template<class TransferFunction>
void GLTextureSettings::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_FilterMode, "m_FilterMode");
    transfer.Transfer(m_Aniso, "m_Aniso");
    transfer.Transfer(m_MipBias, "m_MipBias");
    transfer.Transfer(m_WrapMode, "m_WrapMode");
}

// The template's body is visible only in this file, so a transfer type used elsewhere needs its
// line here to link.
template void GLTextureSettings::Transfer(RemapReferencesTransfer& transfer);
template void GLTextureSettings::Transfer(BinaryReadTransfer& transfer);
template void GLTextureSettings::Transfer(SwappedBinaryReadTransfer& transfer);
template void GLTextureSettings::Transfer(BinaryWriteTransfer& transfer);
template void GLTextureSettings::Transfer(SafeBinaryRead& transfer);
template void GLTextureSettings::Transfer(TypeTreeBuildTransfer& transfer);

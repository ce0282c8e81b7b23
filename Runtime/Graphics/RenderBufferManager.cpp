/*
 * Lends out temporary render textures and takes them back, tracking each by instance ID in one of
 * two containers. GetTempBuffer moves a matching texture from the free list to the taken set, or
 * makes a new one; ReleaseTempBuffer moves it back with the current frame number. GarbageCollect
 * advances that number and destroys what has lain unused too long, so it has to run once a frame
 * for the ages to mean frames. The viewport function is shared by the whole process and has to be
 * installed before a request can use the camera's size.
 */
#include "Runtime/Graphics/RenderBufferManager.h"

#include <memory>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
std::unique_ptr<RenderBufferManager> s_RenderBufferManager;
RenderBufferManager::CurrentCameraViewportFunction s_CurrentCameraViewport = nullptr;

void DestroyTexture(int32_t instanceID)
{
    DeleteObject(PPtr<RenderTexture>(instanceID).ResolveChecked());
}
} // namespace

RenderTexture* RenderBufferManager::GetTempBuffer(int width, int height, int depthFormat, int colorFormat,
                                                  bool cubemap, bool powerOfTwo)
{
    // The default is turned into a concrete format first, because the search below compares it
    // with the format a pooled texture really has.
    if (colorFormat == kRTFormatDefault)
    {
        GfxDevice* device = GetGfxDevicePointer();
        colorFormat = device != nullptr ? device->GetDefaultRenderTextureFormat() : kRTFormatARGB32;
    }
    if (width <= 0 || height <= 0)
    {
        // A camera viewport gives no size for a cube map, so -1 is not accepted for one.
        if (cubemap)
            return nullptr;
        Rectf viewport;
        if (s_CurrentCameraViewport == nullptr || !s_CurrentCameraViewport(viewport))
            return nullptr;
        // Each side is replaced on its own: (-1, 256) under a viewport 799.6 wide asks for 800 x
        // 256.
        if (width == -1)
            width = static_cast<int>(viewport.width + 0.5f);
        if (height == -1)
            height = static_cast<int>(viewport.height + 0.5f);
    }
    else if (cubemap && (!IsPowerOfTwoSide(width) || width != height))
    {
        return nullptr;
    }

    // A power-of-two texture is made at its rounded size: a request finds it again by that size,
    // or a per-frame request for the same size would make a texture every frame.
    const int madeWidth = powerOfTwo ? RenderTexture::RoundToNearestPowerOfTwo(width) : width;
    // For example, a 300 x 200 request with the flag set is looked up as 256 x 256.
    const int madeHeight = powerOfTwo ? RenderTexture::RoundToNearestPowerOfTwo(height) : height;
    for (auto entry = m_Free.begin(); entry != m_Free.end(); ++entry)
    {
        // The ID may no longer resolve if something else destroyed the texture; the entry is
        // passed over here and leaves the list when it ages out.
        RenderTexture* texture = PPtr<RenderTexture>(entry->instanceID).ResolveChecked();
        if (texture == nullptr || texture->GetDepthFormat() != depthFormat ||
            texture->GetColorFormat() != colorFormat || texture->IsCubemap() != cubemap ||
            texture->GetIsPowerOfTwo() != powerOfTwo || texture->GetWidth() != madeWidth ||
            texture->GetHeight() != madeHeight)
            continue;
        // The ID is copied to the taken set first, as erasing the entry invalidates the iterator.
        m_Taken.insert(entry->instanceID);
        m_Free.erase(entry);
        // The previous borrower may have changed the sampling; its pixels stay as they were.
        texture->GetSettings().Reset();
        texture->GetSettings().m_WrapMode = kTexWrapClamp;
        texture->ApplySettings();
        return texture;
    }

    ++m_CreatedCount;
    RenderTexture* texture = static_cast<RenderTexture*>(CreateObjectOfClass(ClassID::RenderTexture));
    if (texture == nullptr)
        return nullptr;
    // Everything is set before AwakeAfterLoad, which rounds the sides and corrects the formats.
    // The setters also refuse changes once surfaces exist, and none have been made yet.
    texture->ResetToDefaults();
    texture->SetIsPowerOfTwo(powerOfTwo);
    texture->SetHideFlags(4);
    texture->SetName(FormatString("TempBuffer %d", m_CreatedCount).c_str());
    texture->SetWidth(width);
    texture->SetHeight(height);
    texture->SetColorFormat(colorFormat);
    texture->SetDepthFormat(depthFormat);
    texture->SetCubemap(cubemap);
    texture->AwakeAfterLoad(kAwakeCreatedAtRunTime);
    m_Taken.insert(texture->GetInstanceID());
    return texture;
}

void RenderBufferManager::ReleaseTempBuffer(RenderTexture* texture)
{
    if (texture == nullptr)
        return;
    // A second release of the same texture ends up here too, since the first one removed its ID;
    // this keeps an ID from entering the free list twice.
    if (m_Taken.erase(texture->GetInstanceID()) == 0)
    {
        ErrorStringObject("Attempting to release RenderTexture that were not gotten as a temp buffer",
                          texture->GetInstanceID());
        return;
    }
    // Appending keeps the list ordered by age, so the search in GetTempBuffer reuses the
    // longest-idle match first.
    m_Free.push_back(FreeEntry{m_FrameCounter, texture->GetInstanceID()});
}

void RenderBufferManager::GarbageCollect()
{
    ++m_FrameCounter;
    for (auto entry = m_Free.begin(); entry != m_Free.end();)
    {
        // A texture returned at frame 10 has age 15 at frame 25 and stays; at frame 26 it is
        // destroyed.
        const int age = m_FrameCounter - entry->frame;
        // A stamp from the future can only come from a wrapped counter: treat it as old.
        if (age > kMaxUnusedFrames || entry->frame > m_FrameCounter)
        {
            // The ID is saved before the erase invalidates the entry, and the entry is gone before
            // the texture is destroyed.
            const int32_t instanceID = entry->instanceID;
            entry = m_Free.erase(entry);
            DestroyTexture(instanceID);
        }
        else
        {
            ++entry;
        }
    }
}

void RenderBufferManager::Cleanup()
{
    // Both containers are emptied before any destruction, so nothing destroyed can reach them.
    std::set<int32_t> taken;
    taken.swap(m_Taken);
    std::list<FreeEntry> free;
    free.swap(m_Free);
    for (int32_t instanceID : taken)
        DestroyTexture(instanceID);
    for (const FreeEntry& entry : free)
        DestroyTexture(entry.instanceID);
}

void RenderBufferManager::SetCurrentCameraViewportFunction(CurrentCameraViewportFunction function)
{
    s_CurrentCameraViewport = function;
}

RenderBufferManager& GetRenderBufferManager()
{
    if (s_RenderBufferManager == nullptr)
        s_RenderBufferManager = std::make_unique<RenderBufferManager>();
    return *s_RenderBufferManager;
}

void DestroyRenderBufferManager()
{
    // This frees only the bookkeeping: the manager has no destructor that destroys textures, which
    // is why Cleanup comes first. A later GetRenderBufferManager call would start a new, empty
    // pool.
    s_RenderBufferManager.reset();
}

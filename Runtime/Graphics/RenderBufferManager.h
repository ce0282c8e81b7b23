#pragma once

// The pool of temporary render textures that rendering code and scripts borrow for a frame or
// two. A returned texture is reused by the next request with the same parameters (a power-of-two
// request by its rounded size), and
// destroyed once nobody has asked for it for more than 15 frames. Entries hold instance IDs, so a
// texture something else destroyed is simply skipped.
//
// Main thread only.

#include <cstdint>
#include <list>
#include <set>

#include "Runtime/Math/Rect.h"

class RenderTexture;

class RenderBufferManager
{
public:
    // Frames a returned texture stays reusable before the collection destroys it.
    static const int kMaxUnusedFrames = 15;

    RenderBufferManager() = default;
    RenderBufferManager(const RenderBufferManager&) = delete;
    RenderBufferManager& operator=(const RenderBufferManager&) = delete;

    // A side of -1 takes the current camera's pixel size (rounded to the nearest pixel); null then
    // while there is no current camera. Null for a cube map without a positive power-of-two
    // square size. Colour format 7 is the device's default. A new texture is not created on the
    // device until its first use.
    RenderTexture* GetTempBuffer(int width, int height, int depthFormat, int colorFormat, bool cubemap,
                                 bool powerOfTwo);
    // Null is ignored; a texture that was not handed out by the pool is reported and kept.
    void ReleaseTempBuffer(RenderTexture* texture);
    // The per-frame step: ages the returned textures and destroys the old ones.
    void GarbageCollect();
    // Destroys every pooled texture, taken or returned.
    void Cleanup();

    // The pixel viewport of the current camera, false when there is none. Cameras live above the
    // textures; the render manager installs this while it exists.
    typedef bool (*CurrentCameraViewportFunction)(Rectf& outViewport);
    static void SetCurrentCameraViewportFunction(CurrentCameraViewportFunction function);

    int GetTakenCount() const { return static_cast<int>(m_Taken.size()); }
    int GetFreeCount() const { return static_cast<int>(m_Free.size()); }

private:
    struct FreeEntry
    {
        int frame;
        int32_t instanceID;
    };

    std::list<FreeEntry> m_Free; // oldest first
    std::set<int32_t> m_Taken;
    int m_CreatedCount = 0;
    int m_FrameCounter = 0;
};

// The process's pool: made on first use, deleted by DestroyRenderBufferManager (after Cleanup)
// at shut-down.
RenderBufferManager& GetRenderBufferManager();
void DestroyRenderBufferManager();

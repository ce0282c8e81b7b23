#pragma once

// A texture whose pixels a decoder replaces frame by frame. It keeps a CPU frame buffer of ARGB32
// texels (rows bottom-up), a power-of-two device texture large enough for it, and takes part in
// the process-wide list of video textures the player loop updates once per frame.
//
// The frame buffer has one column and one row more than the frame when the power-of-two size
// leaves room: the decoder copies the frame's last column and top row there, so bilinear
// sampling at the frame's edge never blends in stale texels. The texture's UV scale tells
// materials which part of the device texture holds the frame.
//
// Not a registered class of its own (MovieTexture is the only kind). Main thread only, but for a
// texture the loading thread reads: it joins the update list only when the main thread wakes it
// (AwakeAfterLoad), and one deleted before that leaves the list alone.

#include <cstdint>
#include <memory>

#include "Runtime/Graphics/Texture.h"

class BaseVideoTexture : public Texture
{
public:
    BaseVideoTexture(ObjectAllocator& allocator, ObjectCreationMode mode);
    // Frees the frame buffer, leaves the update list and deletes the device texture.
    ~BaseVideoTexture() override;

    // Joins the update list, if the texture was made off the main thread.
    void AwakeAfterLoad(int mode) override;

    // Decodes the due frame and uploads it; called only while playing.
    virtual void UpdateVideoFrame() = 0;
    virtual void Play() { m_IsPlaying = true; }
    virtual void Pause() { m_IsPlaying = false; }
    virtual void Stop() { m_IsPlaying = false; }
    virtual bool IsPlaying() const { return m_IsPlaying; }

    int GetDimension() const override { return kTexDim2D; }
    // The frame, unscaled, into the destination; false without a frame buffer.
    bool ExtractImage(ImageReference& destination, int imageIndex) const override;
    int GetDataWidth() const override { return m_VideoWidth; }
    int GetDataHeight() const override { return m_VideoHeight; }
    // Every frame upload replaces the pixels: there is nothing to upload again.
    void ReuploadToDevice() override {}

    // Sizes the frame buffer and the device texture for frames of width x height. A movie without
    // pictures (0 x 0) gets neither and keeps a UV scale of (1, 1); a frame larger than the device
    // takes is refused with an error. False when no frame buffer was made.
    bool InitVideoMemory(int width, int height);
    // Sends the frame buffer to level 0 of the device texture.
    void UploadTextureData();

    // Null when there is no frame buffer. Row r starts at texel r * GetStride().
    uint32_t* GetFrameBuffer() { return m_FrameBuffer; }
    const uint32_t* GetFrameBuffer() const { return m_FrameBuffer; }
    int GetVideoWidth() const { return m_VideoWidth; }
    int GetVideoHeight() const { return m_VideoHeight; }
    int GetPaddedWidth() const { return m_PaddedWidth; }
    int GetPaddedHeight() const { return m_PaddedHeight; }
    int GetStride() const { return m_Stride; }
    int GetRows() const { return m_Rows; }
    bool IsDeviceTextureCreated() const { return m_DeviceTextureCreated; }

    // UpdateVideoFrame on every playing video texture (the player loop, once per frame).
    static void UpdateVideoTextures();
    // Pause on every video texture (while the player tears a level down).
    static void PauseVideoTextures();
    // Stop on every video texture (the quit sequence).
    static void StopVideoTextures();
    static size_t GetVideoTextureCount();

private:
    void ReleaseVideoMemory();
    void JoinVideoTextureList();

    int m_VideoWidth = 16;
    int m_VideoHeight = 16;
    int m_PaddedWidth = 16;
    int m_PaddedHeight = 16;
    int m_Stride = 0;
    int m_Rows = 0;
    // (rows + 1) x stride texels; the frame buffer starts one row in.
    std::unique_ptr<uint32_t[]> m_Allocation;
    uint32_t* m_FrameBuffer = nullptr;
    bool m_DeviceTextureCreated = false;
    bool m_IsPlaying = false;
    bool m_InVideoTextureList = false;
};

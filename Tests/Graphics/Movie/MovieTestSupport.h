#pragma once

// What the movie tests share: a fixture with the texture classes and MovieTexture registered, a
// recording device with room for large textures, and a movie clock the test steps by hand; a
// download fed from memory; and the ARGB32 texel a flat Y'CbCr colour must turn into.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Movie/MoviePlayback.h"
#include "Runtime/Graphics/Movie/MovieTexture.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Misc/WWW.h"
#include "Runtime/Threads/Mutex.h"
#include "Tests/TestSupport/TestMovieWriter.h"
#include "Tests/External/korvex/ShaderLayerFixture.h"

namespace movietest
{
// The real-time clock the movies read while a test runs.
inline double& ClockSeconds()
{
    static double seconds = 0.0;
    return seconds;
}

inline double ReadClock()
{
    return ClockSeconds();
}

// The ARGB32 word of a flat colour, worked out independently of the decoder from BT.601 video
// range with the same integer rounding.
inline uint32_t ExpectedTexel(int y, int u, int v)
{
    auto clamp = [](int value) { return value < 0 ? 0 : (value > 255 ? 255 : value); };
    const int luma = (298 * y - 4768) >> 8;
    const int r = clamp(luma + ((409 * v - 52224) >> 8));
    const int g = clamp(luma - ((100 * u - 12672) >> 8) - ((208 * v - 26496) >> 8));
    const int b = clamp(luma + ((516 * u - 65920) >> 8));
    return 0xFFu | (static_cast<uint32_t>(r) << 8) | (static_cast<uint32_t>(g) << 16) |
           (static_cast<uint32_t>(b) << 24);
}

inline uint32_t ExpectedTexel(const TestMovieFrame& frame)
{
    return ExpectedTexel(frame.y, frame.u, frame.v);
}

// A download whose buffer the test grows; progress, estimate and the end are set by hand.
class GrowingDownload : public WWW
{
public:
    GrowingDownload() : WWW(false, 0) {}

    void Append(const uint8_t* bytes, size_t count)
    {
        m_Lock.Lock();
        m_Buffer.insert(m_Buffer.end(), bytes, bytes + count);
        m_Lock.Unlock();
    }
    // Grows the buffer to the first `count` bytes of `all`.
    void ReceiveUpTo(const std::vector<uint8_t>& all, size_t count)
    {
        if (count > m_Buffer.size())
            Append(all.data() + m_Buffer.size(), count - m_Buffer.size());
    }
    void SetProgress(float progress) { m_Progress = progress; }
    void SetEstimate(float seconds) { m_Estimate = seconds; }
    void SetDone(bool done) { m_Done = done; }
    int GetLockCount() const { return m_LockCount; }

    const uint8_t* GetData() override { return m_Buffer.data(); }
    size_t GetSize() override { return m_Buffer.size(); }
    const uint8_t* GetPartialData() override { return m_Buffer.data(); }
    size_t GetPartialSize() override { return m_Buffer.size(); }
    float GetDownloadEstimate() override { return m_Estimate; }
    void LockPartialData() override
    {
        m_Lock.Lock();
        ++m_LockCount;
    }
    void UnlockPartialData() override { m_Lock.Unlock(); }
    void Cancel() override {}
    bool IsDone() override { return m_Done; }
    float GetProgress() override { return m_Progress; }
    float GetUploadProgress() override { return 0.0f; }
    const char* GetError() override { return nullptr; }
    const char* GetURL() override { return "http://localhost/movie.ogv"; }
    const char* GetResponseHeaders() override { return ""; }
    void WaitUntilDone() override {}
    void SetThreadPriority(int) override {}

private:
    Mutex m_Lock;
    std::vector<uint8_t> m_Buffer;
    float m_Progress = 0.0f;
    float m_Estimate = 0.0f;
    bool m_Done = false;
    int m_LockCount = 0;
};

class MovieTest : public ShaderLayerTest
{
protected:
    void SetUp() override
    {
        ShaderLayerTest::SetUp();
        m_SavedCaps = gGraphicsCaps;
        gGraphicsCaps.maxTextureSize = 4096;
        ResetClassRegistryForTests();
        ASSERT_TRUE(ProvideGraphicsClasses());
        ASSERT_TRUE(ProvideMovieClasses());
        ProvideMoreClasses();
        RegisterEngineClasses();
        Object::BuildClassRegistry();
        ClockSeconds() = 100.0;
        SetMovieRealtimeClock(&ReadClock);
    }

    void TearDown() override
    {
        for (MovieTexture* texture : m_Textures)
            DeleteObject(texture);
        m_Textures.clear();
        SetMovieRealtimeClock(nullptr);
        ResetClassRegistryForTests();
        gGraphicsCaps = m_SavedCaps;
        ShaderLayerTest::TearDown();
    }

    // A movie texture holding the bytes, loaded as a stored asset would be; deleted after the test.
    MovieTexture& NewMovieTexture(const std::vector<uint8_t>& bytes)
    {
        MovieTexture* texture = static_cast<MovieTexture*>(CreateObjectOfClass(ClassID::MovieTexture));
        m_Textures.push_back(texture);
        texture->SetMovieData(bytes.data(), bytes.size());
        texture->AwakeAfterLoad(0);
        return *texture;
    }

    void Step(double seconds) { ClockSeconds() += seconds; }
    // Classes a derived fixture adds to the engine's list before it is built.
    virtual void ProvideMoreClasses() {}

    GraphicsCaps m_SavedCaps;
    std::vector<MovieTexture*> m_Textures;
};

// The colour every texel of the frame's w x h area has, or 0 when they differ.
inline uint32_t UniformFrameColour(const BaseVideoTexture& texture)
{
    const uint32_t* buffer = texture.GetFrameBuffer();
    const uint32_t first = buffer[0];
    for (int r = 0; r < texture.GetVideoHeight(); ++r)
        for (int x = 0; x < texture.GetVideoWidth(); ++x)
            if (buffer[r * texture.GetStride() + x] != first)
                return 0;
    return first;
}
} // namespace movietest

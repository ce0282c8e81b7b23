/*
 * Implements the Direct3D 9 interfaces without a graphics card. Control runs from the library to
 * the Direct3D object, to the device, and on to the textures, surfaces, buffers, queries and
 * shaders it creates, and all of them share one Recorder. A device method writes its line if
 * recording is on, asks the recorder's Take for the scripted result under the method's name, and
 * changes state or creates an object only after a success. Pixels and buffer contents live in
 * ordinary vectors with guard bytes that the recorder can check. The recorder must outlive
 * everything made here.
 */
#include "External/Direct3D9/Recording/RecordingObjects.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "External/Direct3D9/D3D9Interfaces.h"
#include "External/Direct3D9/D3D9Library.h"
#include "External/Direct3D9/Recording/D3D9Recorder.h"
#include "External/Direct3DCommon/Recording/RecordedObject.h"

namespace D3D9Recording
{
namespace
{
using namespace D3D9;

// Bytes behind every row (and every buffer) that no write may reach.
const size_t kGuardBytes = 16;

using Direct3DRecording::Format;

// A null rectangle, which Direct3D 9 takes as the whole surface, is written as "null"; otherwise
// the edges follow in the order left, top, right, bottom, as in "[0,0,64,32]".
std::string RectText(const Rect* rect)
{
    return rect != nullptr ? Format("[%d,%d,%d,%d]", rect->left, rect->top, rect->right, rect->bottom) : "null";
}

// Named and counted through this layer's recorder, which forgets an object's guarded memory with it.
template <class Interface> class Recorded : public Direct3DRecording::RecordedObject<Interface, Recorder>
{
public:
    using Direct3DRecording::RecordedObject<Interface, Recorder>::RecordedObject;
};

// One level of pixels: rows of whole blocks, each followed by guard bytes.
struct PixelMemory
{
    uint32_t format = kFmtUnknown;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 1;
    int blockEdge = 1;
    int blockBytes = 4;
    // Pixel bytes in one row of blocks, without the guard bytes; copies between surfaces move just
    // this much of a row.
    size_t rowBytes = 0;
    // Distance from the start of one row to the next, guard bytes included. This is the pitch that
    // locks hand out.
    size_t pitch = 0;
    // Rows of blocks in one slice, not rows of pixels: a DXT level 6 pixels high has 2.
    size_t rows = 0;
    // The recorder keeps the address of this vector, so the struct must not move or be copied
    // elsewhere in place of the original once Allocate has run.
    std::vector<uint8_t> bytes;

    // Sizes are rounded up to whole blocks. A DXT1 level of 10 by 6 has (10 + 3) / 4 = 3 blocks a
    // row, so rowBytes is 24 and pitch 40; with (6 + 3) / 4 = 2 rows and a depth of 1 it takes 80
    // bytes. A format with 0 bytes a block still gets rows, made of guard bytes alone. The owner
    // is the key under which the recorder files the memory.
    void Allocate(Recorder& recorder, const void* owner, uint32_t fmt, uint32_t w, uint32_t h, uint32_t d)
    {
        format = fmt;
        width = w;
        height = h;
        depth = d;
        GetFormatLayout(fmt, blockEdge, blockBytes);
        rowBytes = static_cast<size_t>((w + blockEdge - 1) / blockEdge) * blockBytes;
        pitch = rowBytes + kGuardBytes;
        rows = (h + blockEdge - 1) / blockEdge;
        bytes.assign(pitch * rows * d, 0);
        // Slices follow one another without a gap, so a single run over rows * d reaches the guard
        // of every row in every slice.
        for (size_t row = 0; row < rows * d; ++row)
            memset(&bytes[row * pitch + rowBytes], Recorder::kGuardByte, kGuardBytes);
        recorder.AddGuarded(owner, &bytes, rowBytes, pitch);
    }

    // Gives the start of the block that holds the pixel, in the first slice. In the DXT1 example
    // with pitch 40, pixel (5,4) lies in block (1,1), at byte 40 + 8 = 48. Nothing is checked
    // here, so callers test the coordinates first.
    uint8_t* At(int32_t x, int32_t y) { return bytes.data() + (y / blockEdge) * pitch + (x / blockEdge) * blockBytes; }
};

// Stands for every kind of surface in this layer: texture levels, cube faces, render targets,
// depth surfaces, plain surfaces and the back buffer. The description alone tells them apart,
// which is why AsRecording can cast any surface made here.
class RecordingSurface : public Recorded<Surface>
{
public:
    RecordingSurface(Recorder& recorder, const SurfaceDesc& desc) : Recorded(recorder, "surf"), m_Desc(desc)
    {
        // The surface itself is the owner key, so the recorder's ObjectDestroyed can drop the
        // guard entry by the object's address.
        m_Memory.Allocate(recorder, this, desc.format, desc.width, desc.height, 1);
    }

    Result GetDesc(SurfaceDesc& outDesc) override
    {
        // Filled in before the scripted result is taken, so the description is set even when the
        // script makes the call fail. The call writes no line.
        outDesc = m_Desc;
        return m_Recorder.Take("GetDesc");
    }
    // The line is written before the result is known, so refused locks appear in the recording
    // too. A scripted failure comes first, then the rectangle is checked; in both cases outLocked
    // is left untouched.
    Result LockRect(LockedRect& outLocked, const Rect* rect, uint32_t flags) override
    {
        if (m_Recorder.IsRecording())
            Log(Format("LockRect(%s,%s,0x%x)", m_Name.c_str(), RectText(rect).c_str(), flags));
        const Result result = m_Recorder.Take("LockRect");
        if (!Succeeded(result))
            return result;
        // The rectangle must lie within the surface and its edges must be in order. On a 64 by 64
        // surface [0,0,64,64] passes and [0,0,65,64] is refused; an empty one such as [8,8,8,8]
        // passes.
        if (rect != nullptr && (rect->left < 0 || rect->top < 0 || rect->right > static_cast<int32_t>(m_Desc.width) ||
                                rect->bottom > static_cast<int32_t>(m_Desc.height) || rect->left > rect->right ||
                                rect->top > rect->bottom))
            return kErrInvalidCall;
        // The pitch is wider than the pixels by the guard bytes, so a caller that steps by its own
        // row size instead of this value lands in the guard and AreGuardsIntact reports it.
        outLocked.pitch = static_cast<int32_t>(m_Memory.pitch);
        // For block formats the address is that of the block holding the left top corner, so a
        // rectangle that starts inside a block begins at the block's first byte.
        outLocked.bits = rect != nullptr ? m_Memory.At(rect->left, rect->top) : m_Memory.bytes.data();
        return kOk;
    }
    Result UnlockRect() override
    {
        if (m_Recorder.IsRecording())
            Log("UnlockRect(" + m_Name + ")");
        return m_Recorder.Take("UnlockRect");
    }

    PixelMemory& Memory() { return m_Memory; }
    const SurfaceDesc& Desc() const { return m_Desc; }

private:
    SurfaceDesc m_Desc;
    PixelMemory m_Memory;
};

// A request of 0 levels means the full chain down to 1 by 1 by 1. For 8 by 4 by 2 the sizes run
// 8x4x2, 4x2x1, 2x1x1, 1x1x1, which gives 4. A number other than 0 is returned as asked, without a
// check against the size.
uint32_t CountLevels(uint32_t levels, uint32_t width, uint32_t height, uint32_t depth)
{
    if (levels != 0)
        return levels;
    uint32_t count = 1;
    // The loop runs until the largest dimension reaches 1; the smaller ones are held at 1
    // meanwhile, as halving would take them to 0.
    while (width > 1 || height > 1 || depth > 1)
    {
        width = std::max(1u, width / 2);
        height = std::max(1u, height / 2);
        depth = std::max(1u, depth / 2);
        ++count;
    }
    return count;
}

// The surfaces of a texture's levels (and faces); the texture holds one reference to each.
class SurfaceChain
{
public:
    // Stores the surfaces face by face, each face with its levels from large to small; Get relies
    // on this order. It is called once, from the constructor of the texture that owns the chain.
    void Build(Recorder& recorder, uint32_t faces, uint32_t levels, uint32_t width, uint32_t height, uint32_t format,
               uint32_t usage, uint32_t pool)
    {
        m_Levels = levels;
        for (uint32_t face = 0; face < faces; ++face)
        {
            uint32_t w = width;
            uint32_t h = height;
            for (uint32_t level = 0; level < levels; ++level)
            {
                SurfaceDesc desc;
                desc.format = format;
                desc.usage = usage;
                desc.pool = pool;
                desc.width = w;
                desc.height = h;
                // The reference the surface is created with belongs to the chain and is given up
                // in the destructor.
                m_Surfaces.push_back(new RecordingSurface(recorder, desc));
                // A chain longer than the size allows goes on with levels of 1 by 1, never 0.
                w = std::max(1u, w / 2);
                h = std::max(1u, h / 2);
            }
        }
    }
    ~SurfaceChain()
    {
        // Gives up only the chain's own references. A level that a caller obtained through
        // GetSurfaceLevel or GetCubeMapSurface has a further reference and outlives the texture
        // until that is released.
        for (RecordingSurface* surface : m_Surfaces)
            surface->Release();
    }
    // With 9 levels, level 3 of face 2 is at index 2 * 9 + 3 = 21.
    RecordingSurface* Get(uint32_t face, uint32_t level)
    {
        const size_t index = static_cast<size_t>(face) * m_Levels + level;
        // The level needs its own test, as the index alone would let level 9 of face 0 pass as
        // level 0 of face 1.
        return level < m_Levels && index < m_Surfaces.size() ? m_Surfaces[index] : nullptr;
    }

private:
    uint32_t m_Levels = 0;
    std::vector<RecordingSurface*> m_Surfaces;
};

// Turns a level or face that does not exist, which Get answers with null, into the error of an
// invalid call.
Result LockSurface(RecordingSurface* surface, LockedRect& outLocked, const Rect* rect, uint32_t flags)
{
    if (surface == nullptr)
        return kErrInvalidCall;
    return surface->LockRect(outLocked, rect, flags);
}

// A two-dimensional texture, which is a chain with one face. Its pixels live in the level
// surfaces, so a lock through the texture and a lock through GetSurfaceLevel reach the same bytes.
class RecordingTexture : public Recorded<Texture>
{
public:
    RecordingTexture(Recorder& recorder, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                     uint32_t format, uint32_t pool)
        : Recorded(recorder, "tex"), m_LevelCount(CountLevels(levels, width, height, 1))
    {
        m_Chain.Build(recorder, 1, m_LevelCount, width, height, format, usage, pool);
    }
    uint32_t GetLevelCount() override { return m_LevelCount; }
    ResourceType GetType() override { return kResourceTexture; }
    // The caller receives a reference of its own and must release it. A level out of range sets
    // the output to null and returns before the script is asked.
    Result GetSurfaceLevel(uint32_t level, Surface** outSurface) override
    {
        RecordingSurface* surface = m_Chain.Get(0, level);
        *outSurface = surface;
        if (surface == nullptr)
            return kErrInvalidCall;
        surface->AddRef();
        return m_Recorder.Take("GetSurfaceLevel");
    }
    // Writes the line in the texture's name and leaves the work to LockLevel. A scripted failure
    // ends the call before the level is looked at.
    Result LockRect(uint32_t level, LockedRect& outLocked, const Rect* rect, uint32_t flags) override
    {
        if (m_Recorder.IsRecording())
            Log(Format("LockRect(%s,%u,%s)", m_Name.c_str(), level, RectText(rect).c_str()));
        const Result result = m_Recorder.Take("LockRect");
        return Succeeded(result) ? LockLevel(level, outLocked, rect) : result;
    }
    Result UnlockRect(uint32_t level) override
    {
        if (m_Recorder.IsRecording())
            Log(Format("UnlockRect(%s,%u)", m_Name.c_str(), level));
        return m_Recorder.Take("UnlockRect");
    }

private:
    // The surface's LockRect does the rectangle check and works out the address. It would write a
    // line of its own as well, so recording is off around it and one lock by the caller gives one
    // line.
    Result LockLevel(uint32_t level, LockedRect& outLocked, const Rect* rect)
    {
        // The earlier state is put back rather than simply turning recording on, since the caller
        // may have switched it off.
        const bool wasRecording = m_Recorder.IsRecording();
        m_Recorder.SetRecording(false);
        const Result result = LockSurface(m_Chain.Get(0, level), outLocked, rect, 0);
        m_Recorder.SetRecording(wasRecording);
        return result;
    }

    uint32_t m_LevelCount;
    SurfaceChain m_Chain;
};

// Six square faces, each with its own levels, in one chain. A face and a level together select a
// surface.
class RecordingCubeTexture : public Recorded<CubeTexture>
{
public:
    RecordingCubeTexture(Recorder& recorder, uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format,
                         uint32_t pool)
        : Recorded(recorder, "cube"), m_LevelCount(CountLevels(levels, edge, edge, 1))
    {
        // The chain holds 6 * m_LevelCount surfaces, so an edge of 4 with a full chain makes 6 * 3
        // = 18.
        m_Chain.Build(recorder, 6, m_LevelCount, edge, edge, format, usage, pool);
    }
    uint32_t GetLevelCount() override { return m_LevelCount; }
    ResourceType GetType() override { return kResourceCubeTexture; }
    Result GetCubeMapSurface(uint32_t face, uint32_t level, Surface** outSurface) override
    {
        // Faces run from 0 to 5; any other face takes the same path as a missing level, with a
        // null output and an invalid call.
        RecordingSurface* surface = face < 6 ? m_Chain.Get(face, level) : nullptr;
        *outSurface = surface;
        if (surface == nullptr)
            return kErrInvalidCall;
        surface->AddRef();
        return m_Recorder.Take("GetCubeMapSurface");
    }
    Result LockRect(uint32_t face, uint32_t level, LockedRect& outLocked, const Rect* rect, uint32_t flags) override
    {
        if (m_Recorder.IsRecording())
            Log(Format("LockRect(%s,%u,%u,%s)", m_Name.c_str(), face, level, RectText(rect).c_str()));
        const Result result = m_Recorder.Take("LockRect");
        if (!Succeeded(result))
            return result;
        // Silences the surface's own LockRect line in the same way as RecordingTexture::LockLevel,
        // so the recording shows the cube, face and level once.
        const bool wasRecording = m_Recorder.IsRecording();
        m_Recorder.SetRecording(false);
        const Result lock = LockSurface(face < 6 ? m_Chain.Get(face, level) : nullptr, outLocked, rect, 0);
        m_Recorder.SetRecording(wasRecording);
        return lock;
    }
    Result UnlockRect(uint32_t face, uint32_t level) override
    {
        if (m_Recorder.IsRecording())
            Log(Format("UnlockRect(%s,%u,%u)", m_Name.c_str(), face, level));
        return m_Recorder.Take("UnlockRect");
    }

private:
    uint32_t m_LevelCount;
    SurfaceChain m_Chain;
};

// Keeps its levels as plain pixel memory instead of surfaces, since a volume level is locked as a
// box and no surface is handed out for it. The guard entries are therefore keyed by level and not
// by the texture.
class RecordingVolumeTexture : public Recorded<VolumeTexture>
{
public:
    RecordingVolumeTexture(Recorder& recorder, uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                           uint32_t format)
        : Recorded(recorder, "vol"), m_LevelCount(CountLevels(levels, width, height, depth))
    {
        // The vector gets its full size before any level is allocated. Growing it later would move
        // the levels, and the recorder's keys and vector addresses would point at the old places.
        m_Levels.resize(m_LevelCount);
        for (uint32_t level = 0; level < m_LevelCount; ++level)
        {
            // Each level guards its own rows; the owner key must differ per level.
            m_Levels[level].Allocate(recorder, &m_Levels[level], format, width, height, depth);
            // All three dimensions shrink together and stop at 1: 8 by 4 by 1 is followed by 4 by
            // 2 by 1.
            width = std::max(1u, width / 2);
            height = std::max(1u, height / 2);
            depth = std::max(1u, depth / 2);
        }
    }
    ~RecordingVolumeTexture() override
    {
        // The recorder drops entries by the destroyed object's address, which does not match these
        // keys. They have to go here, while the levels still exist, or a later guard check would
        // read freed memory.
        for (PixelMemory& level : m_Levels)
            m_Recorder.RemoveGuarded(&level);
    }
    uint32_t GetLevelCount() override { return m_LevelCount; }
    ResourceType GetType() override { return kResourceVolumeTexture; }
    Result LockBox(uint32_t level, LockedBox& outLocked, uint32_t flags) override
    {
        if (m_Recorder.IsRecording())
            Log(Format("LockBox(%s,%u)", m_Name.c_str(), level));
        const Result result = m_Recorder.Take("LockBox");
        if (!Succeeded(result))
            return result;
        // Checked after the scripted result, so a scripted failure is returned as it is even for a
        // level that does not exist.
        if (level >= m_LevelCount)
            return kErrInvalidCall;
        PixelMemory& memory = m_Levels[level];
        outLocked.rowPitch = static_cast<int32_t>(memory.pitch);
        // Covers the guard bytes of each row as well. A level of 16 by 16 with one byte a pixel
        // has a row pitch of 32 and a slice pitch of 512, and slice 2 starts at byte 1024.
        outLocked.slicePitch = static_cast<int32_t>(memory.pitch * memory.rows);
        outLocked.bits = memory.bytes.data();
        return kOk;
    }
    Result UnlockBox(uint32_t level) override
    {
        if (m_Recorder.IsRecording())
            Log(Format("UnlockBox(%s,%u)", m_Name.c_str(), level));
        return m_Recorder.Take("UnlockBox");
    }
    // Does not check the level; it must be below GetLevelCount.
    PixelMemory& Level(uint32_t level) { return m_Levels[level]; }

private:
    uint32_t m_LevelCount;
    std::vector<PixelMemory> m_Levels;
};

// Serves vertex and index buffers alike; the kind given by the device ("vb" or "ib") is what the
// lines show. Members of the base class need "this->" because the base depends on the template
// argument.
template <class Interface> class RecordingBuffer : public Recorded<Interface>
{
public:
    // The vector is longer than the buffer by the guard bytes, while m_Length keeps the size that
    // was asked for and bounds the locks.
    RecordingBuffer(Recorder& recorder, const char* kind, uint32_t length)
        : Recorded<Interface>(recorder, kind), m_Length(length), m_Bytes(length + kGuardBytes, 0)
    {
        memset(m_Bytes.data() + length, Recorder::kGuardByte, kGuardBytes);
        // Registered as a single row: rowBytes is the length and the pitch is the whole vector, so
        // the guard check makes one pass over the bytes behind the end.
        recorder.AddGuarded(this, &m_Bytes, length, length + kGuardBytes);
    }
    // The line shows the offset and size as the caller gave them, before 0,0 is replaced by the
    // full length.
    Result Lock(uint32_t offset, uint32_t size, void** outData, uint32_t flags) override
    {
        if (this->m_Recorder.IsRecording())
            this->Log(Format("Lock(%s,%u,%u,0x%x)", this->m_Name.c_str(), offset, size, flags));
        const Result result = this->m_Recorder.Take("Lock");
        if (!Succeeded(result))
            return result;
        // Offset 0 with size 0 asks for the whole buffer in Direct3D 9.
        if (size == 0 && offset == 0)
            size = m_Length;
        // The sum is taken in 64 bits. In 32 bits an offset of 0xFFFFFFFF with a size of 2 would
        // wrap to 1 and pass. In a buffer of 64 bytes, offset 60 with size 8 ends at 68 and is
        // refused.
        if (static_cast<uint64_t>(offset) + size > m_Length)
            return kErrInvalidCall;
        *outData = m_Bytes.data() + offset;
        return kOk;
    }
    Result Unlock() override
    {
        if (this->m_Recorder.IsRecording())
            this->Log("Unlock(" + this->m_Name + ")");
        return this->m_Recorder.Take("Unlock");
    }
    const uint8_t* Bytes() const { return m_Bytes.data(); }

private:
    uint32_t m_Length;
    std::vector<uint8_t> m_Bytes;
};

// Holds no state between Issue and GetData; what a query answers depends on the scripted result
// alone.
class RecordingQuery : public Recorded<Query>
{
public:
    explicit RecordingQuery(Recorder& recorder) : Recorded(recorder, "query") {}
    Result Issue(uint32_t flags) override
    {
        if (m_Recorder.IsRecording())
            Log(Format("Issue(%s,%u)", m_Name.c_str(), flags));
        return m_Recorder.Take("Issue");
    }
    // The caller's data is not written, so after a success it still holds what the caller put
    // there.
    Result GetData(void* data, uint32_t size, uint32_t flags) override
    {
        if (m_Recorder.IsRecording())
            Log(Format("GetData(%s,%u)", m_Name.c_str(), flags));
        return m_Recorder.Take("GetData");
    }
};

// Only the identity of a declaration matters here: its elements are written to the recording when
// it is created and are not kept.
class RecordingDeclaration : public Recorded<VertexDeclaration>
{
public:
    explicit RecordingDeclaration(Recorder& recorder) : Recorded(recorder, "decl") {}
};

// Has a name and a reference count but no program; CreateVertexShader writes the version token and
// drops the rest.
class RecordingVertexShader : public Recorded<VertexShader>
{
public:
    explicit RecordingVertexShader(Recorder& recorder) : Recorded(recorder, "vs") {}
};

class RecordingPixelShader : public Recorded<PixelShader>
{
public:
    explicit RecordingPixelShader(Recorder& recorder) : Recorded(recorder, "ps") {}
};

// An unchecked cast, valid because every surface made in this layer is a RecordingSurface. A
// surface from elsewhere must not be passed to the device. Null stays null.
RecordingSurface* AsRecording(Surface* surface)
{
    return static_cast<RecordingSurface*>(surface);
}

// Most methods only write a line and return the scripted result. State is kept where later calls
// depend on it: the back buffer, render target 0 and the depth surface, each with a counted
// reference. Methods that create something set the output to null first, so a failed call leaves
// no stale pointer with the caller.
class RecordingDevice : public Recorded<Device>
{
public:
    RecordingDevice(Recorder& recorder, const PresentParameters& parameters) : Recorded(recorder, "dev")
    {
        // As on Direct3D 9, a new device already has its back buffer bound as render target 0.
        MakeBackBuffer(parameters);
    }
    ~RecordingDevice() override
    {
        // The bound surfaces go first, then the device's own reference to the back buffer. The
        // back buffer has two references while it is bound, so both steps are needed to free it.
        SetHeld(m_RenderTarget, nullptr);
        SetHeld(m_DepthStencil, nullptr);
        if (m_BackBuffer != nullptr)
            m_BackBuffer->Release();
        // Cleared even if a caller still holds the surface, so the recorder's GetBackBuffer
        // answers null once the device is gone.
        m_Recorder.SetBackBuffer(nullptr);
    }

    // The device does not track a lost state; a test produces one by scripting this result.
    Result TestCooperativeLevel() override
    {
        if (m_Recorder.IsRecording())
            Log("TestCooperativeLevel()");
        return m_Recorder.Take("TestCooperativeLevel");
    }
    // A scripted failure leaves the device as it was. After a scripted success the bound surfaces
    // are let go, then the live resources are checked, and only then is the back buffer replaced
    // by one of the new size. When the check refuses the reset, the old back buffer stays but the
    // render target and depth surface remain unbound.
    Result Reset(PresentParameters& parameters) override
    {
        if (m_Recorder.IsRecording())
            Log(Format("Reset(%ux%u,fmt=%u,ds=%u,ms=%u,windowed=%d)", parameters.backBufferWidth,
                       parameters.backBufferHeight, parameters.backBufferFormat, parameters.autoDepthStencilFormat,
                       parameters.multiSampleType, parameters.windowed ? 1 : 0));
        const Result result = m_Recorder.Take("Reset");
        if (Succeeded(result))
        {
            // Must come before the live list is read. A default-pool surface that is kept alive
            // only by being bound would otherwise count as live and refuse the reset.
            SetHeld(m_RenderTarget, nullptr);
            SetHeld(m_DepthStencil, nullptr);
            // As on Direct3D 9: every default-pool resource, render target and depth surface the
            // application made must be gone first.
            const std::vector<std::string> alive = m_Recorder.GetLiveDefaultPoolResources();
            if (!alive.empty())
            {
                std::string names;
                for (const std::string& name : alive)
                    names += (names.empty() ? "" : ",") + name;
                // Names what stands in the way, for example "surf#4,tex#2". The line does not
                // depend on the IsRecording test used for ordinary calls.
                Log("Reset refused: default-pool resources alive: " + names);
                return kErrInvalidCall;
            }
            // The back buffer is not in the default-pool list, so it does not block the reset. A
            // caller who still holds the old one keeps a separate surface that the device no
            // longer uses.
            if (m_BackBuffer != nullptr)
                m_BackBuffer->Release();
            MakeBackBuffer(parameters);
        }
        return result;
    }
    Result Present() override
    {
        if (m_Recorder.IsRecording())
            Log("Present()");
        return m_Recorder.Take("Present");
    }
    Result BeginScene() override
    {
        if (m_Recorder.IsRecording())
            Log("BeginScene()");
        return m_Recorder.Take("BeginScene");
    }
    Result EndScene() override
    {
        if (m_Recorder.IsRecording())
            Log("EndScene()");
        return m_Recorder.Take("EndScene");
    }
    // The color has eight hex digits. Floats are written with %g here and elsewhere, so 1.0
    // appears as "1", and values that differ only beyond six significant digits give the same
    // text.
    Result Clear(uint32_t flags, uint32_t color, float z, uint32_t stencil) override
    {
        if (m_Recorder.IsRecording())
            Log(Format("Clear(%u,0x%08x,%g,%u)", flags, color, z, stencil));
        return m_Recorder.Take("Clear");
    }
    // A successful call adds a reference that the caller must release. A scripted failure is
    // returned unchanged, while an index other than 0 or an empty slot gives kErrNotFound.
    Result GetRenderTarget(uint32_t index, Surface** outSurface) override
    {
        if (m_Recorder.IsRecording())
            Log(Format("GetRenderTarget(%u)", index));
        *outSurface = nullptr;
        const Result result = m_Recorder.Take("GetRenderTarget");
        if (!Succeeded(result) || index != 0 || m_RenderTarget == nullptr)
            return Succeeded(result) ? kErrNotFound : result;
        m_RenderTarget->AddRef();
        *outSurface = m_RenderTarget;
        return kOk;
    }
    Result SetRenderTarget(uint32_t index, Surface* surface) override
    {
        if (m_Recorder.IsRecording())
            Log(Format("SetRenderTarget(%u,%s)", index, m_Recorder.NameOf(surface).c_str()));
        const Result result = m_Recorder.Take("SetRenderTarget");
        // Only target 0 is remembered; other indices are recorded and have no further effect. A
        // null surface empties the slot.
        if (Succeeded(result) && index == 0)
            SetHeld(m_RenderTarget, surface);
        return result;
    }
    Result SetDepthStencilSurface(Surface* surface) override
    {
        if (m_Recorder.IsRecording())
            Log("SetDepthStencilSurface(" + m_Recorder.NameOf(surface) + ")");
        const Result result = m_Recorder.Take("SetDepthStencilSurface");
        if (Succeeded(result))
            SetHeld(m_DepthStencil, surface);
        return result;
    }
    // The pool is left at the default of SurfaceDesc, and MakeSurface decides from that value
    // whether the surface is tracked for Reset. Whether it is lockable appears in the line but
    // does not change how locks behave.
    Result CreateRenderTarget(uint32_t width, uint32_t height, uint32_t format, uint32_t multiSample, uint32_t quality,
                              bool lockable, Surface** outSurface) override
    {
        SurfaceDesc desc;
        desc.format = format;
        desc.usage = kUsageRenderTarget;
        desc.multiSampleType = multiSample;
        desc.multiSampleQuality = quality;
        desc.width = width;
        desc.height = height;
        return MakeSurface(Format("CreateRenderTarget(%u,%u,%u,%u,%u,%d)", width, height, format, multiSample, quality,
                                  lockable ? 1 : 0),
                           "CreateRenderTarget", desc, outSurface);
    }
    Result CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t multiSample,
                                     uint32_t quality, bool discard, Surface** outSurface) override
    {
        SurfaceDesc desc;
        desc.format = format;
        desc.usage = kUsageDepthStencil;
        desc.multiSampleType = multiSample;
        desc.multiSampleQuality = quality;
        desc.width = width;
        desc.height = height;
        return MakeSurface(Format("CreateDepthStencilSurface(%u,%u,%u,%u,%u,%d)", width, height, format, multiSample,
                                  quality, discard ? 1 : 0),
                           "CreateDepthStencilSurface", desc, outSurface);
    }
    // The one surface creation that takes its pool from the caller, so whether the surface can
    // block a Reset depends on the argument.
    Result CreateOffscreenPlainSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t pool,
                                       Surface** outSurface) override
    {
        SurfaceDesc desc;
        desc.format = format;
        desc.pool = pool;
        desc.width = width;
        desc.height = height;
        return MakeSurface(Format("CreateOffscreenPlainSurface(%u,%u,%u,%u)", width, height, format, pool),
                           "CreateOffscreenPlainSurface", desc, outSurface);
    }
    // Pixels are copied only between whole surfaces, with both rectangles null. A call with a
    // rectangle is recorded and returns its result without moving any pixels.
    Result StretchRect(Surface* source, const Rect* sourceRect, Surface* destination, const Rect* destinationRect,
                       uint32_t filter) override
    {
        if (m_Recorder.IsRecording())
            Log(Format("StretchRect(%s,%s,%s,%s,%u)", m_Recorder.NameOf(source).c_str(), RectText(sourceRect).c_str(),
                       m_Recorder.NameOf(destination).c_str(), RectText(destinationRect).c_str(), filter));
        const Result result = m_Recorder.Take("StretchRect");
        if (Succeeded(result) && source != nullptr && destination != nullptr && sourceRect == nullptr &&
            destinationRect == nullptr)
            CopyPixels(AsRecording(source), AsRecording(destination));
        return result;
    }
    // Lets a test write pixels into a render target and have the caller read them back. Neither
    // surface may be null.
    Result GetRenderTargetData(Surface* renderTarget, Surface* destination) override
    {
        if (m_Recorder.IsRecording())
            Log(Format("GetRenderTargetData(%s,%s)", m_Recorder.NameOf(renderTarget).c_str(),
                       m_Recorder.NameOf(destination).c_str()));
        const Result result = m_Recorder.Take("GetRenderTargetData");
        if (!Succeeded(result))
            return result;
        if (AsRecording(renderTarget)->Desc().multiSampleType != kMultiSampleNone)
            return kErrInvalidCall; // multisampled targets must be resolved first
        CopyPixels(AsRecording(renderTarget), AsRecording(destination));
        return kOk;
    }

    Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                         uint32_t pool, Texture** outTexture) override
    {
        *outTexture = nullptr;
        // Created writes the line, takes the scripted result and checks the size and format, so
        // the texture is built only when all of that has passed.
        const Result result =
            Created(Format("CreateTexture(%u,%u,%u,0x%x,%u,%u)", width, height, levels, usage, format, pool),
                    "CreateTexture", width, height, format);
        if (Succeeded(result))
            *outTexture = TrackPool(new RecordingTexture(m_Recorder, width, height, levels, usage, format, pool), pool);
        return result;
    }
    // The edge serves as both width and height in the size check.
    Result CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool,
                             CubeTexture** outTexture) override
    {
        *outTexture = nullptr;
        const Result result = Created(Format("CreateCubeTexture(%u,%u,0x%x,%u,%u)", edge, levels, usage, format, pool),
                                      "CreateCubeTexture", edge, edge, format);
        if (Succeeded(result))
            *outTexture = TrackPool(new RecordingCubeTexture(m_Recorder, edge, levels, usage, format, pool), pool);
        return result;
    }
    Result CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t usage,
                               uint32_t format, uint32_t pool, VolumeTexture** outTexture) override
    {
        *outTexture = nullptr;
        // The check has no depth argument, so the slices are counted as if stacked: 256 high and
        // 64 deep is tested as a height of 16384. A depth of 0 counts as 1 in this product.
        const Result result = Created(
            Format("CreateVolumeTexture(%u,%u,%u,%u,0x%x,%u,%u)", width, height, depth, levels, usage, format, pool),
            "CreateVolumeTexture", width, height * std::max(depth, 1u), format);
        if (Succeeded(result))
            *outTexture = TrackPool(new RecordingVolumeTexture(m_Recorder, width, height, depth, levels, format), pool);
        return result;
    }
    // The length is not checked; a buffer of 0 bytes consists of guard bytes only.
    Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t pool, VertexBuffer** outBuffer) override
    {
        if (m_Recorder.IsRecording())
            Log(Format("CreateVertexBuffer(%u,0x%x,%u)", length, usage, pool));
        *outBuffer = nullptr;
        const Result result = m_Recorder.Take("CreateVertexBuffer");
        if (Succeeded(result))
            *outBuffer = TrackPool(new RecordingBuffer<VertexBuffer>(m_Recorder, "vb", length), pool);
        return result;
    }
    // The index format is written to the line but not stored, as the buffer deals in bytes.
    Result CreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool,
                             IndexBuffer** outBuffer) override
    {
        if (m_Recorder.IsRecording())
            Log(Format("CreateIndexBuffer(%u,0x%x,%u,%u)", length, usage, format, pool));
        *outBuffer = nullptr;
        const Result result = m_Recorder.Take("CreateIndexBuffer");
        if (Succeeded(result))
            *outBuffer = TrackPool(new RecordingBuffer<IndexBuffer>(m_Recorder, "ib", length), pool);
        return result;
    }
    Result CreateQuery(uint32_t type, Query** outQuery) override
    {
        if (m_Recorder.IsRecording())
            Log(Format("CreateQuery(%u)", type));
        *outQuery = nullptr;
        const Result result = m_Recorder.Take("CreateQuery");
        if (Succeeded(result))
            *outQuery = new RecordingQuery(m_Recorder);
        return result;
    }
    // The elements must end with the entry whose stream is 0xFF, the end mark of Direct3D 9,
    // because nothing else stops the loop. An entry is written as offset, type, usage and usage
    // index, as in "0:2:0:0;", without its stream number. The line is put together even while
    // recording is off.
    Result CreateVertexDeclaration(const VertexElement* elements, VertexDeclaration** outDeclaration) override
    {
        std::string line = "CreateVertexDeclaration(";
        for (const VertexElement* element = elements; element->stream != 0xFF; ++element)
            line += Format("%u:%u:%u:%u;", element->offset, element->type, element->usage, element->usageIndex);
        if (m_Recorder.IsRecording())
            Log(line + ")");
        *outDeclaration = nullptr;
        const Result result = m_Recorder.Take("CreateVertexDeclaration");
        if (Succeeded(result))
            *outDeclaration = new RecordingDeclaration(m_Recorder);
        return result;
    }
    // Recorded with the program's version token.
    Result CreateVertexShader(const uint32_t* function, VertexShader** outShader) override
    {
        // The first word of the program is its version token, so a vs_3_0 shader gives
        // "CreateVertexShader(0xfffe0300)". A null function is written as 0 and is not refused.
        if (m_Recorder.IsRecording())
            Log(Format("CreateVertexShader(0x%08x)", function != nullptr ? function[0] : 0u));
        *outShader = nullptr;
        const Result result = m_Recorder.Take("CreateVertexShader");
        if (Succeeded(result))
            *outShader = new RecordingVertexShader(m_Recorder);
        return result;
    }
    Result CreatePixelShader(const uint32_t* function, PixelShader** outShader) override
    {
        if (m_Recorder.IsRecording())
            Log(Format("CreatePixelShader(0x%08x)", function != nullptr ? function[0] : 0u));
        *outShader = nullptr;
        const Result result = m_Recorder.Take("CreatePixelShader");
        if (Succeeded(result))
            *outShader = new RecordingPixelShader(m_Recorder);
        return result;
    }

    Result SetRenderState(uint32_t state, uint32_t value) override
    {
        if (m_Recorder.IsRecording())
            Log(Format("SetRenderState(%u,%u)", state, value));
        return m_Recorder.Take("SetRenderState");
    }
    Result SetSamplerState(uint32_t sampler, uint32_t state, uint32_t value) override
    {
        if (m_Recorder.IsRecording())
            Log(Format("SetSamplerState(%u,%u,%u)", sampler, state, value));
        return m_Recorder.Take("SetSamplerState");
    }
    Result SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) override
    {
        if (m_Recorder.IsRecording())
            Log(Format("SetTextureStageState(%u,%u,%u)", stage, state, value));
        return m_Recorder.Take("SetTextureStageState");
    }
    // The device takes no reference, unlike SetRenderTarget, so setting a texture does not keep it
    // alive.
    Result SetTexture(uint32_t sampler, BaseTexture* texture) override
    {
        if (m_Recorder.IsRecording())
            Log(Format("SetTexture(%u,%s)", sampler, m_Recorder.NameOf(texture).c_str()));
        return m_Recorder.Take("SetTexture");
    }
    // Writes the 16 values in memory order, which is row by row for a Direct3D matrix.
    Result SetTransform(uint32_t state, const float matrix[16]) override
    {
        std::string line = Format("SetTransform(%u", state);
        for (int i = 0; i < 16; ++i)
            line += Format(",%g", matrix[i]);
        if (m_Recorder.IsRecording())
            Log(line + ")");
        return m_Recorder.Take("SetTransform");
    }
    Result SetViewport(uint32_t x, uint32_t y, uint32_t width, uint32_t height, float minZ, float maxZ) override
    {
        if (m_Recorder.IsRecording())
            Log(Format("SetViewport(%u,%u,%u,%u,%g,%g)", x, y, width, height, minZ, maxZ));
        return m_Recorder.Take("SetViewport");
    }
    Result SetScissorRect(const Rect& rect) override
    {
        if (m_Recorder.IsRecording())
            Log("SetScissorRect(" + RectText(&rect) + ")");
        return m_Recorder.Take("SetScissorRect");
    }
    Result SetVertexShader(VertexShader* shader) override
    {
        if (m_Recorder.IsRecording())
            Log("SetVertexShader(" + m_Recorder.NameOf(shader) + ")");
        return m_Recorder.Take("SetVertexShader");
    }
    Result SetPixelShader(PixelShader* shader) override
    {
        if (m_Recorder.IsRecording())
            Log("SetPixelShader(" + m_Recorder.NameOf(shader) + ")");
        return m_Recorder.Take("SetPixelShader");
    }
    Result SetVertexShaderConstantF(uint32_t firstRegister, const float* data, uint32_t count) override
    {
        // The data is read only while recording, and then it must hold four floats for each
        // register.
        if (m_Recorder.IsRecording())
        {
            // Every register's four values, so a matrix sent as four registers can be checked.
            std::string values;
            // A count of 2 writes 8 values. A count of 0 still writes the first register, so the
            // data must hold at least four floats even then.
            for (uint32_t i = 0; i < std::max(count, 1u) * 4; ++i)
                values += Format("%g,", data[i]);
            // The values end in a comma, so the count follows them directly and is the last item
            // of the line.
            Log(Format("SetVertexShaderConstantF(%u,%s%u)", firstRegister, values.c_str(), count));
        }
        return m_Recorder.Take("SetVertexShaderConstantF");
    }
    // Writes the first register's four values whatever the count is, so a difference in later
    // registers does not show in the line.
    Result SetVertexShaderConstantI(uint32_t firstRegister, const int32_t* data, uint32_t count) override
    {
        if (m_Recorder.IsRecording())
            Log(Format("SetVertexShaderConstantI(%u,%d,%d,%d,%d,%u)", firstRegister, data[0], data[1], data[2], data[3],
                       count));
        return m_Recorder.Take("SetVertexShaderConstantI");
    }
    // Only the listed parts of the light are written. A test that compares lines does not notice a
    // change in any other field.
    Result SetLight(uint32_t index, const Light& light) override
    {
        if (m_Recorder.IsRecording())
            Log(Format("SetLight(%u,type=%u,diffuse=%g,%g,%g,pos=%g,%g,%g,dir=%g,%g,%g,range=%g,att2=%g,theta=%g,phi=%g)",
                       index, light.type, light.diffuse[0], light.diffuse[1], light.diffuse[2], light.position[0],
                       light.position[1], light.position[2], light.direction[0], light.direction[1],
                       light.direction[2], light.range, light.attenuation2, light.theta, light.phi));
        return m_Recorder.Take("SetLight");
    }
    Result LightEnable(uint32_t index, bool enable) override
    {
        if (m_Recorder.IsRecording())
            Log(Format("LightEnable(%u,%d)", index, enable ? 1 : 0));
        return m_Recorder.Take("LightEnable");
    }
    // Writes the diffuse color and the power; changes to other parts of the material leave the
    // line the same.
    Result SetMaterial(const Material& material) override
    {
        if (m_Recorder.IsRecording())
            Log(Format("SetMaterial(diffuse=%g,%g,%g,%g,power=%g)", material.diffuse[0], material.diffuse[1],
                       material.diffuse[2], material.diffuse[3], material.power));
        return m_Recorder.Take("SetMaterial");
    }
    // Like the integer constants, this shows only the first four floats next to the count, whereas
    // SetVertexShaderConstantF shows them all.
    Result SetPixelShaderConstantF(uint32_t firstRegister, const float* data, uint32_t count) override
    {
        if (m_Recorder.IsRecording())
            Log(Format("SetPixelShaderConstantF(%u,%g,%g,%g,%g,%u)", firstRegister, data[0], data[1], data[2], data[3],
                       count));
        return m_Recorder.Take("SetPixelShaderConstantF");
    }
    Result SetSoftwareVertexProcessing(bool software) override
    {
        if (m_Recorder.IsRecording())
            Log(Format("SetSoftwareVertexProcessing(%d)", software ? 1 : 0));
        return m_Recorder.Take("SetSoftwareVertexProcessing");
    }
    // The buffer is named in the line and not held, so its lifetime remains with the caller.
    Result SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride) override
    {
        if (m_Recorder.IsRecording())
            Log(Format("SetStreamSource(%u,%s,%u,%u)", stream, m_Recorder.NameOf(buffer).c_str(), offset, stride));
        return m_Recorder.Take("SetStreamSource");
    }
    Result SetVertexDeclaration(VertexDeclaration* declaration) override
    {
        if (m_Recorder.IsRecording())
            Log("SetVertexDeclaration(" + m_Recorder.NameOf(declaration) + ")");
        return m_Recorder.Take("SetVertexDeclaration");
    }
    Result SetIndices(IndexBuffer* buffer) override
    {
        if (m_Recorder.IsRecording())
            Log("SetIndices(" + m_Recorder.NameOf(buffer) + ")");
        return m_Recorder.Take("SetIndices");
    }
    Result DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitiveCount) override
    {
        if (m_Recorder.IsRecording())
            Log(Format("DrawPrimitive(%u,%u,%u)", type, startVertex, primitiveCount));
        return m_Recorder.Take("DrawPrimitive");
    }
    Result DrawIndexedPrimitive(uint32_t type, int32_t baseVertex, uint32_t minIndex, uint32_t vertexCount,
                                uint32_t startIndex, uint32_t primitiveCount) override
    {
        if (m_Recorder.IsRecording())
            Log(Format("DrawIndexedPrimitive(%u,%d,%u,%u,%u,%u)", type, baseVertex, minIndex, vertexCount, startIndex,
                       primitiveCount));
        return m_Recorder.Take("DrawIndexedPrimitive");
    }
    // The line holds the counts and the stride but no vertex contents.
    Result DrawPrimitiveUP(uint32_t type, uint32_t primitiveCount, const void* vertices, uint32_t stride) override
    {
        if (m_Recorder.IsRecording())
            Log(Format("DrawPrimitiveUP(%u,%u,%u)", type, primitiveCount, stride));
        m_LastUserVertices = static_cast<const uint8_t*>(vertices);
        return m_Recorder.Take("DrawPrimitiveUP");
    }
    Result DrawIndexedPrimitiveUP(uint32_t type, uint32_t minIndex, uint32_t vertexCount, uint32_t primitiveCount,
                                  const void* indices, uint32_t indexFormat, const void* vertices,
                                  uint32_t stride) override
    {
        if (m_Recorder.IsRecording())
            Log(Format("DrawIndexedPrimitiveUP(%u,%u,%u,%u,%u,%u)", type, minIndex, vertexCount, primitiveCount,
                       indexFormat, stride));
        m_LastUserVertices = static_cast<const uint8_t*>(vertices);
        return m_Recorder.Take("DrawIndexedPrimitiveUP");
    }

private:
    // Used for a new device and again after a successful Reset, which releases the previous back
    // buffer beforehand. The width, height and format are taken as given.
    void MakeBackBuffer(const PresentParameters& parameters)
    {
        SurfaceDesc desc;
        desc.format = parameters.backBufferFormat;
        desc.usage = kUsageRenderTarget;
        desc.multiSampleType = parameters.multiSampleType;
        desc.multiSampleQuality = parameters.multiSampleQuality;
        desc.width = parameters.backBufferWidth;
        desc.height = parameters.backBufferHeight;
        m_BackBuffer = new RecordingSurface(m_Recorder, desc);
        // Lets a test reach the pixels through Recorder::GetBackBuffer.
        m_Recorder.SetBackBuffer(m_BackBuffer);
        // Adds a second reference, so binding another target later does not free the back buffer.
        SetHeld(m_RenderTarget, m_BackBuffer);
    }
    // Replaces the surface in a slot and moves the references with it. Either side may be null.
    void SetHeld(Surface*& slot, Surface* surface)
    {
        // The new surface gains its reference before the old one loses its own. If both are the
        // same surface and the slot had the last reference, the other order would free it.
        if (surface != nullptr)
            surface->AddRef();
        if (slot != nullptr)
        {
            // The application did not make this release itself, so nothing that it logs may appear
            // among the application's calls.
            const bool wasRecording = m_Recorder.IsRecording();
            m_Recorder.SetRecording(false);
            slot->Release();
            m_Recorder.SetRecording(wasRecording);
        }
        slot = surface;
    }
    // Registers a default-pool object under its name so that Reset refuses while it lives, and
    // returns it so that the call can wrap the new expression. Objects of other pools pass through
    // unregistered.
    template <class Object> Object* TrackPool(Object* object, uint32_t pool)
    {
        if (pool == kPoolDefault)
            m_Recorder.AddDefaultPoolResource(object, object->Name());
        return object;
    }
    // The shared path of the three surface creations. The caller passes the finished line, as the
    // arguments differ, and the operation under which the script files the result.
    Result MakeSurface(const std::string& line, const char* operation, const SurfaceDesc& desc, Surface** outSurface)
    {
        if (m_Recorder.IsRecording())
            Log(line);
        *outSurface = nullptr;
        const Result result = m_Recorder.Take(operation);
        if (Succeeded(result))
        {
            // Size and format are not checked on this path; only the textures go through Created.
            RecordingSurface* surface = new RecordingSurface(m_Recorder, desc);
            if (desc.pool == kPoolDefault)
                m_Recorder.AddDefaultPoolResource(surface, surface->Name());
            *outSurface = surface;
        }
        return result;
    }
    // Creations refuse what a driver would: no size, an unknown format, absurd memory.
    Result Created(const std::string& line, const char* operation, uint32_t width, uint32_t height, uint32_t format)
    {
        if (m_Recorder.IsRecording())
            Log(line);
        const Result result = m_Recorder.Take(operation);
        if (!Succeeded(result))
            return result;
        // The width may be up to 16384. The height limit is 16 times that, 262144, because volume
        // textures pass height times depth: 1024 by 512 gives 524288 and is refused.
        if (width == 0 || height == 0 || format == kFmtUnknown || width > 16384 || height > 16384 * 16)
            return kErrInvalidCall;
        return kOk;
    }
    // Does nothing unless size and format agree, so there is no scaling or conversion, and the
    // caller is not told. The contents of multisampled surfaces are copied like any others.
    static void CopyPixels(RecordingSurface* source, RecordingSurface* destination)
    {
        PixelMemory& from = source->Memory();
        PixelMemory& to = destination->Memory();
        if (from.width != to.width || from.height != to.height || from.format != to.format)
            return;
        // Copies the pixel bytes of each row and leaves out the guard bytes. A guard overwritten
        // in either surface therefore stays as it is and is still found by the check.
        for (size_t row = 0; row < from.rows; ++row)
            memcpy(&to.bytes[row * to.pitch], &from.bytes[row * from.pitch], from.rowBytes);
    }

    // Holds the reference the surface was created with, apart from the one in m_RenderTarget when
    // it is bound.
    Surface* m_BackBuffer = nullptr;
    // This slot and m_DepthStencil are changed through SetHeld only, which keeps their reference
    // counts right.
    Surface* m_RenderTarget = nullptr;
    Surface* m_DepthStencil = nullptr;
    const uint8_t* m_LastUserVertices = nullptr;
};

// Answers the questions an application asks before it creates a device, straight from the script.
// The script is read at each call, so a test may change it between calls. Several of these queries
// write no line.
class RecordingObject : public Recorded<Object>
{
public:
    explicit RecordingObject(Recorder& recorder) : Recorded(recorder, "d3d") {}

    uint32_t GetAdapterCount() override
    {
        m_Recorder.Take("GetAdapterCount");
        return Script().adapterCount;
    }
    Result GetAdapterIdentifier(uint32_t adapter, uint32_t flags, AdapterIdentifier& outIdentifier) override
    {
        if (m_Recorder.IsRecording())
            Log(Format("GetAdapterIdentifier(%u)", adapter));
        // An adapter beyond the script's list gets an empty identifier, not an error.
        outIdentifier = adapter < Script().identifiers.size() ? Script().identifiers[adapter] : AdapterIdentifier();
        return m_Recorder.Take("GetAdapterIdentifier");
    }
    // Modes are filed by display format alone, so every adapter reports the same ones. The lookup
    // uses find, so asking about an unknown format adds no entry to the script.
    uint32_t GetAdapterModeCount(uint32_t adapter, uint32_t format) override
    {
        m_Recorder.Take("GetAdapterModeCount");
        auto found = Script().modes.find(format);
        return found != Script().modes.end() ? static_cast<uint32_t>(found->second.size()) : 0;
    }
    Result EnumAdapterModes(uint32_t adapter, uint32_t format, uint32_t mode, DisplayMode& outMode) override
    {
        const Result result = m_Recorder.Take("EnumAdapterModes");
        auto found = Script().modes.find(format);
        // Valid modes run from 0 to one less than GetAdapterModeCount answers. Beyond that the
        // call fails even if the script says it succeeds.
        if (found == Script().modes.end() || mode >= found->second.size())
            return kErrInvalidCall;
        outMode = found->second[mode];
        return result;
    }
    Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode& outMode) override
    {
        if (m_Recorder.IsRecording())
            Log(Format("GetAdapterDisplayMode(%u)", adapter));
        outMode = Script().desktopMode;
        return m_Recorder.Take("GetAdapterDisplayMode");
    }
    Result CheckDeviceType(uint32_t adapter, uint32_t deviceType, uint32_t displayFormat, uint32_t backBufferFormat,
                           bool windowed) override
    {
        const Result result = m_Recorder.Take("CheckDeviceType");
        // A refused combination takes precedence over the scripted result. The windowed flag is
        // part of the key, so a pair can be refused in full screen and accepted in a window.
        if (Script().refusedDeviceTypes.count(std::make_tuple(displayFormat, backBufferFormat, windowed)) != 0)
            return kErrNotAvailable;
        return result;
    }
    Result CheckDeviceFormat(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat, uint32_t usage,
                             uint32_t resourceType, uint32_t checkFormat) override
    {
        m_Recorder.Take("CheckDeviceFormat");
        // A format is refused either outright or for one exact pair of usage and resource type.
        // These two sets decide the answer; the result of Take is not used.
        if (Script().refusedFormatsAnyUsage.count(checkFormat) != 0 ||
            Script().refusedFormats.count(std::make_tuple(usage, resourceType, checkFormat)) != 0)
            return kErrNotAvailable;
        return kOk;
    }
    Result CheckDeviceMultiSampleType(uint32_t adapter, uint32_t deviceType, uint32_t surfaceFormat, bool windowed,
                                      uint32_t multiSampleType, uint32_t* outQualityLevels) override
    {
        m_Recorder.Take("CheckDeviceMultiSampleType");
        // The surface format and the windowed flag play no part, so a type in the script's set is
        // accepted for all of them.
        if (Script().multiSampleTypes.count(multiSampleType) == 0)
            return kErrNotAvailable;
        // The output pointer is optional in Direct3D 9, so null has to be accepted.
        if (outQualityLevels != nullptr)
            *outQualityLevels = 1;
        return kOk;
    }
    Result CheckDepthStencilMatch(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat,
                                  uint32_t renderTargetFormat, uint32_t depthStencilFormat) override
    {
        m_Recorder.Take("CheckDepthStencilMatch");
        // Only the depth format decides; the adapter and render target formats are ignored.
        return Script().refusedDepthMatches.count(depthStencilFormat) != 0 ? kErrNotAvailable : kOk;
    }
    Result GetDeviceCaps(uint32_t adapter, uint32_t deviceType, Caps& outCaps) override
    {
        outCaps = Script().caps;
        // Overwrites the script's value, so the caps name the device type the caller asked about.
        outCaps.deviceType = deviceType;
        return m_Recorder.Take("GetDeviceCaps");
    }
    // The back buffer is made inside the constructor, so the recorder's GetBackBuffer works as
    // soon as this succeeds. The device starts with the parameters as given; none are filled in or
    // changed.
    Result CreateDevice(uint32_t adapter, uint32_t deviceType, void* focusWindow, uint32_t behaviourFlags,
                        PresentParameters& parameters, Device** outDevice) override
    {
        if (m_Recorder.IsRecording())
            Log(Format("CreateDevice(%u,%u,0x%x,%ux%u,fmt=%u,ms=%u,interval=0x%x,windowed=%d)", adapter, deviceType,
                       behaviourFlags, parameters.backBufferWidth, parameters.backBufferHeight,
                       parameters.backBufferFormat, parameters.multiSampleType, parameters.presentationInterval,
                       parameters.windowed ? 1 : 0));
        *outDevice = nullptr;
        const Result result = m_Recorder.Take("CreateDevice");
        if (Succeeded(result))
            *outDevice = new RecordingDevice(m_Recorder, parameters);
        return result;
    }

private:
    // The method hides the struct of the same name inside this class, so the return type needs the
    // namespace in front.
    D3D9Recording::Script& Script() { return m_Recorder.GetScript(); }
};

// The entry point that D3D9's loader receives in place of the real library. It keeps a reference
// to the recorder and nothing else.
class RecordingLibrary : public Library
{
public:
    explicit RecordingLibrary(Recorder& recorder) : m_Recorder(recorder) {}
    // Lets a test play a library that loads but lacks the create function.
    bool HasCreateEntry() const override { return m_Recorder.GetScript().hasCreateEntry; }
    Object* Create(uint32_t sdkVersion) override
    {
        // A version other than kSdkVersion gets null, as Direct3DCreate9 answers for a mismatched
        // SDK version, so a caller passing the wrong constant is noticed.
        if (m_Recorder.GetScript().createReturnsNull || sdkVersion != kSdkVersion)
            return nullptr;
        return new RecordingObject(m_Recorder);
    }

private:
    Recorder& m_Recorder;
};
} // namespace

// Returns a new library on each call. It refers to the recorder without owning it, so the recorder
// has to live longer.
D3D9::Library* CreateRecordingLibrary(Recorder& recorder)
{
    return new RecordingLibrary(recorder);
}
} // namespace D3D9Recording

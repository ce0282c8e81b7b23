/*
 * Stands in for the Direct3D 11 and DXGI interfaces with objects that render nothing, take their
 * results from a shared Recorder and write calls to it as lines of text. CreateRecordingLibrary is
 * the way in: the library's CreateDevice makes the device and context, and the device leads
 * through the DXGI device and adapter to the factory, which makes the swap chain. Buffers, shaders
 * and input layouts also show their bytes to the recorder, so what Map and CopyResource change can
 * be read there by object name. The objects work on the one Recorder they were made with, so it
 * must outlive them.
 */
#include "External/Direct3D11/Recording/RecordingObjects.h"

#include <cstring>
#include <string>
#include <vector>

#include "External/Direct3D11/D3D11Interfaces.h"
#include "External/Direct3D11/D3D11Library.h"
#include "External/Direct3D11/Recording/D3D11Recorder.h"
#include "External/Direct3DCommon/Recording/RecordedObject.h"

namespace D3D11Recording
{
namespace
{
using namespace D3D11;

using Direct3DRecording::Format;

// A float as the shortest text that reads back the same ("1", "0.5").
std::string FloatText(float value)
{
    // %g prints at most six significant digits and drops trailing zeros, so 640.0f gives "640" and
    // 0.1f gives "0.1".
    return Format("%g", value);
}

// `m_Memory`, when shown, is what the recorder gives of the object (a buffer's bytes, a shader's
// bytecode).
template <class Interface> class Recorded : public Direct3DRecording::RecordedObject<Interface, Recorder>
{
public:
    using Direct3DRecording::RecordedObject<Interface, Recorder>::RecordedObject;

protected:
    // Hands over the address of m_Memory, not a copy, so later writes show up in the recorder
    // without another call. The count is fixed here: call this once the vector has its final size.
    void ShowMemory(size_t usedBytes) { this->m_Recorder.ShowContents(this, &m_Memory, usedBytes); }

    // Stays empty and unknown to the recorder for kinds that never call ShowMemory, such as
    // textures and views.
    std::vector<uint8_t> m_Memory;
};

// Buffers keep their bytes, then guard bytes that no write may reach.
class RecordingBuffer : public Recorded<Buffer>
{
public:
    // When initialData is given it must hold at least desc.byteWidth bytes, since that many are
    // copied without a check.
    RecordingBuffer(Recorder& recorder, const BufferDesc& desc, const void* initialData)
        : Recorded(recorder, "buf"), m_Desc(desc)
    {
        // The whole vector is filled with the guard value first and the front part is then
        // overwritten. With byteWidth 64 the vector has 80 bytes: 0 to 63 are contents, 64 to 79
        // keep the guard value.
        m_Memory.assign(desc.byteWidth + Recorder::kGuardBytes, Recorder::kGuardByte);
        if (initialData != nullptr)
            memcpy(m_Memory.data(), initialData, desc.byteWidth);
        else
            memset(m_Memory.data(), 0, desc.byteWidth);
        // Only byteWidth is reported as used; the recorder takes everything behind it as guard
        // bytes.
        ShowMemory(desc.byteWidth);
    }
    void GetDesc(BufferDesc& outDesc) override { outDesc = m_Desc; }

    const BufferDesc& Desc() const { return m_Desc; }
    // Points into the live memory, guard bytes included. Writers must stop at Desc().byteWidth
    // themselves.
    uint8_t* Bytes() { return m_Memory.data(); }

private:
    BufferDesc m_Desc;
};

// Keeps only its description. No pixels are stored, so GetContents finds nothing for a texture and
// copies between textures leave just a line.
class RecordingTexture2D : public Recorded<Texture2D>
{
public:
    RecordingTexture2D(Recorder& recorder, const Texture2DDesc& desc) : Recorded(recorder, "tex"), m_Desc(desc) {}
    void GetDesc(Texture2DDesc& outDesc) override { outDesc = m_Desc; }

private:
    Texture2DDesc m_Desc;
};

// Serves the views and state objects, which need a name for the lines but keep no data of their
// own. Their descriptions are written when they are created and then dropped.
template <class Interface> class RecordingPlain : public Recorded<Interface>
{
public:
    RecordingPlain(Recorder& recorder, const char* kind) : Recorded<Interface>(recorder, kind) {}
};

// Shaders and input layouts keep the bytecode they were made with.
template <class Interface> class RecordingWithBytecode : public Recorded<Interface>
{
public:
    // Copies the bytecode, so the caller may free its own block after the create call.
    RecordingWithBytecode(Recorder& recorder, const char* kind, const void* bytecode, size_t length)
        : Recorded<Interface>(recorder, kind)
    {
        const uint8_t* bytes = static_cast<const uint8_t*>(bytecode);
        // Null bytecode leaves the memory empty whatever the length says. The object is still
        // shown to the recorder, with zero bytes.
        if (bytes != nullptr)
            this->m_Memory.assign(bytes, bytes + length);
        // The used size equals the vector's size, so there are no guard bytes here and
        // AreGuardsIntact has nothing to check.
        this->ShowMemory(this->m_Memory.size());
    }
};

// Turns context calls into lines. It keeps no pipeline state: nothing is remembered between calls,
// and a draw does not look at what was bound before. Only Map and CopyResource touch buffer
// memory.
class RecordingContext : public Recorded<DeviceContext>
{
public:
    explicit RecordingContext(Recorder& recorder) : Recorded(recorder, "ctx") {}

    void OMSetRenderTargets(uint32_t count, RenderTargetView* const* views, DepthStencilView* depth) override
    {
        // The call returns nothing, so the result of Take is dropped. Take comes before the
        // recording check, here and in the other void calls, so that it runs whether or not a line
        // is written.
        m_Recorder.Take("OMSetRenderTargets");
        if (!m_Recorder.IsRecording())
            return;
        // One view and a depth view give "OMSetRenderTargets(1,rtv#1,dsv#1)". A null views array
        // is allowed and writes the name for null count times.
        std::string line = Format("OMSetRenderTargets(%u", count);
        for (uint32_t i = 0; i < count; ++i)
            line += "," + m_Recorder.NameOf(views != nullptr ? views[i] : nullptr);
        Log(line + "," + m_Recorder.NameOf(depth) + ")");
    }
    void OMSetDepthStencilState(DepthStencilState* state, uint32_t stencilRef) override
    {
        m_Recorder.Take("OMSetDepthStencilState");
        if (m_Recorder.IsRecording())
            Log(Format("OMSetDepthStencilState(%s,%u)", m_Recorder.NameOf(state).c_str(), stencilRef));
    }
    void RSSetViewports(uint32_t count, const Viewport* viewports) override
    {
        m_Recorder.Take("RSSetViewports");
        if (!m_Recorder.IsRecording())
            return;
        // Fields are parted by commas and viewports by semicolons: a single 640x480 viewport with
        // depth 0 to 1 gives "RSSetViewports(0,0,640,480,0,1)". The count is not written, as the
        // number of groups shows it.
        std::string line = "RSSetViewports(";
        for (uint32_t i = 0; i < count; ++i)
        {
            const Viewport& v = viewports[i];
            line += (i > 0 ? ";" : "") + FloatText(v.topLeftX) + "," + FloatText(v.topLeftY) + "," +
                    FloatText(v.width) + "," + FloatText(v.height) + "," + FloatText(v.minDepth) + "," +
                    FloatText(v.maxDepth);
        }
        Log(line + ")");
    }
    void ClearRenderTargetView(RenderTargetView* view, const float color[4]) override
    {
        m_Recorder.Take("ClearRenderTargetView");
        if (m_Recorder.IsRecording())
            Log("ClearRenderTargetView(" + m_Recorder.NameOf(view) + "," + FloatText(color[0]) + "," +
                FloatText(color[1]) + "," + FloatText(color[2]) + "," + FloatText(color[3]) + ")");
    }
    void ClearDepthStencilView(DepthStencilView* view, uint32_t clearFlags, float depth, uint8_t stencil) override
    {
        m_Recorder.Take("ClearDepthStencilView");
        // Depth goes through FloatText and is passed as a string, so it reads like the other
        // floats in the lines. The stencil byte is widened to int in the call and prints as a
        // number, not as a character.
        if (m_Recorder.IsRecording())
            Log(Format("ClearDepthStencilView(%s,%u,%s,%u)", m_Recorder.NameOf(view).c_str(), clearFlags,
                       FloatText(depth).c_str(), stencil));
    }
    void VSSetShader(VertexShader* shader) override
    {
        m_Recorder.Take("VSSetShader");
        if (m_Recorder.IsRecording())
            Log("VSSetShader(" + m_Recorder.NameOf(shader) + ")");
    }
    void PSSetShader(PixelShader* shader) override
    {
        m_Recorder.Take("PSSetShader");
        if (m_Recorder.IsRecording())
            Log("PSSetShader(" + m_Recorder.NameOf(shader) + ")");
    }
    void VSSetConstantBuffers(uint32_t startSlot, uint32_t count, Buffer* const* buffers) override
    {
        m_Recorder.Take("VSSetConstantBuffers");
        if (!m_Recorder.IsRecording())
            return;
        // The first number is the start slot, not the count: two buffers from slot 0 give
        // "VSSetConstantBuffers(0,buf#1,buf#2)". The array itself must not be null when count is
        // above zero.
        std::string line = Format("VSSetConstantBuffers(%u", startSlot);
        for (uint32_t i = 0; i < count; ++i)
            line += "," + m_Recorder.NameOf(buffers[i]);
        Log(line + ")");
    }
    void IASetVertexBuffers(uint32_t startSlot, uint32_t count, Buffer* const* buffers, const uint32_t* strides,
                            const uint32_t* offsets) override
    {
        m_Recorder.Take("IASetVertexBuffers");
        if (!m_Recorder.IsRecording())
            return;
        // After the start slot come three values per buffer: name, stride and offset. One buffer
        // with stride 32 in slot 0 gives "IASetVertexBuffers(0,buf#1,32,0)". While recording, all
        // three arrays need count entries.
        std::string line = Format("IASetVertexBuffers(%u", startSlot);
        for (uint32_t i = 0; i < count; ++i)
            line += Format(",%s,%u,%u", m_Recorder.NameOf(buffers[i]).c_str(), strides[i], offsets[i]);
        Log(line + ")");
    }
    void IASetIndexBuffer(Buffer* buffer, uint32_t format, uint32_t offset) override
    {
        m_Recorder.Take("IASetIndexBuffer");
        if (m_Recorder.IsRecording())
            Log(Format("IASetIndexBuffer(%s,%u,%u)", m_Recorder.NameOf(buffer).c_str(), format, offset));
    }
    void IASetInputLayout(InputLayout* layout) override
    {
        m_Recorder.Take("IASetInputLayout");
        if (m_Recorder.IsRecording())
            Log("IASetInputLayout(" + m_Recorder.NameOf(layout) + ")");
    }
    void IASetPrimitiveTopology(uint32_t topology) override
    {
        m_Recorder.Take("IASetPrimitiveTopology");
        if (m_Recorder.IsRecording())
            Log(Format("IASetPrimitiveTopology(%u)", topology));
    }
    void DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex) override
    {
        m_Recorder.Take("DrawIndexed");
        // baseVertex is signed and needs %d; the two other values are unsigned.
        if (m_Recorder.IsRecording())
            Log(Format("DrawIndexed(%u,%u,%d)", indexCount, startIndex, baseVertex));
    }
    // Gives the caller a pointer straight into the buffer's memory. On failure outMapped is left
    // as it was, so callers must look at the result before using it.
    Result Map(Resource* resource, uint32_t subresource, uint32_t mapType, uint32_t flags,
               MappedSubresource& outMapped) override
    {
        // Written before the result is known, so a failed Map leaves its line too. The flags
        // argument is not part of the line.
        if (m_Recorder.IsRecording())
            Log(Format("Map(%s,%u,%u)", m_Recorder.NameOf(resource).c_str(), subresource, mapType));
        const Result result = m_Recorder.Take("Map");
        if (!Succeeded(result))
            return result;
        // Only buffers are mapped by the device; as in the API, a buffer without CPU write access
        // cannot be mapped for writing, and discarding needs a dynamic buffer.
        RecordingBuffer* buffer = dynamic_cast<RecordingBuffer*>(resource);
        // The cast gives null for a null resource as well as for a texture, so both are refused
        // here. A buffer has only subresource 0.
        if (buffer == nullptr || subresource != 0)
            return kErrInvalidArg;
        const BufferDesc& desc = buffer->Desc();
        // Every map type other than plain read counts as writing. Reading is allowed whatever the
        // buffer's access flags are.
        const bool writes = mapType != kMapRead;
        // A buffer with CPU write access but a usage other than dynamic passes the first test and
        // is still refused for a discard.
        if ((writes && (desc.cpuAccessFlags & kCpuAccessWrite) == 0) ||
            (mapType == kMapWriteDiscard && desc.usage != kUsageDynamic))
            return kErrInvalidArg;
        // Writes through this pointer change the contents at once, and writing past byteWidth
        // lands in the guard bytes. A discard keeps the old bytes, so parts the caller does not
        // rewrite still hold their former values.
        outMapped.data = buffer->Bytes();
        // Both pitches are the whole buffer size, as a buffer is a single row.
        outMapped.rowPitch = desc.byteWidth;
        outMapped.depthPitch = desc.byteWidth;
        return kOk;
    }
    // Has no bytes to move, because Map gave out the real memory. It does not check that the
    // resource was mapped.
    void Unmap(Resource* resource, uint32_t subresource) override
    {
        m_Recorder.Take("Unmap");
        if (m_Recorder.IsRecording())
            Log(Format("Unmap(%s,%u)", m_Recorder.NameOf(resource).c_str(), subresource));
    }
    void CopyResource(Resource* destination, Resource* source) override
    {
        m_Recorder.Take("CopyResource");
        if (m_Recorder.IsRecording())
            Log("CopyResource(" + m_Recorder.NameOf(destination) + "," + m_Recorder.NameOf(source) + ")");
        // For textures a cast gives null and the call ends as a line only.
        RecordingBuffer* to = dynamic_cast<RecordingBuffer*>(destination);
        RecordingBuffer* from = dynamic_cast<RecordingBuffer*>(source);
        // The API copies nothing between resources of different sizes.
        if (to != nullptr && from != nullptr && to->Desc().byteWidth == from->Desc().byteWidth)
            memcpy(to->Bytes(), from->Bytes(), to->Desc().byteWidth);
    }

};

// Owns one back buffer texture for its whole life, made from the swap chain's description. Present
// does not change or swap it, so its name in the lines stays the same from frame to frame.
class RecordingSwapChain : public Recorded<DXGISwapChain>
{
public:
    RecordingSwapChain(Recorder& recorder, const SwapChainDesc& desc) : Recorded(recorder, "sc")
    {
        Texture2DDesc buffer;
        buffer.width = desc.width;
        buffer.height = desc.height;
        buffer.format = desc.format;
        buffer.sampleCount = desc.sampleCount;
        buffer.sampleQuality = desc.sampleQuality;
        buffer.bindFlags = kBindRenderTarget;
        // Made together with the chain, so the back buffer takes its texture number before any
        // texture the device creates afterwards.
        m_BackBuffer = new RecordingTexture2D(recorder, buffer);
    }
    // Gives back the chain's own reference. Callers of GetBuffer hold theirs, so a texture still
    // in use outlives the chain.
    ~RecordingSwapChain() override { m_BackBuffer->Release(); }

    Result GetBuffer(uint32_t index, Texture2D** outTexture) override
    {
        if (m_Recorder.IsRecording())
            Log(Format("GetBuffer(%s,%u)", m_Name.c_str(), index));
        *outTexture = nullptr;
        // The output is already null and the line already written at this point, so a scripted
        // failure leaves a trace and no stale pointer.
        const Result result = m_Recorder.Take("GetBuffer");
        if (!Succeeded(result))
            return result;
        // Only buffer 0 can be fetched, whatever bufferCount was asked for: with two buffers,
        // index 1 is still refused.
        if (index != 0)
            return kErrInvalidArg;
        // The caller gets a reference of its own and must release it; without this, that release
        // would take away the one the chain's destructor gives back.
        m_BackBuffer->AddRef();
        *outTexture = m_BackBuffer;
        return kOk;
    }
    Result Present(uint32_t syncInterval, uint32_t flags) override
    {
        if (m_Recorder.IsRecording())
            Log(Format("Present(%u,%u)", syncInterval, flags));
        // The scripted result goes back unchanged, so a test can let a present fail after its line
        // was written.
        return m_Recorder.Take("Present");
    }

private:
    RecordingTexture2D* m_BackBuffer;
};

class RecordingFactory : public Recorded<DXGIFactory>
{
public:
    explicit RecordingFactory(Recorder& recorder) : Recorded(recorder, "factory") {}

    Result CreateSwapChain(Device* device, const SwapChainDesc& desc, DXGISwapChain** outSwapChain) override
    {
        *outSwapChain = nullptr;
        const Result result = m_Recorder.Take("CreateSwapChain");
        if (!Succeeded(result))
        {
            // The cast shows the code in the usual unsigned hex form: -2147467259 reads as
            // 0x80004005.
            Log(Format("CreateSwapChain(failed,0x%X)", static_cast<uint32_t>(result)));
            return result;
        }
        // The chain must exist before the line is built, since the line starts with its name. The
        // same order holds for the device's create calls.
        RecordingSwapChain* chain = new RecordingSwapChain(m_Recorder, desc);
        if (m_Recorder.IsRecording())
            Log(Format("CreateSwapChain(%s,%s,%ux%u,%u/%u,fmt=%u,samples=%u/%u,usage=0x%X,buffers=%u,windowed=%d,"
                       "swap=%u,flags=%u)",
                       chain->Name().c_str(), m_Recorder.NameOf(device).c_str(), desc.width, desc.height,
                       desc.refreshNumerator, desc.refreshDenominator, desc.format, desc.sampleCount,
                       desc.sampleQuality, desc.bufferUsage, desc.bufferCount, desc.windowed ? 1 : 0,
                       desc.swapEffect, desc.flags));
        *outSwapChain = chain;
        return kOk;
    }
};

// Answers with the script's adapter description and leads on to a factory.
class RecordingAdapter : public Recorded<DXGIAdapter>
{
public:
    explicit RecordingAdapter(Recorder& recorder) : Recorded(recorder, "adapter") {}

    Result GetDesc(AdapterDesc& outDesc) override
    {
        // Filled in before the result is taken, so the description is written even when the call
        // then reports a failure.
        outDesc = m_Recorder.GetScript().adapter;
        return m_Recorder.Take("GetDesc");
    }
    Result GetParent(DXGIFactory** outFactory) override
    {
        *outFactory = nullptr;
        // The name given to Take is "GetParentFactory", not the method's own name; a script that
        // sets a result for this call must use it.
        const Result result = m_Recorder.Take("GetParentFactory");
        // Each successful call makes a new factory for the caller to release, so two calls give
        // two objects with different numbers. GetAdapter and QueryDXGIDevice work the same way.
        if (Succeeded(result))
            *outFactory = new RecordingFactory(m_Recorder);
        return result;
    }
};

class RecordingDXGIDevice : public Recorded<DXGIDevice>
{
public:
    explicit RecordingDXGIDevice(Recorder& recorder) : Recorded(recorder, "dxgidev") {}

    Result GetAdapter(DXGIAdapter** outAdapter) override
    {
        *outAdapter = nullptr;
        const Result result = m_Recorder.Take("GetAdapter");
        if (Succeeded(result))
            *outAdapter = new RecordingAdapter(m_Recorder);
        return result;
    }
};

// Short names for the vertex formats in CreateInputLayout lines. An unlisted format gives "?" and
// does not make the call fail.
const char* InputFormatText(uint32_t format)
{
    switch (format)
    {
    case kFormatR32G32B32A32Float:
        return "RGBA32F";
    case kFormatR32G32B32Float:
        return "RGB32F";
    case kFormatR32G32Float:
        return "RG32F";
    case kFormatR8G8B8A8Unorm:
        return "RGBA8";
    default:
        return "?";
    }
}

// Creates the recorded resources, shaders and states. Its create methods share one order: clear
// the output, take the scripted result, make the object, write the line with its name, then hand
// it out. Each object is new and belongs to the caller, even when the description equals an
// earlier one.
class RecordingDevice : public Recorded<Device>
{
public:
    explicit RecordingDevice(Recorder& recorder) : Recorded(recorder, "dev") {}

    Result QueryDXGIDevice(DXGIDevice** outDevice) override
    {
        *outDevice = nullptr;
        const Result result = m_Recorder.Take("QueryDXGIDevice");
        if (Succeeded(result))
            *outDevice = new RecordingDXGIDevice(m_Recorder);
        return result;
    }
    // Read from the script on each call, without Take or a line, so a later change to the script
    // shows at once.
    uint32_t GetFeatureLevel() override { return m_Recorder.GetScript().featureLevel; }

    Result CreateBuffer(const BufferDesc& desc, const void* initialData, Buffer** outBuffer) override
    {
        *outBuffer = nullptr;
        const Result result = m_Recorder.Take("CreateBuffer");
        if (!Succeeded(result))
        {
            // A scripted failure leaves a line with the size only, as there is no object to name.
            Log(Format("CreateBuffer(failed,%u)", desc.byteWidth));
            return result;
        }
        // The API refuses empty buffers and dynamic buffers without CPU write access.
        if (desc.byteWidth == 0 || (desc.usage == kUsageDynamic && (desc.cpuAccessFlags & kCpuAccessWrite) == 0))
            return kErrInvalidArg;
        // The argument checks come before this, so a refused call creates no buffer; it returns
        // without a line.
        RecordingBuffer* buffer = new RecordingBuffer(m_Recorder, desc, initialData);
        if (m_Recorder.IsRecording())
            Log(Format("CreateBuffer(%s,%u,usage=%u,bind=0x%X,cpu=0x%X)", buffer->Name().c_str(), desc.byteWidth,
                       desc.usage, desc.bindFlags, desc.cpuAccessFlags));
        *outBuffer = buffer;
        return kOk;
    }
    Result CreateTexture2D(const Texture2DDesc& desc, Texture2D** outTexture) override
    {
        *outTexture = nullptr;
        const Result result = m_Recorder.Take("CreateTexture2D");
        if (!Succeeded(result))
        {
            Log("CreateTexture2D(failed)");
            return result;
        }
        // The description is taken as it is: sizes, formats and flags are recorded but not
        // checked.
        RecordingTexture2D* texture = new RecordingTexture2D(m_Recorder, desc);
        if (m_Recorder.IsRecording())
            Log(Format("CreateTexture2D(%s,%ux%u,mips=%u,array=%u,fmt=%u,samples=%u/%u,usage=%u,bind=0x%X)",
                       texture->Name().c_str(), desc.width, desc.height, desc.mipLevels, desc.arraySize,
                       desc.format, desc.sampleCount, desc.sampleQuality, desc.usage, desc.bindFlags));
        *outTexture = texture;
        return kOk;
    }
    Result CreateRenderTargetView(Resource* resource, RenderTargetView** outView) override
    {
        *outView = nullptr;
        const Result result = m_Recorder.Take("CreateRenderTargetView");
        if (!Succeeded(result) || resource == nullptr)
        {
            Log("CreateRenderTargetView(failed)");
            // A scripted error wins over the null resource; kErrInvalidArg is given only when the
            // script let the call succeed. Both cases write the same line.
            return Succeeded(result) ? kErrInvalidArg : result;
        }
        // The view takes no reference to the resource and does not remember it; the link between
        // the two is only in the line.
        auto* view = new RecordingPlain<RenderTargetView>(m_Recorder, "rtv");
        Log("CreateRenderTargetView(" + view->Name() + "," + m_Recorder.NameOf(resource) + ")");
        *outView = view;
        return kOk;
    }
    Result CreateDepthStencilView(Resource* resource, const DepthStencilViewDesc* desc,
                                  DepthStencilView** outView) override
    {
        *outView = nullptr;
        const Result result = m_Recorder.Take("CreateDepthStencilView");
        if (!Succeeded(result) || resource == nullptr)
        {
            Log("CreateDepthStencilView(failed)");
            return Succeeded(result) ? kErrInvalidArg : result;
        }
        auto* view = new RecordingPlain<DepthStencilView>(m_Recorder, "dsv");
        if (m_Recorder.IsRecording())
            Log(Format("CreateDepthStencilView(%s,%s,fmt=%u,dim=%u)", view->Name().c_str(),
                       m_Recorder.NameOf(resource).c_str(), desc != nullptr ? desc->format : 0,
                       desc != nullptr ? desc->viewDimension : 0));
        *outView = view;
        return kOk;
    }
    Result CreateBlendState(const BlendDesc& desc, BlendState** outState) override
    {
        *outState = nullptr;
        const Result result = m_Recorder.Take("CreateBlendState");
        // Unlike buffers, textures and views, a failed state, layout or shader call returns
        // without a line.
        if (!Succeeded(result))
            return result;
        auto* state = new RecordingPlain<BlendState>(m_Recorder, "bs");
        // Only the first target's settings go into the line. Differences in the other targets do
        // not show, even with independent blending on.
        const RenderTargetBlendDesc& target = desc.renderTarget[0];
        if (m_Recorder.IsRecording())
            Log(Format("CreateBlendState(%s,a2c=%d,independent=%d,enable=%d,src=%u,dst=%u,op=%u,srcA=%u,dstA=%u,"
                       "opA=%u,mask=0x%X)",
                       state->Name().c_str(), desc.alphaToCoverageEnable, desc.independentBlendEnable,
                       target.blendEnable, target.srcBlend, target.destBlend, target.blendOp, target.srcBlendAlpha,
                       target.destBlendAlpha, target.blendOpAlpha, target.renderTargetWriteMask));
        *outState = state;
        return kOk;
    }
    Result CreateDepthStencilState(const DepthStencilDesc& desc, DepthStencilState** outState) override
    {
        *outState = nullptr;
        const Result result = m_Recorder.Take("CreateDepthStencilState");
        if (!Succeeded(result))
            return result;
        auto* state = new RecordingPlain<DepthStencilState>(m_Recorder, "dss");
        if (m_Recorder.IsRecording())
            Log(Format("CreateDepthStencilState(%s,enable=%d,write=%u,func=%u,stencil=%d)", state->Name().c_str(),
                       desc.depthEnable, desc.depthWriteMask, desc.depthFunc, desc.stencilEnable));
        *outState = state;
        return kOk;
    }
    Result CreateRasterizerState(const RasterizerDesc& desc, RasterizerState** outState) override
    {
        *outState = nullptr;
        const Result result = m_Recorder.Take("CreateRasterizerState");
        if (!Succeeded(result))
            return result;
        auto* state = new RecordingPlain<RasterizerState>(m_Recorder, "rs");
        if (m_Recorder.IsRecording())
            Log(Format("CreateRasterizerState(%s,fill=%u,cull=%u,ccw=%d,bias=%d,clamp=%s,slope=%s,clip=%d,"
                       "scissor=%d,msaa=%d,aa=%d)",
                       state->Name().c_str(), desc.fillMode, desc.cullMode, desc.frontCounterClockwise,
                       desc.depthBias, FloatText(desc.depthBiasClamp).c_str(),
                       FloatText(desc.slopeScaledDepthBias).c_str(), desc.depthClipEnable, desc.scissorEnable,
                       desc.multisampleEnable, desc.antialiasedLineEnable));
        *outState = state;
        return kOk;
    }
    Result CreateInputLayout(const InputElementDesc* elements, uint32_t count, const void* bytecode,
                             size_t bytecodeLength, InputLayout** outLayout) override
    {
        *outLayout = nullptr;
        const Result result = m_Recorder.Take("CreateInputLayout");
        if (!Succeeded(result))
            return result;
        // The API checks the layout against the vertex shader's input signature.
        if (bytecode == nullptr || bytecodeLength == 0)
            return kErrInvalidArg;
        auto* layout = new RecordingWithBytecode<InputLayout>(m_Recorder, "il", bytecode, bytecodeLength);
        if (m_Recorder.IsRecording())
        {
            std::string line = "CreateInputLayout(" + layout->Name();
            for (uint32_t i = 0; i < count; ++i)
            {
                const InputElementDesc& e = elements[i];
                // Each element adds one group: semantic POSITION, index 0, three floats at offset
                // 12 in slot 0 and class 0 give ",POSITION0:RGB32F@12/slot0/class0".
                line += Format(",%s%u:%s@%u/slot%u/class%u", e.semanticName, e.semanticIndex,
                               InputFormatText(e.format), e.alignedByteOffset, e.inputSlot, e.inputSlotClass);
            }
            Log(line + ")");
        }
        *outLayout = layout;
        return kOk;
    }
    Result CreateVertexShader(const void* bytecode, size_t length, VertexShader** outShader) override
    {
        *outShader = nullptr;
        const Result result = m_Recorder.Take("CreateVertexShader");
        if (!Succeeded(result))
            return result;
        // The bytecode is kept but neither parsed nor checked. The line has the length the caller
        // passed, and the bytes themselves are read with GetContents by the shader's name.
        auto* shader = new RecordingWithBytecode<VertexShader>(m_Recorder, "vs", bytecode, length);
        if (m_Recorder.IsRecording())
            Log(Format("CreateVertexShader(%s,%zu)", shader->Name().c_str(), length));
        *outShader = shader;
        return kOk;
    }
    Result CreatePixelShader(const void* bytecode, size_t length, PixelShader** outShader) override
    {
        *outShader = nullptr;
        const Result result = m_Recorder.Take("CreatePixelShader");
        if (!Succeeded(result))
            return result;
        // Same steps as for vertex shaders, with its own kind "ps", so the two are told apart in
        // the lines.
        auto* shader = new RecordingWithBytecode<PixelShader>(m_Recorder, "ps", bytecode, length);
        if (m_Recorder.IsRecording())
            Log(Format("CreatePixelShader(%s,%zu)", shader->Name().c_str(), length));
        *outShader = shader;
        return kOk;
    }
};

// The entry that the loader hands out. It is not a recorded object: it has no name or number and
// writes its line straight to the recorder.
class RecordingLibrary : public Library
{
public:
    explicit RecordingLibrary(Recorder& recorder) : m_Recorder(recorder) {}

    bool HasCreateDeviceEntry() const override { return m_Recorder.GetScript().hasCreateDeviceEntry; }
    Result CreateDevice(void* adapter, uint32_t driverType, uint32_t flags, const uint32_t* featureLevels,
                        uint32_t featureLevelCount, uint32_t sdkVersion, Device** outDevice,
                        uint32_t* outFeatureLevel, DeviceContext** outContext) override
    {
        // Written before the result is taken, so failed attempts show as well. Pointers appear
        // only as present or "null", which keeps addresses out of the compared text.
        if (m_Recorder.IsRecording())
            m_Recorder.Record(Format("D3D11CreateDevice(%s,%u,0x%X,%s,%u,%u)", adapter != nullptr ? "adapter" : "null",
                                     driverType, flags, featureLevels != nullptr ? "levels" : "null",
                                     featureLevelCount, sdkVersion));
        // Each output is optional. The two object pointers are cleared first, so after a failure
        // they are null, while outFeatureLevel keeps its old value.
        if (outDevice != nullptr)
            *outDevice = nullptr;
        if (outContext != nullptr)
            *outContext = nullptr;
        const Result result = m_Recorder.Take("D3D11CreateDevice");
        if (!Succeeded(result))
            return result;
        // The level comes from the script alone; the list in featureLevels is recorded but not
        // searched for it.
        if (outFeatureLevel != nullptr)
            *outFeatureLevel = m_Recorder.GetScript().featureLevel;
        if (outDevice != nullptr)
            *outDevice = new RecordingDevice(m_Recorder);
        if (outContext != nullptr)
            *outContext = new RecordingContext(m_Recorder);
        return kOk;
    }

private:
    // A reference, also passed on to the device and context made here.
    Recorder& m_Recorder;
};
} // namespace

// Makes a new library on each call and leaves its ownership to the caller. The recorder is only
// referred to, so it has to live longer than the library.
D3D11::Library* CreateRecordingLibrary(Recorder& recorder)
{
    return new RecordingLibrary(recorder);
}
} // namespace D3D11Recording

/*
 * Keeps a record of the OpenGL vertex-array state and sends a bind or an enable only when it
 * differs from that record. A draw binds its buffers, attaches channels to draw targets, and then
 * has ApplyVertexArrayStates compare the attached mask with the recorded switches. Array pointers
 * are sent on every attach and are not recorded. The mask says what the draw wants, while the
 * switch tables say what OpenGL was last told, so code that changes this state elsewhere has to be
 * followed by Invalidate.
 */
#include "Runtime/GfxDevice/opengl/VertexArraysGL.h"

#include <algorithm>
#include <cstring>

#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/VertexChannels.h"
#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
struct ChannelFormat
{
    GLint components;
    GLenum type;
};

// What one element of each source channel is, for the array it feeds.
const ChannelFormat kChannelFormats[kVertexChannelCount] = {
    {3, GL_FLOAT}, {3, GL_FLOAT}, {4, GL_UNSIGNED_BYTE}, {2, GL_FLOAT}, {2, GL_FLOAT}, {4, GL_FLOAT}};

// Indexed by draw target. Targets start at 1, so entry 0 only fills the gap, and coordinate units
// are not listed because they share one enum and differ by the selected unit.
const GLenum kFixedClientArrays[] = {0, GL_VERTEX_ARRAY, GL_COLOR_ARRAY, GL_NORMAL_ARRAY};

// The device's limit cut to the units the draw targets can name: a device reporting 16 yields 8,
// and a negative report yields 0.
int TexCoordUnitCount()
{
    return std::min(std::max(gGraphicsCaps.maxTexCoords, 0), static_cast<int>(kDrawTargetTexCoordUnits));
}

int AttributeCount()
{
    // Without vertex programs no attribute entry point is reached, because both AttachChannel and
    // ApplyVertexArrayStates are bounded by this count.
    if (!gGraphicsCaps.hasVertexPrograms)
        return 0;
    return std::min(std::max(gGraphicsCaps.gl.maxVertexAttribs, 0), static_cast<int>(kDrawTargetAttributes));
}
} // namespace

void VertexArraysGL::Invalidate()
{
    m_ArrayBuffer = kUnknownBuffer;
    m_ElementBuffer = kUnknownBuffer;
    // The value 255 is neither 0 nor 1, so the next ApplyVertexArrayStates finds each usable array
    // different from what it wants and sends its state once.
    std::memset(m_ClientArrays, kArrayUnknown, sizeof(m_ClientArrays));
    std::memset(m_Attributes, kArrayUnknown, sizeof(m_Attributes));
    m_AttachedMask = 0;
}

void VertexArraysGL::BindArrayBuffer(GLuint buffer)
{
    if (buffer == m_ArrayBuffer)
        return;
    // There is no capability check here: the caller must know that the device has buffer objects.
    GetGLEntryPoints().glBindBufferARB(GL_ARRAY_BUFFER_ARB, buffer);
    m_ArrayBuffer = buffer;
}

void VertexArraysGL::BindElementBuffer(GLuint buffer)
{
    if (buffer == m_ElementBuffer)
        return;
    GetGLEntryPoints().glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, buffer);
    m_ElementBuffer = buffer;
}

void VertexArraysGL::UnbindVertexBuffers()
{
    if (!gGraphicsCaps.gl.hasVBO)
        return;
    BindArrayBuffer(0);
    BindElementBuffer(0);
}

void VertexArraysGL::ForgetBuffer(GLuint buffer)
{
    // OpenGL may hand the same name out again for a new buffer. If the old name stayed recorded,
    // binding the new buffer would be skipped as already done.
    if (m_ArrayBuffer == buffer)
        m_ArrayBuffer = 0;
    if (m_ElementBuffer == buffer)
        m_ElementBuffer = 0;
}

void VertexArraysGL::SelectClientUnit(int unit)
{
    // With a single unit, unit 0 is the only one there is. The selected unit is not recorded, so
    // each coordinate call selects its own first.
    if (gGraphicsCaps.maxTexCoords > 1)
        GetGLEntryPoints().glClientActiveTextureARB(GL_TEXTURE0_ARB + unit);
}

// OpenGL ties the pointer to the array buffer bound at the moment of the call, so BindArrayBuffer
// has to come first. A target that is refused stays out of the mask, and ApplyVertexArrayStates
// then switches its array off instead of leaving an old pointer in use.
void VertexArraysGL::AttachChannel(int channel, int target, const void* pointer, int stride)
{
    if (pointer == nullptr || channel < 0 || channel >= kVertexChannelCount)
        return;
    GLEntryPoints& gl = GetGLEntryPoints();
    const ChannelFormat format = kChannelFormats[channel];
    switch (target)
    {
    case kDrawTargetVertex:
        gl.glVertexPointer(format.components, format.type, stride, pointer);
        break;
    case kDrawTargetColor:
        gl.glColorPointer(format.components, format.type, stride, pointer);
        break;
    case kDrawTargetNormal:
        // OpenGL takes no component count here, since a normal has three.
        gl.glNormalPointer(format.type, stride, pointer);
        break;
    case kDrawTargetTexCoord:
        PrintToConsole("Warning: unspecified texcoord bound\n");
        return;
    default:
        if (target >= kDrawTargetTexCoord0 && target < kDrawTargetTexCoord0 + kDrawTargetTexCoordUnits)
        {
            const int unit = target - kDrawTargetTexCoord0;
            if (unit >= TexCoordUnitCount())
                return;
            SelectClientUnit(unit);
            gl.glTexCoordPointer(format.components, format.type, stride, pointer);
        }
        else if (target >= kDrawTargetAttribute0 && target < kDrawTargetCount)
        {
            const int index = target - kDrawTargetAttribute0;
            if (index >= AttributeCount())
                return;
            // GL_TRUE maps integer data to 0..1, so a colour byte of 255 reaches the program as
            // 1.0. Float channels are unaffected.
            gl.glVertexAttribPointerARB(index, format.components, format.type, GL_TRUE, stride, pointer);
        }
        else
        {
            return;
        }
        break;
    }
    // Client arrays and attributes share this one mask. The 13 client slots and 16 attributes take
    // 29 bits, which fit its 32.
    m_AttachedMask |= 1u << target;
}

void VertexArraysGL::AttachBoundChannels(const ChannelBindings& bindings, const uint8_t* const* channelPointers,
                                         const uint32_t* channelStrides)
{
    // Earlier attachments are dropped here, so anything attached by hand for the same draw must
    // come after this call.
    ClearAttached();
    const uint32_t targets = bindings.GetTargetMask();
    for (int target = kDrawTargetVertex; target < kDrawTargetCount; ++target)
    {
        if ((targets & (1u << target)) == 0)
            continue;
        const int channel = bindings.GetSourceForTarget(target);
        if (channel < 0 || channel >= kVertexChannelCount)
            continue;
        AttachChannel(channel, target, channelPointers[channel], static_cast<int>(channelStrides[channel]));
    }
}

void VertexArraysGL::SetClientArray(int target, bool enable)
{
    GLEntryPoints& gl = GetGLEntryPoints();
    GLenum array = GL_TEXTURE_COORD_ARRAY;
    // Targets 1 to 3 have an enum each. From kDrawTargetTexCoord0 on, the switch acts on the
    // selected unit; the unit-less target between them must not be passed, as it would give unit
    // -1.
    if (target < kDrawTargetTexCoord)
        array = kFixedClientArrays[target];
    else
        SelectClientUnit(target - kDrawTargetTexCoord0);
    if (enable)
        gl.glEnableClientState(array);
    else
        gl.glDisableClientState(array);
    m_ClientArrays[target] = enable ? 1 : 0;
}

void VertexArraysGL::SetAttribute(int index, bool enable)
{
    GLEntryPoints& gl = GetGLEntryPoints();
    if (enable)
        gl.glEnableVertexAttribArrayARB(index);
    else
        gl.glDisableVertexAttribArrayARB(index);
    m_Attributes[index] = enable ? 1 : 0;
}

void VertexArraysGL::ApplyVertexArrayStates()
{
    const int texCoordUnits = TexCoordUnitCount();
    const int attributes = AttributeCount();
    // Off first, then on, each in the order: fixed arrays, coordinate units, attributes.
    for (int pass = 0; pass < 2; ++pass)
    {
        const bool enable = pass == 1;
        const uint8_t wanted = enable ? 1 : 0;
        for (int target = kDrawTargetVertex; target <= kDrawTargetNormal; ++target)
        {
            const bool attached = (m_AttachedMask & (1u << target)) != 0;
            // An unknown state differs from both wanted values, so it is sent in whichever pass
            // matches the mask. A known state that already agrees costs no call.
            if (attached == enable && m_ClientArrays[target] != wanted)
                SetClientArray(target, enable);
        }
        for (int unit = 0; unit < texCoordUnits; ++unit)
        {
            const int target = kDrawTargetTexCoord0 + unit;
            const bool attached = (m_AttachedMask & (1u << target)) != 0;
            if (attached == enable && m_ClientArrays[target] != wanted)
                SetClientArray(target, enable);
        }
        for (int index = 0; index < attributes; ++index)
        {
            const bool attached = (m_AttachedMask & (1u << (kDrawTargetAttribute0 + index))) != 0;
            if (attached == enable && m_Attributes[index] != wanted)
                SetAttribute(index, enable);
        }
    }
}

void VertexArraysGL::DisableAll()
{
    // With an empty mask the first pass switches off what is on or unknown, and the second finds
    // nothing to enable.
    ClearAttached();
    ApplyVertexArrayStates();
}

#pragma once

// The OpenGL device's vertex-array state: the array and element buffers last bound, which client
// arrays and generic attributes are switched on, and the draw targets (ChannelBindings.h) attached
// for the coming draw. Vertex buffers attach the channels a pass binds, then make the switched-on
// arrays equal what they attached; everything is filtered through what was last sent, so
// consecutive draws from the same buffer bind and enable nothing. The device forgets it all on
// InvalidateState.
//
// Main thread only; part of the device (GfxDeviceGL::GetVertexArrays).

#include <cstdint>

#include <GL/gl.h>

struct ChannelBindings;

class VertexArraysGL
{
public:
    // Client arrays 1..12 (position, colour, normal, eight texture-coordinate units; slot 4 is the
    // unit-less coordinate that nothing enables) then the 16 generic attributes.
    enum
    {
        kClientArrayCount = 13,
        kAttributeCount = 16,
        kArrayUnknown = 255
    };

    VertexArraysGL() { Invalidate(); }

    // Every buffer binding and array switch unknown, nothing attached.
    void Invalidate();

    // Bind unless recorded; 0 unbinds.
    void BindArrayBuffer(GLuint buffer);
    void BindElementBuffer(GLuint buffer);
    // With buffer objects: both bindings 0, so client pointers are memory addresses again.
    void UnbindVertexBuffers();
    // A buffer being deleted no longer counts as bound (OpenGL unbinds it itself).
    void ForgetBuffer(GLuint buffer);

    // Starts the attachments of a draw.
    void ClearAttached() { m_AttachedMask = 0; }
    // Points the target's array at the channel's data (an address, or an offset into the bound
    // array buffer) and marks the target for the draw. A null pointer attaches nothing.
    void AttachChannel(int channel, int target, const void* pointer, int stride);
    // Attaches every target the bindings mark whose source channel has a pointer: the channel
    // pointers and strides of a buffer, indexed by vertex channel.
    void AttachBoundChannels(const ChannelBindings& bindings, const uint8_t* const* channelPointers,
                             const uint32_t* channelStrides);
    // Switches off what is on but not attached, then on what is attached but off.
    void ApplyVertexArrayStates();
    // Every array off (immediate mode draws from none).
    void DisableAll();

    uint32_t GetAttachedMask() const { return m_AttachedMask; }

private:
    void SetClientArray(int target, bool enable);
    void SetAttribute(int index, bool enable);
    void SelectClientUnit(int unit);

    // GL names; kUnknownBuffer after Invalidate.
    static const GLuint kUnknownBuffer = ~0u;
    GLuint m_ArrayBuffer = kUnknownBuffer;
    GLuint m_ElementBuffer = kUnknownBuffer;
    // 0 off, 1 on, kArrayUnknown.
    uint8_t m_ClientArrays[kClientArrayCount];
    uint8_t m_Attributes[kAttributeCount];
    uint32_t m_AttachedMask = 0;
};

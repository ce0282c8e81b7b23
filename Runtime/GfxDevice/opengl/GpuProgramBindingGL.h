#pragma once

// Which GPU programs the OpenGL device has bound, and the per-draw flush of what they read. Two
// slots, vertex (1) and fragment (2), each recording the kind of program bound (ARB vertex, ARB
// fragment, GLSL, or none for the fixed-function path) and its OpenGL handle, so that binding the
// same program again sends nothing. A GLSL program takes the vertex slot alone. The handle bound
// is the program's variant for the device's current fog mode.
//
// Main thread only; part of the device (GfxDeviceGL), which forwards SetShaders, IsShaderActive,
// ForgetGpuProgram and BeforeDrawCall here.

#include <cstdint>

#include <GL/gl.h>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

class GfxDevice;
class GpuProgram;
class GpuProgramParameters;
class GlslGpuProgramGL;
class Matrix4x4f;
struct BuiltinMatrixParamBinding;
class PropertySheet;

class GpuProgramBindingGL
{
public:
    enum
    {
        kSlotVertex = 1,
        kSlotFragment = 2,
        kNoKind = -1,          // fixed function, or not yet set
        kHandleNotSet = -1,    // nothing known of what OpenGL has bound
    };

    explicit GpuProgramBindingGL(GfxDevice& device) : m_Device(device) {}

    // Both slots not yet set (OpenGL was told to use no program by the device's reset).
    void Invalidate();

    void SetShaders(GpuProgramParameters* vertex, GpuProgramParameters* fragment, const PropertySheet* props);
    bool IsShaderActive(ShaderType type) const;
    // The program is going: a slot holding one of its variants is not yet set again.
    void ForgetGpuProgram(const GpuProgram* program);
    // A program upload bound another name to the ARB target: the slot using it no longer knows
    // what is bound.
    void ForgetArbTarget(GLenum target);

    // Sends the built-in matrices the bound vertex program reads (world and its inverse, scaled
    // by the uniform scale when normalization is 2; model-view-projection, model-view in its
    // three forms, projection) and the texture scale-and-offset values.
    void BeforeDrawCall(const Matrix4x4f& world, int normalization);

    int GetBoundKind(int slot) const { return m_Slots[slot].kind; }
    int64_t GetBoundHandle(int slot) const { return m_Slots[slot].handle; }

private:
    struct Slot
    {
        int kind = kNoKind;
        int64_t handle = kHandleNotSet;
        const GpuProgram* program = nullptr;
    };

    void BindHolder(int slot, GpuProgram* program, int fogMode);
    void BindSlot(int slot, int kind, int64_t handle, const GpuProgram* program);
    void UnbindSlot(int slot);
    void LeaveSlotKind(int slot);
    void ApplyGlslParameters(GlslGpuProgramGL& program, int variant, int fogMode, const PropertySheet* props);
    void SendMatrix(int location, const Matrix4x4f& matrix);
    void SendViewDependentMatrices(const BuiltinMatrixParamBinding* table);

    GfxDevice& m_Device;
    Slot m_Slots[3];
};

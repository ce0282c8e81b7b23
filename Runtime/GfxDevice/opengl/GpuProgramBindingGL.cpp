/*
 * Keeps OpenGL's bound programs in step with the shaders the device asks for, and feeds those
 * programs their values. SetShaders picks the variant for the current fog mode, binds it through
 * the slot records, then sends the property values; BeforeDrawCall later sends the matrices and
 * the texture scale-offset values. m_Slots is the shared state: it mirrors what OpenGL has bound,
 * so code that binds or deletes programs elsewhere has to report it through the Forget calls or
 * Invalidate. Binding comes before sending, because OpenGL stores these values in the program
 * bound at that moment.
 */
#include "Runtime/GfxDevice/opengl/GpuProgramBindingGL.h"

#include <cmath>
#include <memory>

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/ShaderPropertyServices.h"
#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"
#include "Runtime/GfxDevice/opengl/GpuProgramsGL.h"
#include "Runtime/Math/Matrix4x4.h"

namespace
{
// √(log₂ e) and log₂ e: with them exp2(−(x·v)²) and exp2(−y·v) are the fixed-function exp2 and
// exp fog factors of density d at distance v.
const float kSqrtLog2e = 1.2011224f;
// e^−t equals 2^(−t · 1.442695). The exp2 form squares its whole product, so it takes the square
// root instead: 1.2011224² ≈ 1.442695.
const float kLog2e = 1.442695f;
// Linear fog whose start and end (almost) meet has no gradient to compute.
const float kMinLinearFogRange = 0.0001f;

GLenum SlotArbTarget(int slot)
{
    return slot == GpuProgramBindingGL::kSlotVertex ? GL_VERTEX_PROGRAM_ARB : GL_FRAGMENT_PROGRAM_ARB;
}

// Every kind other than ARB vertex gives the fragment target, so callers rule out GLSL and kNoKind
// first.
GLenum KindArbTarget(int kind)
{
    return kind == kGpuProgramARBVertex ? GL_VERTEX_PROGRAM_ARB : GL_FRAGMENT_PROGRAM_ARB;
}

bool SlotHasArbExtension(int slot)
{
    return slot == GpuProgramBindingGL::kSlotVertex ? gGraphicsCaps.hasVertexPrograms
                                                    : gGraphicsCaps.hasFragmentPrograms;
}

// The result is compared with variant indices and used to choose one, so a mode outside the three
// fogs is turned into kFogDisabled here.
int CurrentFogMode(const GfxDevice& device)
{
    const int mode = device.GetFogParams().mode;
    return mode >= kFogLinear && mode <= kFogExp2 ? mode : kFogDisabled;
}

// Column-major matrix rows as four local parameters from `location` on.
void SendArbMatrix(GLenum target, int location, const float* m)
{
    GLEntryPoints& gl = GetGLEntryPoints();
    // Element (row, column) sits at m[column * 4 + row], so row 1 is m[1], m[5], m[9], m[13]. One
    // row per register lets a program transform a vector with four dot products.
    for (int row = 0; row < 4; ++row)
        gl.glProgramLocalParameter4fARB(target, location + row, m[row], m[4 + row], m[8 + row], m[12 + row]);
}
} // namespace

// Sends nothing to OpenGL. The handles become kHandleNotSet rather than 0, so the next bind or
// unbind assumes nothing and switches off whatever may be on.
void GpuProgramBindingGL::Invalidate()
{
    m_Slots[kSlotVertex] = Slot();
    m_Slots[kSlotFragment] = Slot();
}

bool GpuProgramBindingGL::IsShaderActive(ShaderType type) const
{
    // The type is tested before it is used as an index into m_Slots.
    return (type == kShaderVertex || type == kShaderFragment) && m_Slots[type].kind != kNoKind;
}

// Matches on the program and not the handle, since each fog variant has a handle of its own.
// OpenGL may reuse a deleted name; with a stale record BindSlot would take the new program for the
// old one and skip the bind.
void GpuProgramBindingGL::ForgetGpuProgram(const GpuProgram* program)
{
    for (int slot = kSlotVertex; slot <= kSlotFragment; ++slot)
    {
        // Empty slots hold a null program, so a null argument must not match them.
        if (program != nullptr && m_Slots[slot].program == program)
            m_Slots[slot] = Slot();
    }
}

void GpuProgramBindingGL::ForgetArbTarget(GLenum target)
{
    for (int slot = kSlotVertex; slot <= kSlotFragment; ++slot)
    {
        Slot& state = m_Slots[slot];
        if (state.kind != kNoKind && state.kind != kGpuProgramGLSL && KindArbTarget(state.kind) == target)
        {
            // The kind stays, because the target is still enabled and only the name bound to it
            // has changed. The next BindSlot of that kind finds a different handle and rebinds
            // without another glEnable.
            state.handle = kHandleNotSet;
            state.program = nullptr;
        }
    }
}

// Switches off what the slot's record says is on, without changing the record; the callers
// overwrite it afterwards. A slot with no kind and handle 0 is known to be on the fixed-function
// path, so nothing is sent for it.
void GpuProgramBindingGL::LeaveSlotKind(int slot)
{
    GLEntryPoints& gl = GetGLEntryPoints();
    const Slot& state = m_Slots[slot];
    if (state.kind == kGpuProgramGLSL)
    {
        gl.glUseProgramObjectARB(0);
    }
    else if (state.kind != kNoKind)
    {
        gl.glDisable(KindArbTarget(state.kind));
    }
    else if (state.handle == kHandleNotSet)
    {
        // Nothing is known: whatever this slot may have left on goes off.
        if (gGraphicsCaps.gl.hasGLSL && slot == kSlotVertex)
            gl.glUseProgramObjectARB(0);
        // Disabling a target whose extension is absent would raise an OpenGL error.
        if (SlotHasArbExtension(slot))
            gl.glDisable(SlotArbTarget(slot));
    }
}

// Sends the least that reaches the wanted state. Going from ARB vertex program 5 to 7 only binds
// 7; asking for 7 again sends nothing and is counted with true; a change of kind leaves the old
// kind and enables the new one.
void GpuProgramBindingGL::BindSlot(int slot, int kind, int64_t handle, const GpuProgram* program)
{
    GLEntryPoints& gl = GetGLEntryPoints();
    Slot& state = m_Slots[slot];
    // Handles are kept in 64 bits so that kHandleNotSet (−1) can never equal a 32-bit OpenGL name.
    const GLuint name = static_cast<GLuint>(handle);
    if (kind != state.kind)
    {
        // Must run while the record still holds the old kind. A GLSL program left in use would
        // take precedence over the ARB programs enabled after it.
        LeaveSlotKind(slot);
        if (kind == kGpuProgramGLSL)
        {
            gl.glUseProgramObjectARB(name);
        }
        else
        {
            gl.glEnable(KindArbTarget(kind));
            gl.glBindProgramARB(KindArbTarget(kind), name);
        }
        m_Device.GetFrameStats().AddShaderChange(false);
    }
    else if (handle != state.handle)
    {
        if (kind == kGpuProgramGLSL)
            gl.glUseProgramObjectARB(name);
        else
            gl.glBindProgramARB(KindArbTarget(kind), name);
        m_Device.GetFrameStats().AddShaderChange(false);
    }
    else
    {
        m_Device.GetFrameStats().AddShaderChange(true);
    }
    state.kind = kind;
    state.handle = handle;
    state.program = program;
}

void GpuProgramBindingGL::UnbindSlot(int slot)
{
    Slot& state = m_Slots[slot];
    // Handle 0 is written only below, once the slot has been switched off, so it means there is
    // nothing left to do.
    if (state.handle == 0)
    {
        m_Device.GetFrameStats().AddShaderChange(true);
        return;
    }
    LeaveSlotKind(slot);
    state = Slot();
    // Tells a slot known to be off from one that is not yet set, which Slot() alone would
    // describe.
    state.handle = 0;
    m_Device.GetFrameStats().AddShaderChange(false);
}

void GpuProgramBindingGL::BindHolder(int slot, GpuProgram* program, int fogMode)
{
    const GpuProgramType type = program != nullptr ? program->GetType() : kGpuProgramNone;
    if (type == kGpuProgramARBVertex || type == kGpuProgramARBFragment)
    {
        // Building a variant on first use binds it to the target and makes ForgetArbTarget clear
        // this slot's handle. Asking for the name before BindSlot compares handles is therefore
        // what makes the comparison hold.
        const GLuint name = static_cast<ArbGpuProgramGL*>(program)->GetArbProgramForFog(fogMode);
        if (name != 0)
        {
            BindSlot(slot, type, name, program);
            return;
        }
    }
    else if (type == kGpuProgramGLSL)
    {
        GlslGpuProgramGL* glsl = static_cast<GlslGpuProgramGL*>(program);
        const GLhandleARB object = glsl->GetProgramObject(glsl->GetVariantForFog(fogMode));
        if (object != 0)
        {
            BindSlot(slot, type, object, program);
            return;
        }
    }
    // No program, or one that was never built: the fixed-function path.
    UnbindSlot(slot);
}

// Either parameter set may be null, which puts its stage on the fixed-function path. A GLSL
// program given as the vertex shader carries both stages, so the fragment argument is then ignored
// and the fragment slot is not touched.
void GpuProgramBindingGL::SetShaders(GpuProgramParameters* vertex, GpuProgramParameters* fragment,
                                     const PropertySheet* props)
{
    GpuProgram* vertexProgram = vertex != nullptr ? vertex->GetProgram() : nullptr;
    GpuProgram* fragmentProgram = fragment != nullptr ? fragment->GetProgram() : nullptr;
    const int fogMode = CurrentFogMode(m_Device);

    // Bindings of the previous shaders point at locations in other programs, and BeforeDrawCall
    // would send them to the new ones. They go before the new values are applied, as that step
    // adds the new bindings.
    m_Device.ClearTextureScaleOffsetBindings();
    if (vertexProgram != nullptr && vertexProgram->GetType() == kGpuProgramGLSL)
    {
        GlslGpuProgramGL& glsl = *static_cast<GlslGpuProgramGL*>(vertexProgram);
        const int variant = glsl.GetVariantForFog(fogMode);
        // glUniform calls act on the program in use, so the bind has to precede
        // ApplyGlslParameters.
        BindHolder(kSlotVertex, vertexProgram, fogMode);
        ApplyGlslParameters(glsl, variant, fogMode, props);
        // Uniform locations are assigned at link time, so the matrix table must come from the
        // variant that was bound and not from the caller's parameters.
        const GpuProgramParameters* params = glsl.GetVariantParameters(variant);
        m_Device.SetBuiltinMatrixParams(params != nullptr ? params->GetBuiltinMatrixParams() : nullptr);
        return;
    }

    // The vertex slot goes first and, if it held a GLSL program, takes that out of use. Both binds
    // precede ApplyValues because ARB local parameters belong to the program bound to the target.
    BindHolder(kSlotVertex, vertexProgram, fogMode);
    BindHolder(kSlotFragment, fragmentProgram, fogMode);
    if (vertexProgram != nullptr)
        vertex->ApplyValues(props);
    if (fragmentProgram != nullptr)
        fragment->ApplyValues(props);
    m_Device.SetBuiltinMatrixParams(vertexProgram != nullptr ? vertex->GetBuiltinMatrixParams() : nullptr);
}

void GpuProgramBindingGL::ApplyGlslParameters(GlslGpuProgramGL& program, int variant, int fogMode,
                                              const PropertySheet* props)
{
    const GpuProgramParameters* params = program.GetVariantParameters(variant);
    if (params == nullptr || program.GetProgramObject(variant) == 0)
        return;
    GLEntryPoints& gl = GetGLEntryPoints();

    // Holds only when the patched variant was really built. After a fallback to variant 0 the text
    // has no patched-in fog code to feed.
    if (fogMode != kFogDisabled && variant == fogMode)
    {
        const GfxFogParams& fog = m_Device.GetFogParams();
        // The exp2 code reads x, the exp code y, and the linear code z and w.
        float fogParams[4] = {fog.density * kSqrtLog2e, fog.density * kLog2e, 0.0f, 0.0f};
        const float range = fog.end - fog.start;
        if (fogMode == kFogLinear && std::fabs(range) > kMinLinearFogRange)
        {
            // The linear factor (end − v) / (end − start) is rewritten as z · v + w. Start 10 and
            // end 110 give z = −0.01 and w = 1.1, so v = 60 yields 0.5.
            fogParams[2] = -1.0f / range;
            fogParams[3] = fog.end / range;
        }
        if (program.GetFogColorLocation(variant) != -1)
            gl.glUniform4fvARB(program.GetFogColorLocation(variant), 1, fog.color);
        if (program.GetFogParamsLocation(variant) != -1)
            gl.glUniform4fvARB(program.GetFogParamsLocation(variant), 1, fogParams);
    }

    // The texture environments bound below fill these with their tiling and offset.
    m_Device.AddTextureScaleOffsetBindings(*params, kGpuProgramGLSL);

    // Gathered on the stack unless unusually many, as the other programs' values are.
    alignas(16) uint8_t stackValues[GpuProgramParameters::kStackValuesSize];
    std::unique_ptr<uint8_t[]> heapValues;
    uint8_t* values = stackValues;
    if (params->GetValuesSize() >= GpuProgramParameters::kStackValuesSize)
    {
        heapValues.reset(new uint8_t[params->GetValuesSize()]);
        values = heapValues.get();
    }
    // Packs the values as vectors, then matrices, then textures. The loops below walk the buffer
    // in that same order, and a skipped advance would shift every later value.
    params->PrepareValues(props, values);
    const uint8_t* value = values;
    for (const GpuProgramParameters::VectorParam& param : params->GetVectorParams())
    {
        const float* vector = reinterpret_cast<const float*>(value);
        switch (param.dimension)
        {
        case 1: gl.glUniform1fvARB(param.location, 1, vector); break;
        case 2: gl.glUniform2fvARB(param.location, 1, vector); break;
        case 3: gl.glUniform3fvARB(param.location, 1, vector); break;
        default: gl.glUniform4fvARB(param.location, 1, vector); break;
        }
        // The stride is the same for every dimension: a single float takes as much room as a
        // four-component vector.
        value += GpuProgramParameters::kVectorValueSize;
    }
    for (const GpuProgramParameters::MatrixParam& param : params->GetMatrixParams())
    {
        gl.glUniformMatrix4fvARB(param.location, 1, GL_FALSE, reinterpret_cast<const float*>(value));
        value += GpuProgramParameters::kMatrixValueSize;
    }
    const ShaderPropertyServices& services = GetShaderPropertyServices();
    // Samplers get units 0, 1, 2 in the order of the texture parameters. The uniform and the
    // texture environment must use the same unit, so the count advances even when no service is
    // set.
    GLint unit = 0;
    for (const GpuProgramParameters::TextureParam& param : params->GetTextureParams())
    {
        gl.glUniform1ivARB(param.location, 1, &unit);
        if (services.applyTexEnvData != nullptr)
            services.applyTexEnvData(unit, *reinterpret_cast<const TextureStageData*>(value));
        value += GpuProgramParameters::kTextureValueSize;
        ++unit;
    }
}

// The matrix table belongs to the vertex program, so the vertex slot's kind decides the route:
// four consecutive registers for ARB, one uniform location for GLSL, nothing for the
// fixed-function path.
void GpuProgramBindingGL::SendMatrix(int location, const Matrix4x4f& matrix)
{
    const int kind = m_Slots[kSlotVertex].kind;
    if (kind == kGpuProgramARBVertex || kind == kGpuProgramARBFragment)
        SendArbMatrix(KindArbTarget(kind), location, matrix.GetPtr());
    else if (kind == kGpuProgramGLSL)
        GetGLEntryPoints().glUniformMatrix4fvARB(location, 1, GL_FALSE, matrix.GetPtr());
}

// A location of −1 marks a matrix the program does not read.
void GpuProgramBindingGL::SendViewDependentMatrices(const BuiltinMatrixParamBinding* table)
{
    const bool wantsMVP = table[kGpuMatrixMVP].location != -1;
    const bool wantsModelView = table[kGpuMatrixModelView].location != -1 ||
                                table[kGpuMatrixTransposeModelView].location != -1 ||
                                table[kGpuMatrixInvTransModelView].location != -1;
    const bool wantsProjection = table[kGpuMatrixProjection].location != -1;
    if (!wantsMVP && !wantsModelView && !wantsProjection)
        return;
    // A program that names these matrices reads them from its own parameters, not from the
    // fixed-function state: without them here an ARB program reading program.local for its
    // model-view-projection would transform every vertex by zeros. The device reads its matrices
    // back from OpenGL, so they are fetched only when the bound program binds one.
    Matrix4x4f worldView;
    m_Device.GetWorldViewMatrix(worldView);
    const Matrix4x4f& projection = m_Device.GetDeviceProjectionMatrix();
    if (wantsMVP)
    {
        Matrix4x4f mvp;
        MatrixProduct4x4(projection, worldView, mvp);
        SendMatrix(table[kGpuMatrixMVP].location, mvp);
    }
    if (table[kGpuMatrixModelView].location != -1)
        SendMatrix(table[kGpuMatrixModelView].location, worldView);
    if (wantsProjection)
        SendMatrix(table[kGpuMatrixProjection].location, projection);
    if (table[kGpuMatrixTransposeModelView].location != -1)
    {
        Matrix4x4f transposed;
        TransposeMatrix4x4(worldView, transposed);
        SendMatrix(table[kGpuMatrixTransposeModelView].location, transposed);
    }
    if (table[kGpuMatrixInvTransModelView].location != -1)
    {
        Matrix4x4f inverse;
        // A matrix that cannot be inverted, such as one with a zero scale, sends the identity. The
        // inverse transpose keeps normals perpendicular to their surface under uneven scaling.
        if (!InvertMatrix4x4General(worldView, inverse))
            inverse.SetIdentity();
        Matrix4x4f inverseTransposed;
        TransposeMatrix4x4(inverse, inverseTransposed);
        SendMatrix(table[kGpuMatrixInvTransModelView].location, inverseTransposed);
    }
}

// Relies on the matrix table and scale-offset bindings left by the last SetShaders, whose programs
// must still be bound.
void GpuProgramBindingGL::BeforeDrawCall(const Matrix4x4f& world, int normalization)
{
    const BuiltinMatrixParamBinding* table = m_Device.GetBuiltinMatrixParams();
    if (table[kGpuMatrixObject2World].location != -1)
        SendMatrix(table[kGpuMatrixObject2World].location, world);
    if (table[kGpuMatrixWorld2Object].location != -1)
    {
        Matrix4x4f scaled = world;
        if (normalization == 2)
        {
            // A uniformly scaled object's normals were left unnormalised: its inverse world matrix
            // carries the scale back.
            const float scale = m_Device.GetBuiltinParamValues().GetVectorParam(kShaderVecScale).w;
            // Only the upper 3×3 part is scaled; the translation stays. With w = 0.5, a world axis
            // of length 2 becomes 1, so the inverse scales by 1 instead of 0.5.
            for (int column = 0; column < 3; ++column)
                for (int row = 0; row < 3; ++row)
                    scaled.Get(row, column) *= scale;
        }
        Matrix4x4f inverse;
        if (!InvertMatrix4x4General(scaled, inverse))
            inverse.SetIdentity();
        SendMatrix(table[kGpuMatrixWorld2Object].location, inverse);
    }
    SendViewDependentMatrices(table);

    GLEntryPoints& gl = GetGLEntryPoints();
    const int bindings = m_Device.GetTextureScaleOffsetBindingCount();
    for (int i = 0; i < bindings; ++i)
    {
        const TextureScaleOffsetBinding& binding = m_Device.GetTextureScaleOffsetBinding(i);
        // The program type recorded with the binding selects the ARB target, since a vertex and a
        // fragment program can both have bindings in one draw.
        switch (binding.programType)
        {
        case kGpuProgramARBVertex:
            gl.glProgramLocalParameter4fvARB(GL_VERTEX_PROGRAM_ARB, binding.location, binding.value);
            break;
        case kGpuProgramARBFragment:
            gl.glProgramLocalParameter4fvARB(GL_FRAGMENT_PROGRAM_ARB, binding.location, binding.value);
            break;
        case kGpuProgramGLSL:
            gl.glUniform4fvARB(binding.location, 1, binding.value);
            break;
        default:
            break;
        }
    }
}

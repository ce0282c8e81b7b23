/*
 * Turns engine render state, textures, render surfaces and draws into OpenGL calls, leaving out
 * many that OpenGL already reflects. CreateGfxDeviceGL makes the context current, loads entry
 * points and fills the caps before it constructs the device, because the constructor already
 * issues OpenGL calls. State then passes two filters: the base class drops repeated state objects,
 * and Impl methods such as SetBlendStateImpl compare single values with m_Cache. A method that
 * changes such state on its own, as Clear does, must update m_Cache and make the base forget its
 * copy. Modelview is the matrix mode between calls.
 */
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"

#include <algorithm>
#include <cstring>

#include "PlatformDependent/GLContext/GLContext.h"
#include "Runtime/GfxDevice/BatchVertexCache.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/ShaderPropertyServices.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/null/GfxDeviceFrameServices.h"
#include "Runtime/GfxDevice/opengl/GLCaps.h"
#include "Runtime/GfxDevice/opengl/DynamicVBOGL.h"
#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"
#include "Runtime/GfxDevice/opengl/GpuProgramsGL.h"
#include "Runtime/GfxDevice/opengl/RenderTextureGL.h"
#include "Runtime/GfxDevice/opengl/TextureCombinersGL.h"
#include "Runtime/GfxDevice/opengl/TexturesGL.h"
#include "Runtime/GfxDevice/opengl/VBOGL.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// ---- Engine numbers to OpenGL ----

const GLenum kBlendFactors[] = {GL_ZERO,
                                GL_ONE,
                                GL_DST_COLOR,
                                GL_SRC_COLOR,
                                GL_ONE_MINUS_DST_COLOR,
                                GL_SRC_ALPHA,
                                GL_ONE_MINUS_SRC_COLOR,
                                GL_DST_ALPHA,
                                GL_ONE_MINUS_DST_ALPHA,
                                GL_SRC_ALPHA_SATURATE,
                                GL_ONE_MINUS_SRC_ALPHA,
                                GL_CONSTANT_COLOR,
                                GL_ONE_MINUS_CONSTANT_COLOR,
                                GL_CONSTANT_ALPHA,
                                GL_ONE_MINUS_CONSTANT_ALPHA};
// Index 0 (no test) is never sent; it switches the test off instead.
const GLenum kCompareFunctions[] = {GL_ALWAYS, GL_NEVER,  GL_LESS,   GL_EQUAL, GL_LEQUAL,
                                    GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
// Lookup returns entry 0, GL_KEEP, for an operation outside the table, so a bad number leaves the
// stencil value unchanged.
const GLenum kStencilOperations[] = {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP,
                                     GL_DECR_WRAP};
// Entry 0 is a placeholder: SetFFLightingImpl switches colour material off for the disabled mode
// instead of looking it up.
const GLenum kColorMaterialModes[] = {0, GL_EMISSION, GL_AMBIENT_AND_DIFFUSE};
// Entry 0 is a placeholder here too, as EnableFogImpl handles the disabled mode before it reaches
// this table.
const GLenum kFogModes[] = {0, GL_LINEAR, GL_EXP, GL_EXP2};
// Indexed by GfxPrimitiveType, so the order has to match that enum. ImmediateBegin checks the
// range itself instead of going through Lookup.
const GLenum kImmediatePrimitives[] = {GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_QUADS, GL_LINES, GL_LINE_STRIP};
// Index of GL_LINE_STRIP above and the last valid one. ImmediateBegin uses it as its upper bound,
// so a longer table needs a new limit there.
const int kImmediateLineStrip = 4;
const GLenum kTextureTargets[] = {0, GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_3D, GL_TEXTURE_CUBE_MAP_ARB};

// Descriptors come from shader text; a number outside a table falls back to its first entry
// rather than reading past it.
template <size_t N>
GLenum Lookup(const GLenum (&table)[N], int value)
{
    // With the 8 stencil operations, 7 gives GL_DECR_WRAP, while 8 and -1 both give GL_KEEP. The
    // sign is tested before the cast, which would turn -1 into a huge number.
    return value >= 0 && static_cast<size_t>(value) < N ? table[value] : table[0];
}

GLenum TextureTarget(int dimension)
{
    // Dimensions outside the range 1D to cube, kTexDimNone and kTexDimUnknown among them, come out
    // as GL_TEXTURE_2D, so callers get a target OpenGL accepts rather than the 0 in the table's
    // first entry.
    return dimension >= kTexDim1D && dimension <= kTexDimCube ? kTextureTargets[dimension] : GL_TEXTURE_2D;
}

// For calls that take a colour by pointer: the diffuse colour of a light being switched off and
// the ambient share in SetLight.
const float kZeroColor[4] = {0, 0, 0, 0};

void CopyColor(float destination[4], const float source[4])
{
    std::memcpy(destination, source, sizeof(float) * 4);
}

// Bytes per pixel of the image formats ReadbackImage fills, with their OpenGL format and type.
struct ReadbackFormat
{
    int bytesPerPixel;
    GLenum format;
    GLenum type;
};

bool GetReadbackFormat(int textureFormat, ReadbackFormat& out)
{
    // For a format not listed here the result is false and out stays untouched; ReadbackImage then
    // gives up before it writes to the image.
    switch (textureFormat)
    {
    case kTexFormatAlpha8:
        out = {1, GL_ALPHA, GL_UNSIGNED_BYTE};
        return true;
    case kTexFormatRGB24:
        out = {3, GL_RGB, GL_UNSIGNED_BYTE};
        return true;
    case kTexFormatARGB32:
        // This packed type puts the first component, blue, in the top byte and alpha in the
        // lowest. On a little-endian machine the bytes therefore lie in memory as A, R, G, B.
        out = {4, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8};
        return true;
    default:
        return false;
    }
}
} // namespace

// ---- Construction ----

GfxDeviceGL::GfxDeviceGL() : GfxDevice(kGfxRendererOpenGL)
{
    m_UsesOpenGLConventions = true;
    m_WorldMatrix.SetIdentity();
    m_ViewMatrix.SetIdentity();
    m_ProjectionReadback.SetIdentity();
    // Leads to InvalidateStateImpl, which calls OpenGL and reads gGraphicsCaps, so a current
    // context, loaded entry points and filled caps are preconditions of constructing a device.
    InvalidateState();
}

GfxDeviceGL::~GfxDeviceGL()
{
    // The batch vertex cache and the dynamic buffer are released while the context still exists,
    // because OpenGL objects can't be deleted without one.
    ReleaseBatchVertexCache(*this);
    m_DynamicVBO.reset();
    DestroyMasterGraphicsContext();
    // The frame members forward to whatever device is current; they go with the current device.
    GfxDevice* current = GetGfxDevicePointer();
    if (current == this || current == nullptr)
        RemoveGfxDeviceFrameServices();
}

GfxDevice* CreateGfxDeviceGL()
{
    // Returns a new device that the caller owns, or null on failure. Each step builds on the one
    // before: OpenGL calls need a current context, the caps are filled once the entry points are
    // loaded, and the constructor uses both.
    SetMasterContextClassName("WindowGLClassName");
    if (!CreateMasterGraphicsContext())
        return nullptr;
    GraphicsContextHandle master = GetMasterGraphicsContext();
    if (!master.IsValid())
        return nullptr;
    SetCurrentGraphicsContext(master);
    ActivateGraphicsContext(master);

    if (!LoadGLExtensionEntryPoints(GetGraphicsContextProcAddress))
    {
        PrintToConsole("GL: OpenGL implementation totally broken, disable\n");
        DestroyMasterGraphicsContext();
        return nullptr;
    }
    FillGraphicsCapsGL(gGraphicsCaps);
    // Loaded entry points are not enough: the caps code can still mark the implementation
    // unusable, which ends in the same clean-up and null result.
    if (gGraphicsCaps.gl.unusable)
    {
        PrintToConsole("GL: OpenGL implementation totally broken, disable\n");
        DestroyMasterGraphicsContext();
        return nullptr;
    }
    GfxDevice* device = new GfxDeviceGL();
    // Every frame the player runs begins, ends and presents on the device.
    InstallGfxDeviceFrameServices();
    return device;
}

// ---- State cache ----

void GfxDeviceGL::InvalidateStateImpl()
{
    GLEntryPoints& gl = GetGLEntryPoints();
    const GraphicsCaps& caps = gGraphicsCaps;
    // Forgetting comes first, because ActivateTextureUnit below compares with the cache and would
    // skip the switch if it still held an outdated unit number.
    m_Cache.Invalidate();
    m_VertexArrays.Invalidate();
    m_Programs.Invalidate();

    // Program 0 means no GLSL program. With both ARB program targets off as well, the
    // fixed-function pipeline applies until a program is set again.
    if (caps.gl.hasGLSL && gl.glUseProgramObjectARB != nullptr)
        gl.glUseProgramObjectARB(0);
    if (caps.hasVertexPrograms)
        gl.glDisable(GL_VERTEX_PROGRAM_ARB);
    if (caps.hasFragmentPrograms)
        gl.glDisable(GL_FRAGMENT_PROGRAM_ARB);
    gl.glHint(GL_FOG_HINT, GL_NICEST);
    gl.glLightModelf(GL_LIGHT_MODEL_LOCAL_VIEWER, 1.0f);
    // Loads into the current matrix mode, which is modelview because the methods that change it
    // put it back. It has to precede the eye planes below: OpenGL transforms GL_EYE_PLANE by the
    // inverse of the modelview matrix in force at the call, and only under identity is the plane
    // stored as given.
    gl.glLoadIdentity();
    // The stored matrices follow the identity just loaded, so a caller has to set its view and
    // world again after InvalidateState. The projection is left alone.
    m_WorldMatrix.SetIdentity();
    m_ViewMatrix.SetIdentity();

    // Cube reflection and normal coordinate generation read R from this plane.
    const float eyePlaneR[4] = {0, 0, 1, 0};
    const int coordinateUnits = std::min(caps.maxTexCoords, kMaxTextureCoordinateUnits);
    for (int unit = 0; unit < coordinateUnits; ++unit)
    {
        ActivateTextureUnit(unit);
        gl.glTexGenfv(GL_R, GL_EYE_PLANE, eyePlaneR);
    }
    ActivateTextureUnit(0);
    // With both backface flags unknown this gives GL_CW. The flags stay unknown, so the next
    // SetNormalizationBackfaceImpl applies the winding again.
    ApplyFrontFace();
    if (caps.gl.hasVBO)
    {
        // With buffer 0 bound, vertex and index pointers mean client memory again instead of
        // offsets into whichever buffer was left bound.
        gl.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
        gl.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    }

    // Fog ends in a definite state, so its density and mode go into the cache as real values.
    // Start, end and colour stay NaN and are sent by the next EnableFogImpl.
    gl.glFogf(GL_FOG_DENSITY, 0.0f);
    gl.glDisable(GL_FOG);
    m_Cache.fogDensity = 0.0f;
    m_Cache.fogMode = kFogDisabled;
}

void GfxDeviceGL::TranslateBlendState(DeviceBlendState& state)
{
    // Bits outside kColorWriteAll are cut off, so a state that writes all channels equals
    // kColorWriteAll exactly, which is what Clear tests for. The blend factors are not translated
    // here; SetBlendStateImpl looks them up itself.
    state.apiColorWriteMask = static_cast<uint32_t>(state.sourceState.renderTargetWriteMask & kColorWriteAll);
    state.apiAlphaTestFunction = Lookup(kCompareFunctions, state.sourceState.alphaTest);
}

void GfxDeviceGL::TranslateDepthState(DeviceDepthState& state)
{
    state.apiDepthFunction = Lookup(kCompareFunctions, state.sourceState.depthFunc);
}

void GfxDeviceGL::TranslateStencilState(DeviceStencilState& state)
{
    // Both faces are translated even where two-sided stencil is missing; SetStencilStateImpl then
    // reads just the front set.
    const GfxStencilState& source = state.sourceState;
    state.apiStencilFuncFront = Lookup(kCompareFunctions, source.stencilFuncFront);
    state.apiStencilFailOpFront = Lookup(kStencilOperations, source.stencilFailOpFront);
    state.apiDepthFailOpFront = Lookup(kStencilOperations, source.depthFailOpFront);
    state.apiStencilPassOpFront = Lookup(kStencilOperations, source.stencilPassOpFront);
    state.apiStencilFuncBack = Lookup(kCompareFunctions, source.stencilFuncBack);
    state.apiStencilFailOpBack = Lookup(kStencilOperations, source.stencilFailOpBack);
    state.apiDepthFailOpBack = Lookup(kStencilOperations, source.depthFailOpBack);
    state.apiStencilPassOpBack = Lookup(kStencilOperations, source.stencilPassOpBack);
}

void GfxDeviceGL::SetBlendStateImpl(const DeviceBlendState& state, float alphaRef)
{
    GLEntryPoints& gl = GetGLEntryPoints();
    const GfxBlendState& source = state.sourceState;

    // While the active target holds depth instead of colour, the mask is 0 whatever the state asks
    // for. SetRenderTargets makes the base forget its blend state after a switch, so the next
    // blend state reaches this line and the mask is worked out anew.
    const int mask = m_ActiveColorIsDepth ? 0 : static_cast<int>(state.apiColorWriteMask);
    if (mask != m_Cache.colorWriteMask)
    {
        gl.glColorMask((mask & kColorWriteR) != 0, (mask & kColorWriteG) != 0, (mask & kColorWriteB) != 0,
                       (mask & kColorWriteA) != 0);
        m_Cache.colorWriteMask = mask;
    }

    const int src = static_cast<int>(Lookup(kBlendFactors, source.srcBlend));
    const int dst = static_cast<int>(Lookup(kBlendFactors, source.dstBlend));
    const int srcAlpha = static_cast<int>(Lookup(kBlendFactors, source.srcBlendAlpha));
    const int dstAlpha = static_cast<int>(Lookup(kBlendFactors, source.dstBlendAlpha));
    // One and zero for both colour and alpha merely copy the source, so blending can be off. The
    // alpha pair counts too: GL_ONE and GL_ZERO for colour with GL_SRC_ALPHA as the alpha source
    // still needs blending.
    const bool needed = !(src == GL_ONE && dst == GL_ZERO && srcAlpha == src && dstAlpha == GL_ZERO);
    if (needed)
    {
        // One call sets all the factors, so they are compared as a group. While blending is off
        // they are neither sent nor cached, and the cache keeps what OpenGL holds: an
        // alpha-blended state, an opaque one and the first again cost one disable and one enable,
        // with no factors resent.
        if (src != m_Cache.srcBlend || dst != m_Cache.dstBlend || srcAlpha != m_Cache.srcBlendAlpha ||
            dstAlpha != m_Cache.dstBlendAlpha)
        {
            // Without the extension alpha is blended with the colour factors. The requested alpha
            // factors are cached all the same, so an identical request compares equal next time.
            if (gGraphicsCaps.hasSeparateAlphaBlend)
                gl.glBlendFuncSeparateEXT(src, dst, srcAlpha, dstAlpha);
            else
                gl.glBlendFunc(src, dst);
            m_Cache.srcBlend = src;
            m_Cache.dstBlend = dst;
            m_Cache.srcBlendAlpha = srcAlpha;
            m_Cache.dstBlendAlpha = dstAlpha;
        }
        if (m_Cache.blending != 1)
        {
            gl.glEnable(GL_BLEND);
            m_Cache.blending = 1;
        }
    }
    else if (m_Cache.blending != 0)
    {
        gl.glDisable(GL_BLEND);
        m_Cache.blending = 0;
    }

    // Without multisampling there is no coverage to take from alpha, and OpenGL is not touched.
    if (gGraphicsCaps.hasMultiSample)
    {
        // Independent of blending: the switch has its own cache field and is sent just when it
        // flips or is unknown.
        const int alphaToCoverage = source.alphaToMask != 0 ? 1 : 0;
        if (alphaToCoverage != m_Cache.alphaToCoverage)
        {
            if (alphaToCoverage != 0)
                gl.glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
            else
                gl.glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
            m_Cache.alphaToCoverage = alphaToCoverage;
        }
    }

    const int alphaTest = source.alphaTest;
    if (alphaTest == kFuncDisabled)
    {
        if (m_Cache.alphaFunc != kFuncDisabled)
        {
            gl.glDisable(GL_ALPHA_TEST);
            m_Cache.alphaFunc = kFuncDisabled;
        }
    }
    else if (alphaTest != m_Cache.alphaFunc || !SameGLFloat(m_Cache.alphaRef, alphaRef))
    {
        gl.glAlphaFunc(state.apiAlphaTestFunction, alphaRef);
        // Both -1 (unknown) and 0 (off) pass this check and need the enable. Going from GL_GREATER
        // at 0.5 to GL_GREATER at 0.3 finds the test already on, so glAlphaFunc alone is sent.
        if (m_Cache.alphaFunc <= kFuncDisabled)
            gl.glEnable(GL_ALPHA_TEST);
        m_Cache.alphaFunc = alphaTest;
        m_Cache.alphaRef = alphaRef;
    }
}

void GfxDeviceGL::SetRasterStateImpl(const DeviceRasterState& state)
{
    GLEntryPoints& gl = GetGLEntryPoints();
    const int cullMode = state.sourceState.cullMode;
    if (cullMode != m_Cache.cullMode)
    {
        if (cullMode == kCullFront || cullMode == kCullBack)
        {
            gl.glCullFace(cullMode == kCullFront ? GL_FRONT : GL_BACK);
            // Between front and back culling is already on and just the face changes. Coming from
            // off or unknown, it has to be switched on as well.
            if (m_Cache.cullMode != kCullFront && m_Cache.cullMode != kCullBack)
                gl.glEnable(GL_CULL_FACE);
        }
        else
        {
            // Any mode other than front or back means that nothing is culled.
            gl.glDisable(GL_CULL_FACE);
        }
        m_Cache.cullMode = cullMode;
    }

    // The slope-scaled bias becomes OpenGL's factor and the constant bias its units.
    const float factor = state.apiSlopeScaledDepthBias;
    const float units = state.apiDepthBias;
    // The enable follows from the two values, so it needs no cache field of its own: it is sent
    // again whenever either changes. With 0 and 0 there is nothing to shift and the offset goes
    // off.
    if (!SameGLFloat(m_Cache.polygonOffsetFactor, factor) || !SameGLFloat(m_Cache.polygonOffsetUnits, units))
    {
        gl.glPolygonOffset(factor, units);
        if (factor != 0.0f || units != 0.0f)
            gl.glEnable(GL_POLYGON_OFFSET_FILL);
        else
            gl.glDisable(GL_POLYGON_OFFSET_FILL);
        m_Cache.polygonOffsetFactor = factor;
        m_Cache.polygonOffsetUnits = units;
    }
}

void GfxDeviceGL::SetDepthStateImpl(const DeviceDepthState& state)
{
    GLEntryPoints& gl = GetGLEntryPoints();
    const int function = state.sourceState.depthFunc;
    if (function != m_Cache.depthFunc)
    {
        if (function == kFuncDisabled)
        {
            // With the depth test off OpenGL writes no depth either, whatever the mask says. The
            // mask is still tracked below, so it is right when the test comes back on.
            gl.glDisable(GL_DEPTH_TEST);
        }
        else
        {
            gl.glDepthFunc(state.apiDepthFunction);
            // Needed from off or unknown; a change from one active function to another leaves the
            // test enabled.
            if (m_Cache.depthFunc <= kFuncDisabled)
                gl.glEnable(GL_DEPTH_TEST);
        }
        m_Cache.depthFunc = function;
    }
    const int write = state.sourceState.depthWrite != 0 ? 1 : 0;
    if (write != m_Cache.depthWrite)
    {
        gl.glDepthMask(write != 0);
        m_Cache.depthWrite = write;
    }
}

void GfxDeviceGL::SetStencilStateImpl(const DeviceStencilState& state, int stencilRef)
{
    GLEntryPoints& gl = GetGLEntryPoints();
    const GfxStencilState& source = state.sourceState;
    // The cache has no stencil fields, so each call that gets here sends the full state. That
    // includes a changed stencilRef, which OpenGL takes together with the function and the read
    // mask.
    if (source.stencilEnable)
        gl.glEnable(GL_STENCIL_TEST);
    else
        gl.glDisable(GL_STENCIL_TEST);
    if (gGraphicsCaps.hasTwoSidedStencil)
    {
        gl.glStencilFuncSeparate(GL_FRONT, state.apiStencilFuncFront, stencilRef, source.readMask);
        gl.glStencilOpSeparate(GL_FRONT, state.apiStencilFailOpFront, state.apiDepthFailOpFront,
                               state.apiStencilPassOpFront);
        gl.glStencilFuncSeparate(GL_BACK, state.apiStencilFuncBack, stencilRef, source.readMask);
        gl.glStencilOpSeparate(GL_BACK, state.apiStencilFailOpBack, state.apiDepthFailOpBack,
                               state.apiStencilPassOpBack);
    }
    else
    {
        // The one-sided calls apply to both faces, so back faces use the front settings here.
        gl.glStencilFunc(state.apiStencilFuncFront, stencilRef, source.readMask);
        gl.glStencilOp(state.apiStencilFailOpFront, state.apiDepthFailOpFront, state.apiStencilPassOpFront);
    }
    gl.glStencilMask(source.writeMask);
}

void GfxDeviceGL::ApplyFrontFace()
{
    // The winding comes from two independent flips that cancel each other: neither gives GL_CW,
    // one gives GL_CCW, both give GL_CW again. An unknown flag (-1) counts as not flipped.
    const bool backface = m_Cache.backface == 1;
    const bool userBackface = m_Cache.userBackface == 1;
    GetGLEntryPoints().glFrontFace(backface != userBackface ? GL_CCW : GL_CW);
}

void GfxDeviceGL::SetUserBackfaceModeImpl(bool enable)
{
    // Stored before the call, because ApplyFrontFace takes no argument and reads both flags from
    // the cache.
    m_Cache.userBackface = enable ? 1 : 0;
    ApplyFrontFace();
}

void GfxDeviceGL::SetNormalizationBackfaceImpl(int normalization, bool backface)
{
    GLEntryPoints& gl = GetGLEntryPoints();
    const bool rescale = gGraphicsCaps.gl.hasRescaleNormal;
    // 0 switches normal scaling off, 2 picks the rescale where the extension exists, and any other
    // value, or 2 without the extension, uses GL_NORMALIZE. Each branch also turns the alternative
    // off, so a mode left from before doesn't stay on beside the new one. The requested number is
    // cached, and BeforeDrawCall passes it to m_Programs.
    if (normalization != m_Cache.normalization)
    {
        if (normalization == 0)
        {
            gl.glDisable(GL_NORMALIZE);
            if (rescale)
                gl.glDisable(GL_RESCALE_NORMAL);
        }
        else if (normalization == 2 && rescale)
        {
            // A uniform scale only needs the cheaper rescale.
            gl.glEnable(GL_RESCALE_NORMAL);
            gl.glDisable(GL_NORMALIZE);
        }
        else
        {
            gl.glEnable(GL_NORMALIZE);
            if (rescale)
                gl.glDisable(GL_RESCALE_NORMAL);
        }
        m_Cache.normalization = normalization;
    }
    const int backfaceValue = backface ? 1 : 0;
    if (backfaceValue != m_Cache.backface)
    {
        m_Cache.backface = backfaceValue;
        ApplyFrontFace();
    }
}

// ---- Transforms ----

void GfxDeviceGL::SetWorldMatrix(const Matrix4x4f& matrix)
{
    GLEntryPoints& gl = GetGLEntryPoints();
    // The modelview matrix becomes view times world, so a vertex goes through world first. It is
    // rebuilt from m_ViewMatrix each time; multiplying onto what OpenGL holds would pile one world
    // matrix on another.
    m_WorldMatrix = matrix;
    gl.glLoadMatrixf(m_ViewMatrix.GetPtr());
    gl.glMultMatrixf(m_WorldMatrix.GetPtr());
}

void GfxDeviceGL::SetViewMatrix(const Matrix4x4f& matrix)
{
    GLEntryPoints& gl = GetGLEntryPoints();
    gl.glMatrixMode(GL_MODELVIEW);
    gl.glLoadMatrixf(matrix.GetPtr());
    // OpenGL now holds the view alone, so the stored world matrix, which BeforeDrawCall hands to
    // the programs, has to be identity to match. A world matrix set before the view is therefore
    // lost: set the view first.
    m_WorldMatrix.SetIdentity();
    m_ViewMatrix = matrix;
}

void GfxDeviceGL::SetProjectionMatrix(const Matrix4x4f& matrix)
{
    GLEntryPoints& gl = GetGLEntryPoints();
    gl.glMatrixMode(GL_PROJECTION);
    gl.glLoadMatrixf(matrix.GetPtr());
    // Back to modelview, since SetWorldMatrix and InvalidateStateImpl load their matrix without
    // choosing a mode.
    gl.glMatrixMode(GL_MODELVIEW);
}

void GfxDeviceGL::GetWorldViewMatrix(Matrix4x4f& outMatrix) const
{
    // Reads the combined matrix back from OpenGL instead of multiplying the two stored ones, so a
    // context has to be current.
    GetGLEntryPoints().glGetFloatv(GL_MODELVIEW_MATRIX, outMatrix.GetPtr());
}

const Matrix4x4f& GfxDeviceGL::GetProjectionMatrix() const
{
    // The caller gets a reference to a member that the next call overwrites; copy the matrix to
    // keep it.
    GetGLEntryPoints().glGetFloatv(GL_PROJECTION_MATRIX, m_ProjectionReadback.GetPtr());
    return m_ProjectionReadback;
}

// ---- Fixed-function lighting, material and colour ----

void GfxDeviceGL::SetFFLightingImpl(bool on, bool separateSpecular, ColorMaterialMode colorMaterial)
{
    GLEntryPoints& gl = GetGLEntryPoints();
    const int lighting = on ? 1 : 0;
    if (lighting != m_Cache.lighting)
    {
        if (on)
            gl.glEnable(GL_LIGHTING);
        else
            gl.glDisable(GL_LIGHTING);
        m_Cache.lighting = lighting;
    }

    const int specular = separateSpecular ? 1 : 0;
    // Without the extension neither OpenGL nor the cache changes, so the field stays unknown and
    // this test simply fails again next time.
    if (specular != m_Cache.separateSpecular && gGraphicsCaps.gl.hasSeparateSpecular)
    {
        if (separateSpecular)
        {
            // The light model keeps specular apart while OpenGL lighting is on, and
            // GL_COLOR_SUM_EXT governs adding the second colour when it is off. Switching both
            // together has the highlight added after texturing either way.
            gl.glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
            gl.glEnable(GL_COLOR_SUM_EXT);
        }
        else
        {
            gl.glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SINGLE_COLOR);
            gl.glDisable(GL_COLOR_SUM_EXT);
        }
        m_Cache.separateSpecular = specular;
    }

    if (colorMaterial != m_Cache.colorMaterial)
    {
        if (colorMaterial != kColorMatDisabled)
        {
            // The mode has to be chosen before the enable: enabling copies the current colour into
            // the tracked channels at once, and with the earlier mode still selected it would
            // overwrite the wrong ones.
            gl.glColorMaterial(GL_FRONT_AND_BACK, Lookup(kColorMaterialModes, colorMaterial));
            gl.glEnable(GL_COLOR_MATERIAL);
        }
        else
        {
            gl.glDisable(GL_COLOR_MATERIAL);
            // The material colours followed the vertex colour: what OpenGL holds is unknown.
            m_Cache.ForgetMaterialColors();
        }
        m_Cache.colorMaterial = colorMaterial;
    }
}

void GfxDeviceGL::SetMaterial(const float ambient[4], const float diffuse[4], const float specular[4],
                              const float emissive[4], float shininess)
{
    GLEntryPoints& gl = GetGLEntryPoints();
    struct Channel
    {
        GLenum name;
        const float* value;
        float* cache;
    };
    // Ties each OpenGL channel to its argument and its cache array, so a change of diffuse alone
    // costs one call. The cache pointers aim into m_Cache, and CopyColor in the loop updates it in
    // place.
    const Channel channels[4] = {{GL_AMBIENT, ambient, m_Cache.materialAmbient},
                                 {GL_DIFFUSE, diffuse, m_Cache.materialDiffuse},
                                 {GL_SPECULAR, specular, m_Cache.materialSpecular},
                                 {GL_EMISSION, emissive, m_Cache.materialEmission}};
    for (const Channel& channel : channels)
    {
        if (SameGLColor(channel.cache, channel.value))
            continue;
        gl.glMaterialfv(GL_FRONT, channel.name, channel.value);
        CopyColor(channel.cache, channel.value);
    }
    if (!SameGLFloat(m_Cache.materialShininess, shininess))
    {
        // The engine's 0 to 1 is stretched to OpenGL's 0 to 128: 0.5 gives 64, and 1.5 is clamped
        // to 128. The cache keeps the unclamped value, since that is what the next request is
        // compared with.
        gl.glMaterialf(GL_FRONT, GL_SHININESS, std::min(std::max(shininess, 0.0f), 1.0f) * 128.0f);
        m_Cache.materialShininess = shininess;
    }

    // Colour material overwrites these from the vertex colour on every draw.
    const float unknown = UnknownGLFloat();
    // Runs after the loop and so also wipes what the loop has just cached for the tracked
    // channels; the next SetMaterial sends them again.
    if (m_Cache.colorMaterial == kColorMatEmission)
    {
        std::fill(m_Cache.materialEmission, m_Cache.materialEmission + 4, unknown);
    }
    else if (m_Cache.colorMaterial == kColorMatAmbientAndDiffuse)
    {
        std::fill(m_Cache.materialAmbient, m_Cache.materialAmbient + 4, unknown);
        std::fill(m_Cache.materialDiffuse, m_Cache.materialDiffuse + 4, unknown);
    }
}

void GfxDeviceGL::SetColor(const float color[4])
{
    // Not cached: ImmediateColor changes the same current colour in OpenGL, so a stored copy would
    // go stale.
    GetGLEntryPoints().glColor4fv(color);
}

// ---- Viewport and scissor ----

void GfxDeviceGL::SetViewport(int x, int y, int width, int height)
{
    // Kept so that GetViewport can answer without a query. InvalidateStateImpl changes neither
    // this copy nor OpenGL's viewport.
    m_Viewport[0] = x;
    m_Viewport[1] = y;
    m_Viewport[2] = width;
    m_Viewport[3] = height;
    GetGLEntryPoints().glViewport(x, y, width, height);
}

void GfxDeviceGL::GetViewport(int outRect[4]) const
{
    std::copy(m_Viewport, m_Viewport + 4, outRect);
}

void GfxDeviceGL::SetScissorEnabled(bool enable)
{
    const int value = enable ? 1 : 0;
    if (value == m_Cache.scissorEnabled)
        return;
    if (enable)
        GetGLEntryPoints().glEnable(GL_SCISSOR_TEST);
    else
        GetGLEntryPoints().glDisable(GL_SCISSOR_TEST);
    m_Cache.scissorEnabled = value;
}

void GfxDeviceGL::SetScissorRect(int x, int y, int width, int height)
{
    // Stored and sent even while the scissor test is off; OpenGL keeps the rectangle and uses it
    // once SetScissorEnabled turns the test on.
    m_ScissorRect[0] = x;
    m_ScissorRect[1] = y;
    m_ScissorRect[2] = width;
    m_ScissorRect[3] = height;
    GetGLEntryPoints().glScissor(x, y, width, height);
}

void GfxDeviceGL::GetScissorRect(int outRect[4]) const
{
    std::copy(m_ScissorRect, m_ScissorRect + 4, outRect);
}

// ---- Clear ----

void GfxDeviceGL::Clear(uint32_t clearFlags, const float color[4], float depth, int stencil)
{
    GLEntryPoints& gl = GetGLEntryPoints();
    // Such a target has no colour to clear, so the flag is dropped and the mask of 0 set by
    // SetBlendStateImpl stays in place.
    if (m_ActiveColorIsDepth)
        clearFlags &= ~static_cast<uint32_t>(kGfxClearColor);

    GLbitfield bits = 0;
    if (clearFlags & kGfxClearColor)
    {
        // A clear writes through the colour mask: every channel must be on.
        if (m_Cache.colorWriteMask != kColorWriteAll)
        {
            gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            m_Cache.colorWriteMask = kColorWriteAll;
            // Otherwise the base would drop the next blend state as a repeat if it equals the last
            // one, and the full mask would stay on. After this, a state that masks out alpha gets
            // through to SetBlendStateImpl, which then finds just the mask different and sends
            // glColorMask.
            ForgetBlendState();
        }
        gl.glClearColor(color[0], color[1], color[2], color[3]);
        bits |= GL_COLOR_BUFFER_BIT;
    }
    if (clearFlags & kGfxClearDepth)
    {
        // A depth clear obeys the depth mask, so the mask is opened first. The base has to forget
        // its depth state for the same reason as with colour: a state without depth writes must
        // take effect again when it is next set.
        gl.glDepthMask(GL_TRUE);
        m_Cache.depthWrite = 1;
        ForgetDepthState();
        gl.glClearDepth(depth);
        bits |= GL_DEPTH_BUFFER_BIT;
    }
    if (clearFlags & kGfxClearStencil)
    {
        gl.glClearStencil(stencil);
        bits |= GL_STENCIL_BUFFER_BIT;
    }
    // The requested buffers are cleared together in one call. If no flag is left, bits is 0 and
    // nothing is cleared.
    gl.glClear(bits);
}

// ---- Lights and fog ----

void GfxDeviceGL::DisableLights(int firstLight)
{
    GLEntryPoints& gl = GetGLEntryPoints();
    // Lights below firstLight are left alone: with 8 lights, 3 keeps 0 to 2 and switches off 3 to
    // 7. A negative start counts as 0, and a start at or past the limit does nothing.
    const int lightCount = std::min(gGraphicsCaps.maxLights, kMaxGLLights);
    for (int i = std::max(firstLight, 0); i < lightCount; ++i)
    {
        // After InvalidateState a light may still be on in OpenGL: unknown counts as on.
        if (m_Cache.lights[i].enabled == 0)
            continue;
        // A disabled light keeps its colour in OpenGL's state, where a program can still read it,
        // so its diffuse colour is set to black as well.
        gl.glLightfv(GL_LIGHT0 + i, GL_DIFFUSE, kZeroColor);
        gl.glDisable(GL_LIGHT0 + i);
        m_Cache.lights[i].enabled = 0;
    }
}

void GfxDeviceGL::SetLight(int light, const GfxVertexLight& data)
{
    // An index past either the driver's limit or the cache array is ignored without an error.
    if (light < 0 || light >= std::min(gGraphicsCaps.maxLights, kMaxGLLights))
        return;
    GLEntryPoints& gl = GetGLEntryPoints();
    const GLenum name = GL_LIGHT0 + light;
    GLLightCache& cache = m_Cache.lights[light];
    if (cache.enabled != 1)
    {
        gl.glEnable(name);
        cache.enabled = 1;
    }

    // A fourth component of 0 marks a directional light. OpenGL transforms position and spot
    // direction by the modelview matrix in force at this call, so the right matrix has to be
    // loaded beforehand, and the same numbers may need sending again after the view changes.
    if (data.position[3] == 0.0f)
    {
        // OpenGL wants the direction towards a directional light; the engine gives where it shines.
        const float towardsLight[4] = {-data.position[0], -data.position[1], -data.position[2], 0.0f};
        gl.glLightfv(name, GL_POSITION, towardsLight);
    }
    else
    {
        gl.glLightfv(name, GL_POSITION, data.position);
    }
    // -1 marks a light without a cone. With the cutoff of 180 set below, a direction has no effect
    // on it.
    if (data.spotAngle != -1.0f)
        gl.glLightfv(name, GL_SPOT_DIRECTION, data.spotDirection);
    gl.glLightfv(name, GL_DIFFUSE, data.color);
    gl.glLightfv(name, GL_SPECULAR, data.color);
    gl.glLightfv(name, GL_AMBIENT, kZeroColor);

    // With the linear term at OpenGL's default of 0, brightness falls as 1 / (1 + quadAtten *
    // distance * distance): 0.25 at distance 2 gives one half.
    if (!SameGLFloat(cache.quadraticAttenuation, data.quadAtten))
    {
        gl.glLightf(name, GL_CONSTANT_ATTENUATION, 1.0f);
        gl.glLightf(name, GL_QUADRATIC_ATTENUATION, data.quadAtten);
        cache.quadraticAttenuation = data.quadAtten;
    }
    if (!SameGLFloat(cache.spotAngle, data.spotAngle))
    {
        // 180 is OpenGL's value for no cone at all. For a real cone the engine gives the full
        // angle and OpenGL wants half of it: 60 becomes a cutoff of 30 and an exponent of 18 - 6 =
        // 12. Narrower cones get a higher exponent and thus a sharper drop away from the axis.
        if (data.spotAngle == -1.0f)
        {
            gl.glLightf(name, GL_SPOT_CUTOFF, 180.0f);
        }
        else
        {
            gl.glLightf(name, GL_SPOT_CUTOFF, data.spotAngle * 0.5f);
            gl.glLightf(name, GL_SPOT_EXPONENT, 18.0f - data.spotAngle * 0.1f);
        }
        cache.spotAngle = data.spotAngle;
    }
}

void GfxDeviceGL::SetAmbient(const float ambient[4])
{
    if (SameGLColor(m_Cache.ambient, ambient))
        return;
    GetGLEntryPoints().glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    CopyColor(m_Cache.ambient, ambient);
}

void GfxDeviceGL::EnableFogImpl(const GfxFogParams& fog, const GfxFogParams& previous)
{
    // The device compares with its own copy rather than `previous`: after InvalidateState the
    // base knows nothing of start, end and colour, while OpenGL may still hold earlier values.
    GLEntryPoints& gl = GetGLEntryPoints();
    if (fog.mode != m_Cache.fogMode)
    {
        if (fog.mode == kFogDisabled)
        {
            gl.glDisable(GL_FOG);
        }
        else
        {
            gl.glFogi(GL_FOG_MODE, static_cast<GLint>(Lookup(kFogModes, fog.mode)));
            gl.glEnable(GL_FOG);
        }
        m_Cache.fogMode = fog.mode;
    }
    // Start, end, density and colour are compared whatever the mode is, so OpenGL and the cache
    // stay in step even when this call has just switched fog off.
    if (!SameGLFloat(m_Cache.fogStart, fog.start))
    {
        gl.glFogf(GL_FOG_START, fog.start);
        m_Cache.fogStart = fog.start;
    }
    if (!SameGLFloat(m_Cache.fogEnd, fog.end))
    {
        gl.glFogf(GL_FOG_END, fog.end);
        m_Cache.fogEnd = fog.end;
    }
    if (!SameGLFloat(m_Cache.fogDensity, fog.density))
    {
        gl.glFogf(GL_FOG_DENSITY, fog.density);
        m_Cache.fogDensity = fog.density;
    }
    if (!SameGLColor(m_Cache.fogColor, fog.color))
    {
        gl.glFogfv(GL_FOG_COLOR, fog.color);
        CopyColor(m_Cache.fogColor, fog.color);
    }
}

void GfxDeviceGL::DisableFogImpl()
{
    GLEntryPoints& gl = GetGLEntryPoints();
    // The switch alone doesn't reach a program that computes fog from OpenGL's fog parameters; a
    // density of 0 gives it no fog in the exponential modes. Both values are cached, so the next
    // EnableFogImpl sends a different density or mode again.
    gl.glFogf(GL_FOG_DENSITY, 0.0f);
    gl.glDisable(GL_FOG);
    m_Cache.fogDensity = 0.0f;
    m_Cache.fogMode = kFogDisabled;
}

// ---- Texture units ----

void GfxDeviceGL::ActivateTextureUnit(int unit)
{
    // One unit needs no selection; the extension may even be missing.
    if (!gGraphicsCaps.hasMultitexture || unit == m_Cache.activeTextureUnit)
        return;
    GetGLEntryPoints().glActiveTextureARB(GL_TEXTURE0_ARB + unit);
    m_Cache.activeTextureUnit = unit;
}

void GfxDeviceGL::DisableTextureTargets(int unit)
{
    GLEntryPoints& gl = GetGLEntryPoints();
    // Neither selects the unit nor updates the cache: the caller must have made the unit active
    // and must set enabledTarget afterwards.
    const int enabled = m_Cache.units[unit].enabledTarget;
    // A known target takes a single call. The full sweep below is for the unknown case, and it
    // skips targets the driver doesn't have, since naming them would be an OpenGL error.
    if (enabled > kTexDimNone)
    {
        gl.glDisable(TextureTarget(enabled));
        return;
    }
    // Unknown: whatever may be on goes off.
    gl.glDisable(GL_TEXTURE_1D);
    gl.glDisable(GL_TEXTURE_2D);
    if (gGraphicsCaps.has3DTextures)
        gl.glDisable(GL_TEXTURE_3D);
    if (gGraphicsCaps.hasCubeMaps)
        gl.glDisable(GL_TEXTURE_CUBE_MAP_ARB);
}

void GfxDeviceGL::EnableTextureTarget(int unit, TextureDimension dimension)
{
    GLTextureUnitCache& cache = m_Cache.units[unit];
    if (cache.enabledTarget == dimension)
        return;
    // Where several targets are on, OpenGL samples the highest in the order cube, 3D, 2D, 1D.
    // Going from cube to 2D without this disable would go on sampling the cube map.
    if (cache.enabledTarget != kTexDimNone)
        DisableTextureTargets(unit);
    GetGLEntryPoints().glEnable(TextureTarget(dimension));
    cache.enabledTarget = dimension;
}

void GfxDeviceGL::SetTextureImpl(int unit, TextureID texture, TextureDimension dimension)
{
    // The larger limit decides, because fragment programs can sample from more units than fixed
    // function has: with 4 texture units and 16 image units, unit 10 is still accepted.
    if (unit >= std::max(gGraphicsCaps.maxTexUnits, gGraphicsCaps.maxTexImageUnits))
        return;
    ActivateTextureUnit(unit);
    GLTextureUnitCache& cache = m_Cache.units[unit];
    if (IsShaderActive(kShaderFragment))
    {
        // A program samples without the unit's target switched on, so none is: a fixed-function
        // pass that binds the same texture next must still reach this and switch it on.
        cache.enabledTarget = kTexDimUnknown;
        ForgetTextureUnitTarget(unit);
    }
    else
    {
        EnableTextureTarget(unit, dimension);
    }
    // Target and binding are tracked apart. Disabling a unit leaves its texture bound and cached,
    // so setting the same texture again switches the target on and skips the bind.
    if (texture != cache.texture)
    {
        GetGLEntryPoints().glBindTexture(TextureTarget(dimension), static_cast<GLuint>(texture));
        cache.texture = texture;
    }
}

void GfxDeviceGL::DisableTextureUnitImpl(int unit)
{
    if (unit >= std::max(gGraphicsCaps.maxTexUnits, gGraphicsCaps.maxTexImageUnits))
        return;
    GLTextureUnitCache& cache = m_Cache.units[unit];
    // Already known to be off, so there is no need even to select the unit.
    if (cache.enabledTarget == kTexDimNone)
        return;
    if (IsShaderActive(kShaderFragment))
    {
        // The target a fixed-function pass switched on stays on under the program: the next
        // fixed-function pass that disables the unit must reach this again.
        cache.enabledTarget = kTexDimUnknown;
        ForgetTextureUnitTarget(unit);
        return;
    }
    ActivateTextureUnit(unit);
    DisableTextureTargets(unit);
    cache.enabledTarget = kTexDimNone;
}

void GfxDeviceGL::SetTextureParams(TextureID texture, TextureDimension dimension, int filter, int wrap,
                                   int anisoLevel, bool hasMipMap)
{
    GLEntryPoints& gl = GetGLEntryPoints();
    const GraphicsCaps& caps = gGraphicsCaps;
    // Texture parameters go to whatever is bound on the active unit, so the texture is bound to
    // unit 0. It stays there afterwards, in place of what the unit held before.
    SetTexture(0, texture, dimension);
    // The base may have dropped the bind as redundant, leaving another unit active.
    ActivateTextureUnit(0);
    const GLenum target = TextureTarget(dimension);

    if (caps.hasAnisoFilter && dimension != kTexDim3D)
        gl.glTexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                           static_cast<float>(std::min(anisoLevel, caps.maxAnisoLevel)));

    GLint wrapMode = GL_REPEAT;
    // 1 clamps and any other value repeats. The older GL_CLAMP is the fallback where edge clamping
    // is missing; with linear filtering it lets the border colour bleed in at the edges.
    if (wrap == 1)
        wrapMode = caps.hasTextureEdgeClamp ? GL_CLAMP_TO_EDGE : GL_CLAMP;
    gl.glTexParameteri(target, GL_TEXTURE_WRAP_S, wrapMode);
    gl.glTexParameteri(target, GL_TEXTURE_WRAP_T, wrapMode);
    if (dimension == kTexDim3D || dimension == kTexDimCube)
        gl.glTexParameteri(target, GL_TEXTURE_WRAP_R, wrapMode);

    // Filter 2 blends between mip levels; with no levels to blend it is treated as 1.
    if (!hasMipMap && filter == 2)
        filter = 1;
    const GLint magFilter = filter == 0 ? GL_NEAREST : GL_LINEAR;
    gl.glTexParameteri(target, GL_TEXTURE_MAG_FILTER, magFilter);
    // Without mipmaps the minifying filter must not name any: OpenGL would treat a texture lacking
    // its levels as incomplete and not sample it.
    GLint minFilter = magFilter;
    if (hasMipMap)
    {
        const GLint mipFilters[3] = {GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_LINEAR};
        // Filters 0, 1 and 2 pick the entries in order, and clamping keeps the index inside the
        // table, so 5 reads the last one.
        minFilter = mipFilters[std::min(std::max(filter, 0), 2)];
    }
    gl.glTexParameteri(target, GL_TEXTURE_MIN_FILTER, minFilter);
}

void GfxDeviceGL::SetTextureBias(int unit, float bias)
{
    if (unit < 0 || unit >= kMaxSupportedTextureUnits || SameGLFloat(m_Cache.units[unit].bias, bias))
        return;
    if (gGraphicsCaps.hasMipLevelBias)
    {
        // Select the unit here: the bind before may have been dropped as redundant.
        ActivateTextureUnit(unit);
        GetGLEntryPoints().glTexEnvf(GL_TEXTURE_FILTER_CONTROL_EXT, GL_TEXTURE_LOD_BIAS_EXT, bias);
    }
    // Cached even where the driver has no bias support, so that a repeated request returns at the
    // top.
    m_Cache.units[unit].bias = bias;
}

void GfxDeviceGL::SetTextureTransform(int unit, TextureDimension dimension, TexGenMode texGen, bool identity,
                                      const float matrix[16])
{
    // The limit is that of texture coordinates, not image units: a unit that a program can only
    // sample from has no texture matrix and no coordinate generation.
    if (unit < 0 || unit >= std::min(gGraphicsCaps.maxTexCoords, kMaxTextureCoordinateUnits))
        return;
    GLEntryPoints& gl = GetGLEntryPoints();
    // Select the unit here: the bind before may have been dropped as redundant.
    ActivateTextureUnit(unit);
    // The matrix is loaded on each call without comparing, and the mode then returns to modelview,
    // as SetWorldMatrix expects.
    gl.glMatrixMode(GL_TEXTURE);
    gl.glLoadMatrixf(matrix);
    gl.glMatrixMode(GL_MODELVIEW);

    // A vertex program produces its own coordinates, so generation counts as disabled under it,
    // and that is what gets cached. Once the program is gone, the same texGen differs from the
    // cache and is sent again.
    if (IsShaderActive(kShaderVertex))
        texGen = kTexGenDisabled;
    GLTextureUnitCache& cache = m_Cache.units[unit];
    if (texGen == cache.texGen)
        return;

    switch (texGen)
    {
    case kTexGenSphereMap:
        gl.glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
        gl.glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
        gl.glEnable(GL_TEXTURE_GEN_S);
        gl.glEnable(GL_TEXTURE_GEN_T);
        // Sphere mapping generates two coordinates. R may still be on from an earlier object or
        // cube mode and has to go off.
        gl.glDisable(GL_TEXTURE_GEN_R);
        break;
    case kTexGenObject:
    {
        const float objectPlaneR[4] = {0, 0, 1, 0};
        gl.glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
        gl.glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
        gl.glTexGeni(GL_R, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
        // OpenGL's initial plane for R is all zeros, which would make R constantly 0; this one
        // makes it the object's z. The planes for S and T are not set here, and OpenGL starts them
        // as x and y.
        gl.glTexGenfv(GL_R, GL_OBJECT_PLANE, objectPlaneR);
        gl.glEnable(GL_TEXTURE_GEN_S);
        gl.glEnable(GL_TEXTURE_GEN_T);
        gl.glEnable(GL_TEXTURE_GEN_R);
        break;
    }
    case kTexGenEyeLinear:
    case kTexGenCubeReflect:
    case kTexGenCubeNormal:
    {
        // These modes need S, T and R alike and differ just in the function. Eye-linear generation
        // takes its R from the plane that InvalidateStateImpl sets.
        const GLint mode = texGen == kTexGenEyeLinear     ? GL_EYE_LINEAR
                           : texGen == kTexGenCubeReflect ? GL_REFLECTION_MAP_ARB
                                                          : GL_NORMAL_MAP_ARB;
        gl.glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, mode);
        gl.glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, mode);
        gl.glTexGeni(GL_R, GL_TEXTURE_GEN_MODE, mode);
        gl.glEnable(GL_TEXTURE_GEN_S);
        gl.glEnable(GL_TEXTURE_GEN_T);
        gl.glEnable(GL_TEXTURE_GEN_R);
        break;
    }
    default:
        gl.glDisable(GL_TEXTURE_GEN_S);
        gl.glDisable(GL_TEXTURE_GEN_T);
        gl.glDisable(GL_TEXTURE_GEN_R);
        // An unrecognised mode is stored as disabled too. ImmediateTexCoordAll reads this field to
        // decide which units take explicit coordinates.
        texGen = kTexGenDisabled;
        break;
    }
    cache.texGen = texGen;
}

void GfxDeviceGL::DeleteTextureImpl(TextureID texture)
{
    const GLuint name = static_cast<GLuint>(texture);
    GetGLEntryPoints().glDeleteTextures(1, &name);
    // OpenGL may reuse the deleted name for a new texture, and a unit that still had it cached
    // would then skip the bind. Deleting a bound texture also puts the binding back to 0, which
    // the cache wouldn't show.
    for (int unit = 0; unit < kMaxSupportedTextureUnits; ++unit)
    {
        if (m_Cache.units[unit].texture == texture)
            m_Cache.ForgetTextureUnit(unit);
    }
}

bool GfxDeviceGL::HasTexture(TextureID texture) const
{
    // OpenGL reports a name as a texture once it has been bound for the first time; one that was
    // merely reserved gives false.
    return GetGLEntryPoints().glIsTexture(static_cast<GLuint>(texture)) == GL_TRUE;
}

// ---- Texture combiners ----

TextureCombinersHandle GfxDeviceGL::CreateTextureCombiners(int count, const ShaderCombinerStage* stages,
                                                           const PropertySheet* props, bool hasVertexColorOrLighting,
                                                           bool usesSeparateSpecular)
{
    // An empty handle tells the caller that these stages can't be expressed with the current caps.
    // SetTextureCombiners ignores such a handle.
    if (!CanExpressTextureCombinersGL(count, stages, gGraphicsCaps))
        return TextureCombinersHandle();
    TextureCombinersGL* combiners = new TextureCombinersGL();
    combiners->count = count;
    // The pointer is stored, not the stages, so the array has to outlive the returned object:
    // SetTextureCombiners reads it on each call.
    combiners->stages = stages;
    return TextureCombinersHandle(combiners);
}

void GfxDeviceGL::DeleteTextureCombiners(TextureCombinersHandle& combiners)
{
    // An empty handle is fine here, since deleting null does nothing. Clearing the caller's handle
    // prevents a second delete through it.
    delete static_cast<TextureCombinersGL*>(combiners.object);
    combiners = TextureCombinersHandle();
}

void GfxDeviceGL::SetTextureCombiners(TextureCombinersHandle handle, const PropertySheet* props)
{
    const TextureCombinersGL* combiners = static_cast<const TextureCombinersGL*>(handle.object);
    if (combiners == nullptr)
        return;
    GLEntryPoints& gl = GetGLEntryPoints();
    const ShaderPropertyServices& services = GetShaderPropertyServices();
    const int unitCount = std::min(gGraphicsCaps.maxTexUnits, kMaxSupportedTextureUnits);
    // Goes over all units the driver has, within the cache's limit, not just those in use: an
    // earlier pass with more stages may have left some on. With 4 units and 2 stages, units 0 and
    // 1 are set up and 2 and 3 disabled.
    for (int unit = 0; unit < unitCount; ++unit)
    {
        if (unit >= combiners->count)
        {
            DisableTextureUnit(unit);
            continue;
        }
        const ShaderCombinerStage& stage = combiners->stages[unit];
        // Texture set-up needs one service to prepare the data and one to apply it; without them
        // the constant and the combiner words are still sent. prepareCombinerStage has precedence
        // and receives the whole stage, while prepareTextureStage gets just the property and the
        // dimension.
        if (services.applyTexEnvData != nullptr &&
            (services.prepareCombinerStage != nullptr || services.prepareTextureStage != nullptr))
        {
            TextureStageData data = {};
            if (services.prepareCombinerStage != nullptr)
                services.prepareCombinerStage(props, stage, data);
            else
                services.prepareTextureStage(props, stage.texturePropertyID, stage.textureDimension, data);
            services.applyTexEnvData(unit, data);
        }

        GLTextureUnitCache& cache = m_Cache.units[unit];
        float constant[4];
        // The stage's own colour is filled in first, so there is a defined value when no property
        // is named (-1) or no getVector service is installed.
        CopyColor(constant, stage.constantColor);
        if (stage.constantColorPropertyID != -1 && services.getVector != nullptr)
            services.getVector(props, stage.constantColorPropertyID, constant);
        // The texture set-up above may leave another unit active, and glTexEnv calls act on the
        // active one.
        ActivateTextureUnit(unit);
        gl.glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, constant);
        CopyColor(cache.constantColor, constant);
        ApplyCombinerWords(unit, stage.rgbCombiner, stage.alphaCombiner);
    }
    ActivateTextureUnit(0);
}

void GfxDeviceGL::ApplyCombinerWords(int unit, uint32_t rgbCombiner, uint32_t alphaCombiner)
{
    GLEntryPoints& gl = GetGLEntryPoints();
    const GraphicsCaps& caps = gGraphicsCaps;
    GLTextureUnitCache& cache = m_Cache.units[unit];
    // The cached words are 64 bits wide, so the unknown value -1 differs from every 32-bit word:
    // even 0xFFFFFFFF widens to 4294967295.
    const bool rgbChanged = cache.rgbCombiner != rgbCombiner;
    // A dot product into alpha as well leaves the alpha word unused. It is then not sent, and the
    // unit's alpha combiner counts as unknown: a later stage with this same alpha word must send it.
    const bool alphaUsed = !IsCombinerDot3RGBA(rgbCombiner);
    const bool alphaChanged = alphaUsed && cache.alphaCombiner != alphaCombiner;
    if (!alphaUsed)
        cache.alphaCombiner = -1;
    if (!rgbChanged && !alphaChanged)
        return;

    // Both words share the unit's mode: the NV form needs it for either.
    const bool combine4 = UsesCombine4NV(rgbCombiner, caps) || (alphaUsed && UsesCombine4NV(alphaCombiner, caps));
    gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, combine4 ? GL_COMBINE4_NV : GL_COMBINE_ARB);
    if (rgbChanged)
        ApplyCombinerWordGL(gl, caps, rgbCombiner, false);
    if (alphaChanged)
        ApplyCombinerWordGL(gl, caps, alphaCombiner, true);
    cache.rgbCombiner = rgbCombiner;
    if (alphaUsed)
        cache.alphaCombiner = alphaCombiner;
}

// ---- GPU programs ----

void GfxDeviceGL::SetShaders(GpuProgramParameters* vertex, GpuProgramParameters* fragment,
                             const PropertySheet* props)
{
    m_Programs.SetShaders(vertex, fragment, props);
}

GpuProgram* GfxDeviceGL::CreateGpuProgram(const std::string& text, ShaderErrors& errors)
{
    return CreateGpuProgramGL(text, errors, m_Programs);
}

void GfxDeviceGL::BeforeDrawCall(bool immediateMode)
{
    // Handed over at each draw, so a world matrix or normalisation mode set after SetShaders still
    // counts. The mode may be -1 here if none was set since the last InvalidateState.
    m_Programs.BeforeDrawCall(m_WorldMatrix, m_Cache.normalization);
}

// ---- Vertex buffers ----

VBO* GfxDeviceGL::CreateVBO()
{
    // Both classes serve the same VBO interface, and the choice rests on the driver's buffer
    // object support. The result is owned by the caller until it goes back through DeleteVBO.
    if (gGraphicsCaps.gl.hasVBO)
        return new VBOGL(*this);
    return new SystemMemoryVBOGL(*this);
}

void GfxDeviceGL::DeleteVBO(VBO* vbo)
{
    delete vbo;
}

DynamicVBO& GfxDeviceGL::GetDynamicVBO()
{
    // Created on first use and then kept; the device owns it and the destructor releases it, so
    // callers must not hold the reference longer than the device.
    if (!m_DynamicVBO)
        m_DynamicVBO.reset(new DynamicVBOGL(*this));
    return *m_DynamicVBO;
}

// ---- Render surfaces ----

RenderTextureGL& GfxDeviceGL::GetRenderTextures()
{
    // Created at the first call. The const getters below test the pointer instead of calling this,
    // so asking for the active surface creates nothing and gives an empty handle.
    if (!m_RenderTextures)
        m_RenderTextures.reset(new RenderTextureGL(*this));
    return *m_RenderTextures;
}

RenderSurfaceHandle GfxDeviceGL::CreateRenderColorSurface(TextureID textureID, int width, int height,
                                                          RenderTextureFormat format, bool isPowerOfTwo,
                                                          bool isCubemap, bool hasMipMaps, int& outSizeBytes)
{
    const RenderSurfaceHandle handle = GetRenderTextures().CreateColorSurface(
        textureID, width, height, format, isPowerOfTwo, isCubemap, hasMipMaps, outSizeBytes);
    // DestroyRenderSurface subtracts the size its caller passes, so the value in outSizeBytes has
    // to be kept and handed back, or the running total drifts.
    GetFrameStats().AddRenderSurfaceBytes(outSizeBytes);
    return handle;
}

RenderSurfaceHandle GfxDeviceGL::CreateRenderDepthSurface(TextureID textureID, int width, int height,
                                                          DepthBufferFormat depthFormat, bool isPowerOfTwo,
                                                          bool isShadowMap, int& outSizeBytes)
{
    const RenderSurfaceHandle handle =
        GetRenderTextures().CreateDepthSurface(textureID, width, height, depthFormat, isPowerOfTwo, outSizeBytes);
    GetFrameStats().AddRenderSurfaceBytes(outSizeBytes);
    return handle;
}

void GfxDeviceGL::DestroyRenderSurface(RenderSurfaceHandle& handle, int sizeBytes)
{
    if (!handle.IsValid())
        return;
    GetRenderTextures().DestroySurface(handle);
    // The destroyed surface may have been the active target, so the flag is read again.
    // InvalidateState at the end forgets the cached state and resets world and view to identity,
    // so callers must set both again before drawing.
    m_ActiveColorIsDepth = GetRenderTextures().IsActiveColorTargetDepth();
    GetFrameStats().RemoveRenderSurfaceBytes(sizeBytes);
    ActivateCurrentGraphicsContext();
    InvalidateState();
}

bool GfxDeviceGL::SetRenderTargets(RenderSurfaceHandle color, RenderSurfaceHandle depth, int mipLevelOrFace)
{
    // On failure the method leaves the depth flag and the base's blend state as they were.
    if (!GetRenderTextures().SetRenderTargets(color, depth, mipLevelOrFace))
        return false;
    // The colour mask depends on whether the new target takes colour at all.
    m_ActiveColorIsDepth = GetRenderTextures().IsActiveColorTargetDepth();
    ForgetBlendState();
    return true;
}

RenderSurfaceHandle GfxDeviceGL::GetActiveRenderColorSurface() const
{
    return m_RenderTextures ? m_RenderTextures->GetActiveColorSurface() : RenderSurfaceHandle();
}

RenderSurfaceHandle GfxDeviceGL::GetActiveRenderDepthSurface() const
{
    return m_RenderTextures ? m_RenderTextures->GetActiveDepthSurface() : RenderSurfaceHandle();
}

void GfxDeviceGL::GrabIntoRenderTexture(RenderSurfaceHandle color, RenderSurfaceHandle depth, int x, int y,
                                        int width, int height)
{
    GetRenderTextures().GrabInto(color, x, y, width, height);
}

void GfxDeviceGL::GetActiveRenderTargetSize(int& outWidth, int& outHeight) const
{
    // With no render texture manager yet, or none of its targets active, the size is that of the
    // back buffer as recorded in the frame statistics.
    if (m_RenderTextures && m_RenderTextures->GetActiveTargetSize(outWidth, outHeight))
        return;
    const GfxMemoryStats& memory = GetFrameStats().GetMemory();
    outWidth = memory.backBufferWidth;
    outHeight = memory.backBufferHeight;
}

// ---- Textures ----

void GfxDeviceGL::BindTextureToUnit0(TextureID texture, TextureDimension dimension)
{
    // Uploads act on the texture of the active unit. SetTexture may find the bind redundant and
    // leave, say, unit 3 active, so unit 0 is then selected explicitly.
    SetTexture(0, texture, dimension);
    ActivateTextureUnit(0);
}

void GfxDeviceGL::UploadTexture2D(TextureID texture, TextureDimension dimension, const uint8_t* data, int width,
                                  int height, TextureFormat format, int mipCount, uint32_t uploadFlags,
                                  int masterTextureLimit, int usageMode)
{
    UploadTexture2DGL(*this, texture, dimension, data, width, height, format, mipCount, uploadFlags,
                      masterTextureLimit, usageMode);
}

void GfxDeviceGL::UploadTextureSubData2D(TextureID texture, const uint8_t* data, int mipLevel, int x, int y, int width,
                                         int height, TextureFormat format)
{
    UploadTextureSubData2DGL(*this, texture, data, mipLevel, x, y, width, height, format);
}

void GfxDeviceGL::UploadTextureCube(TextureID texture, const uint8_t* data, int faceDataSize, int size,
                                    TextureFormat format, int mipCount, uint32_t uploadFlags)
{
    UploadTextureCubeGL(*this, texture, data, faceDataSize, size, format, mipCount);
}

void GfxDeviceGL::UploadTexture3D(TextureID texture, const uint8_t* data, int width, int height, int depth,
                                  TextureFormat format, int mipCount, uint32_t uploadFlags)
{
    UploadTexture3DGL(*this, texture, data, width, height, depth, format, mipCount);
}

// ---- Frames ----

void GfxDeviceGL::PresentFrame()
{
    PresentGraphicsContext(GetCurrentGraphicsContext());
    // Swapping an off-screen surface (a headless EGL context) submits nothing, so a software
    // rasteriser would start on the frame only when something next forced it. Flushing here lets
    // it rasterise the presented frame while the next one is simulated and submitted; where the
    // swap already flushed, this costs a call.
    GetGLEntryPoints().glFlush();
}

void GfxDeviceGL::FinishRendering()
{
    // Waits until OpenGL has completed all earlier commands, whereas the glFlush in PresentFrame
    // merely gets them under way.
    GetGLEntryPoints().glFinish();
}

// ---- Immediate mode ----

void GfxDeviceGL::ImmediateVertex(float x, float y, float z)
{
    // A vertex takes the normal, colour and texture coordinates current at this moment, so those
    // calls have to come first. The count feeds the statistics in ImmediateEnd.
    GetGLEntryPoints().glVertex3f(x, y, z);
    ++m_ImmediateVertices;
}

void GfxDeviceGL::ImmediateNormal(float x, float y, float z)
{
    GetGLEntryPoints().glNormal3f(x, y, z);
}

void GfxDeviceGL::ImmediateColor(float r, float g, float b, float a)
{
    GetGLEntryPoints().glColor4f(r, g, b, a);
}

void GfxDeviceGL::ImmediateTexCoordAll(float x, float y, float z)
{
    GLEntryPoints& gl = GetGLEntryPoints();
    if (!gGraphicsCaps.hasMultitexture)
    {
        gl.glTexCoord3f(x, y, z);
        return;
    }
    // Units that generate their coordinates ignore these.
    for (int unit = std::min(gGraphicsCaps.maxTexCoords, kMaxTextureCoordinateUnits) - 1; unit >= 0; --unit)
    {
        // -1 means OpenGL may or may not be generating coordinates, and sending them is right in
        // both cases.
        const int texGen = m_Cache.units[unit].texGen;
        if (texGen == kTexGenDisabled || texGen == -1)
            gl.glMultiTexCoord3fARB(GL_TEXTURE0_ARB + unit, x, y, z);
    }
}

void GfxDeviceGL::ImmediateTexCoord(int unit, float x, float y, float z)
{
    if (unit < 0 || unit >= kMaxTextureCoordinateUnits)
    {
        ErrorString("Invalid unit for texcoord");
        return;
    }
    if (gGraphicsCaps.hasMultitexture)
        GetGLEntryPoints().glMultiTexCoord3fARB(GL_TEXTURE0_ARB + unit, x, y, z);
}

void GfxDeviceGL::ImmediateBegin(GfxPrimitiveType type)
{
    GLEntryPoints& gl = GetGLEntryPoints();
    // Immediate vertices come from no array.
    m_VertexArrays.UnbindVertexBuffers();
    m_VertexArrays.DisableAll();
    // Has to happen before glBegin: between glBegin and glEnd OpenGL accepts little besides vertex
    // data, so setting up programs there would be an error.
    BeforeDrawCall(true);
    m_ImmediateVertices = 0;
    // A type outside the table is drawn as triangles, which keeps the index below in range. The
    // adjusted type is stored for ImmediateEnd.
    m_ImmediateMode = type >= kPrimitiveTriangles && type <= kImmediateLineStrip ? type : kPrimitiveTriangles;
    gl.glBegin(kImmediatePrimitives[m_ImmediateMode]);
}

void GfxDeviceGL::ImmediateEnd()
{
    GetGLEntryPoints().glEnd();
    // Line strips are not added to the draw statistics; the other types are counted below from the
    // vertices sent since ImmediateBegin.
    if (m_ImmediateMode == kImmediateLineStrip)
        return;
    const GfxPrimitiveType type = static_cast<GfxPrimitiveType>(m_ImmediateMode);
    GetFrameStats().AddDrawCall(CountImmediatePrimitives(type, m_ImmediateVertices), m_ImmediateVertices);
}

// ---- Read-back ----

bool GfxDeviceGL::CaptureScreenshot(int left, int bottom, int width, int height, uint8_t* rgba)
{
    GLEntryPoints& gl = GetGLEntryPoints();
    // RGBA rows are a multiple of 4 bytes anyway, so this alignment adds no padding and rgba must
    // hold width * height * 4 bytes: 10 by 2 pixels need 80. The bottom row comes first, as OpenGL
    // counts from below.
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.glReadPixels(left, bottom, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return true;
}

bool GfxDeviceGL::ReadbackImage(ImageReference& image, int left, int bottom, int width, int height, int destX,
                                int destY)
{
    ReadbackFormat format;
    // Stops on a format without an OpenGL match or an image without pixel memory, before anything
    // is read.
    if (!GetReadbackFormat(image.GetFormat(), format) || image.GetImageData() == nullptr)
        return false;

    // Both rectangles must lie whole inside their surfaces: OpenGL writes every requested pixel,
    // so a rectangle past the image's edge would write past its memory.
    int targetWidth = 0;
    int targetHeight = 0;
    GetActiveRenderTargetSize(targetWidth, targetHeight);
    // The sums are made in 64 bits, because a large left plus width could overflow an int and pass
    // the test. Reaching the edge is allowed: left 100 with width 156 fits a target 256 wide, and
    // width 157 does not.
    const bool insideTarget = left >= 0 && bottom >= 0 && width >= 0 && height >= 0 &&
                              static_cast<int64_t>(left) + width <= targetWidth &&
                              static_cast<int64_t>(bottom) + height <= targetHeight;
    const bool insideImage = destX >= 0 && destY >= 0 && static_cast<int64_t>(destX) + width <= image.GetWidth() &&
                             static_cast<int64_t>(destY) + height <= image.GetHeight();
    if (!insideTarget || !insideImage)
    {
        ErrorString("Trying to read pixel out of bounds");
        return false;
    }
    // An empty rectangle within bounds counts as success, with nothing read.
    if (width == 0 || height == 0)
        return true;

    GLEntryPoints& gl = GetGLEntryPoints();
    const int rowBytes = image.GetRowBytes();
    // First byte of the destination rectangle: with 40-byte rows of 4-byte pixels, destX 3 and
    // destY 2 give 80 + 12 = 92. The casts keep the products out of int range limits.
    uint8_t* destination = image.GetImageData() + static_cast<size_t>(destY) * rowBytes +
                           static_cast<size_t>(destX) * format.bytesPerPixel;
    // Alignment 1 keeps OpenGL from rounding rows up by its own rule; the spacing comes from the
    // row length or the row pointers below.
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (rowBytes % format.bytesPerPixel == 0)
    {
        // Row length is counted in pixels. RGB24 rows of 30 bytes give 10, while rows of 32 bytes
        // leave a remainder of 2 and take the other branch.
        gl.glPixelStorei(GL_PACK_ROW_LENGTH, rowBytes / format.bytesPerPixel);
        gl.glReadPixels(left, bottom, width, height, format.format, format.type, destination);
        // Back to OpenGL's default, where rows are as wide as the rectangle read.
        // CaptureScreenshot sets just the alignment and depends on this.
        gl.glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    }
    else
    {
        // Rows padded to no whole pixel cannot be described to OpenGL: one row at a time.
        for (int row = 0; row < height; ++row)
            gl.glReadPixels(left, bottom + row, width, 1, format.format, format.type,
                            destination + static_cast<size_t>(row) * rowBytes);
    }
    return true;
}

/*
 * Turns shader text into OpenGL programs, ARB assembly or GLSL, and lists the parameters and
 * vertex channels that a GLSL program reads. The constructors build the text as written into entry
 * 0, or mark the program unsupported when that fails. The binding code later asks for a fog mode's
 * variant, which is patched and built on first request, then cached; a failed one is remembered
 * and entry 0 serves in its place. Each program owns its OpenGL objects and deletes them in its
 * destructor while the device exists.
 */
#include "Runtime/GfxDevice/opengl/GpuProgramsGL.h"

#include <algorithm>
#include <cctype>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/ShaderPropertyServices.h"
#include "Runtime/GfxDevice/VertexChannels.h"
#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"
#include "Runtime/GfxDevice/opengl/GpuProgramBindingGL.h"
#include "Runtime/GfxDevice/opengl/GpuProgramFogGL.h"
#include "Runtime/Shaders/Errors/GLSLErrorReport.h"
#include "Runtime/Shaders/Errors/ShaderErrors.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// The test includes the "!!" but only four characters are dropped, so "3.0-!!ARBfp1.0" is uploaded
// as "!!ARBfp1.0".
const char kShaderModel3Prefix[] = "3.0-!!";
const size_t kShaderModel3PrefixSkipped = 4; // "3.0-" is not uploaded
const char kGlslPrefix[] = "!!GLSL";
const int kInfoLogSize = 4096;
const int kNameBufferSize = 1024;
// Uniform arrays are registered element by element, up to this many.
const int kMaxUniformArrayElements = 99;
// The driver's error state is drained after a rejected program, but never endlessly.
const int kMaxErrorsDrained = 10;

bool StartsWith(const std::string& text, const char* prefix)
{
    // compare stops at the end of a shorter text, which then simply does not match.
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

bool EndsWith(const std::string& text, const char* suffix)
{
    const size_t length = std::char_traits<char>::length(suffix);
    // The size test comes first: without it the subtraction would wrap around for a text shorter
    // than the suffix, and compare would throw.
    return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

// glGetError hands back one recorded error per call. Errors left behind would be blamed on
// whichever later call is checked next.
void DrainGLErrors()
{
    GLEntryPoints& gl = GetGLEntryPoints();
    for (int i = 0; i < kMaxErrorsDrained && gl.glGetError() != GL_NO_ERROR; ++i)
    {
    }
}

// The engine's built-in attributes and the vertex channel each reads, by name prefix.
struct BuiltinAttribute
{
    // Compared as a prefix, with the first matching entry winning, so array forms of a name match
    // too.
    const char* name;
    int target;
    // Looked up without regard to case by FindVertexChannel. An empty name, or one such as
    // TexCoord2 that has no vertex channel, leaves the attribute recognised but unbound.
    const char* channelName;
};
const BuiltinAttribute kBuiltinAttributes[] = {
    {"gl_Vertex", kDrawTargetVertex, "Vertex"},
    {"gl_Color", kDrawTargetColor, "Color"},
    {"gl_Normal", kDrawTargetNormal, "Normal"},
    {"gl__unused__", kDrawTargetTexCoord, ""},
    {"gl_MultiTexCoord0", kDrawTargetTexCoord0 + 0, "TexCoord"},
    {"gl_MultiTexCoord1", kDrawTargetTexCoord0 + 1, "TexCoord1"},
    {"gl_MultiTexCoord2", kDrawTargetTexCoord0 + 2, "TexCoord2"},
    {"gl_MultiTexCoord3", kDrawTargetTexCoord0 + 3, "TexCoord3"},
    {"gl_MultiTexCoord4", kDrawTargetTexCoord0 + 4, "TexCoord4"},
    {"gl_MultiTexCoord5", kDrawTargetTexCoord0 + 5, "TexCoord5"},
    {"gl_MultiTexCoord6", kDrawTargetTexCoord0 + 6, "TexCoord6"},
    {"gl_MultiTexCoord7", kDrawTargetTexCoord0 + 7, "TexCoord7"},
};

// The index is the channel number FindVertexChannel returns, so the order must follow the engine's
// channel numbering.
const char* const kVertexChannelNames[kVertexChannelCount] = {"VERTEX",   "NORMAL",    "COLOR",
                                                              "TEXCOORD", "TEXCOORD1", "TANGENT"};

// Takes a copy because it upper-cases the name: "Tangent" becomes "TANGENT" and gives 5. An
// unknown name gives −1.
int FindVertexChannel(std::string name)
{
    // toupper is undefined for negative values, which a plain char may hold; hence the unsigned
    // parameter.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
    {
        if (name == kVertexChannelNames[channel])
            return channel;
    }
    return -1;
}

// Compiles one stage of the text; 0, with the log in the shader's errors, when it fails.
GLhandleARB CompileStage(GLenum stage, const std::string& text, ShaderErrors& errors)
{
    GLEntryPoints& gl = GetGLEntryPoints();
    const bool vertex = stage == GL_VERTEX_SHADER_ARB;
    // "#line 0" makes the compiler count the program's own lines (the line after it is line 1 in
    // the unversioned GLSL these texts are written in), so its log names the line of the text.
    const std::string source = (vertex ? "#define VERTEX\n#line 0\n" : "#define FRAGMENT\n#line 0\n") + text;
    // Both stages are compiled from the same text, and the define placed in front selects the part
    // that applies.
    const GLhandleARB shader = gl.glCreateShaderObjectARB(stage);
    const GLcharARB* sourceText = source.c_str();
    const GLint sourceLength = static_cast<GLint>(source.size());
    gl.glShaderSourceARB(shader, 1, &sourceText, &sourceLength);
    gl.glCompileShaderARB(shader);
    GLint compiled = 0;
    gl.glGetObjectParameterivARB(shader, GL_OBJECT_COMPILE_STATUS_ARB, &compiled);
    if (compiled)
        return shader;

    char log[kInfoLogSize] = {};
    GLsizei logLength = 0;
    gl.glGetInfoLogARB(shader, kInfoLogSize, &logLength, log);
    // The reported length is held within 0 to 4095, so the string built from it stays inside the
    // buffer.
    logLength = std::min(std::max(logLength, 0), kInfoLogSize - 1);
    ReportGLSLError(std::string(log, static_cast<size_t>(logLength)),
                    vertex ? kGLSLVertexShaderError : kGLSLFragmentShaderError, errors);
    // Deleted only after its log has been read, since the log goes with the object.
    gl.glDeleteObjectARB(shader);
    return 0;
}

// Uniforms of types not listed, such as integers or 3×3 matrices, are dropped without a message
// and are never sent a value. Shadow and rectangle samplers count as plain 2D textures.
void AddUniformParameter(GpuProgramParameters& params, GLenum type, int location, const std::string& name)
{
    switch (type)
    {
    case GL_FLOAT: params.AddVectorParam(location, 1, name.c_str()); break;
    case GL_FLOAT_VEC2_ARB: params.AddVectorParam(location, 2, name.c_str()); break;
    case GL_FLOAT_VEC3_ARB: params.AddVectorParam(location, 3, name.c_str()); break;
    case GL_FLOAT_VEC4_ARB: params.AddVectorParam(location, 4, name.c_str()); break;
    case GL_FLOAT_MAT4_ARB: params.AddMatrixParam(location, name.c_str(), 4, 4); break;
    case GL_SAMPLER_2D_ARB:
    case GL_SAMPLER_2D_SHADOW_ARB:
    case GL_SAMPLER_2D_RECT_ARB: params.AddTextureParam(location, name.c_str(), kTexDim2D); break;
    case GL_SAMPLER_3D_ARB: params.AddTextureParam(location, name.c_str(), kTexDim3D); break;
    case GL_SAMPLER_CUBE_ARB: params.AddTextureParam(location, name.c_str(), kTexDimCube); break;
    default: break;
    }
}

bool DeviceStillExists()
{
    // Programs released after the device went have no context left to delete their objects in.
    return GetGfxDevicePointer() != nullptr;
}
} // namespace

// ---- ARB programs ----

ArbGpuProgramGL::ArbGpuProgramGL(const std::string& text, GpuProgramType type, GpuProgramBindingGL& binding)
    : GpuProgramGL(std::string()), m_Binding(binding)
{
    // Set before anything else because UploadProgram gets its target from m_Type.
    m_Type = type;
    const bool needsShaderModel3 = StartsWith(text, kShaderModel3Prefix);
    if (needsShaderModel3 && gGraphicsCaps.shaderCaps < 30)
    {
        SetNotSupported();
        // The early exits leave m_SourceText empty, which keeps GetArbProgramForFog from trying to
        // build fog variants of an unsupported program.
        return;
    }
    const bool hasKind = type == kGpuProgramARBVertex ? gGraphicsCaps.hasVertexPrograms
                                                      : gGraphicsCaps.hasFragmentPrograms;
    if (!hasKind)
    {
        SetNotSupported();
        return;
    }
    const std::string source = needsShaderModel3 ? text.substr(kShaderModel3PrefixSkipped) : text;
    const GLuint name = UploadProgram(source, true);
    if (name == 0)
    {
        SetNotSupported();
        return;
    }
    m_FogProgramNames[0] = name;
    // Kept without the "3.0-" prefix as the text that fog variants are patched from.
    m_SourceText = source;
}

ArbGpuProgramGL::~ArbGpuProgramGL()
{
    if (!DeviceStillExists())
        return;
    GLEntryPoints& gl = GetGLEntryPoints();
    for (uint32_t& name : m_FogProgramNames)
    {
        if (name != 0)
            gl.glDeleteProgramsARB(1, &name);
        name = 0;
    }
}

GLenum ArbGpuProgramGL::GetTarget() const
{
    return m_Type == kGpuProgramARBVertex ? GL_VERTEX_PROGRAM_ARB : GL_FRAGMENT_PROGRAM_ARB;
}

// Returns the new program's name, or 0 after deleting a rejected one. The upload leaves its own
// program bound to the target, whatever was bound before.
GLuint ArbGpuProgramGL::UploadProgram(const std::string& text, bool reportErrors)
{
    GLEntryPoints& gl = GetGLEntryPoints();
    const GLenum target = GetTarget();
    GLuint name = 0;
    gl.glGenProgramsARB(1, &name);
    gl.glBindProgramARB(target, name);
    // The slot record would otherwise still name the earlier program, and BindSlot would skip the
    // bind needed to bring it back.
    m_Binding.ForgetArbTarget(target);
    gl.glProgramStringARB(target, GL_PROGRAM_FORMAT_ASCII_ARB, static_cast<GLsizei>(text.size()), text.data());
    GLint errorPosition = -1;
    // OpenGL sets this position to −1 when the text loads, and to the offset of the error when it
    // does not.
    gl.glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &errorPosition);
    if (errorPosition == -1)
        return name;

    if (reportErrors)
    {
        const GLubyte* error = gl.glGetString(GL_PROGRAM_ERROR_STRING_ARB);
        PrintToConsole("ARB shader compile error: %s for %s\n",
                       error != nullptr ? reinterpret_cast<const char*>(error) : "", text.c_str());
    }
    // A rejected text also raises an OpenGL error, which is cleared here so that later checks do
    // not report it.
    DrainGLErrors();
    gl.glDeleteProgramsARB(1, &name);
    return 0;
}

bool ArbGpuProgramGL::IsVariantFailed(int fogMode) const
{
    // The range test guards the array index; a mode outside it counts as not failed.
    return fogMode >= 0 && fogMode < kFogVariantCount && m_VariantFailed[fogMode];
}

// Answers with a usable name whenever entry 0 has one: the fog variant if it exists or can be
// built now, otherwise the program as written. A first request uploads, and so changes the
// target's binding.
GLuint ArbGpuProgramGL::GetArbProgramForFog(int fogMode)
{
    if (fogMode <= kFogDisabled || fogMode >= kFogVariantCount || m_SourceText.empty() || m_VariantFailed[fogMode])
        return m_FogProgramNames[0];
    if (m_FogProgramNames[fogMode] != 0)
        return m_FogProgramNames[fogMode];

    std::string patched = m_SourceText;
    // The vertex patch is the same for every fog mode, yet each mode still gets a program of its
    // own. A text that already handles fog is refused by the patcher and so runs as written.
    const bool isPatched =
        m_Type == kGpuProgramARBFragment ? PatchArbFragmentFog(patched, fogMode) : PatchArbVertexFog(patched);
    // Errors are not printed, because the unpatched program takes over.
    const GLuint name = isPatched ? UploadProgram(patched, false) : 0;
    if (name == 0)
    {
        // Without this mark a text that cannot be patched would be patched and uploaded again at
        // every bind.
        m_VariantFailed[fogMode] = true;
        return m_FogProgramNames[0];
    }
    m_FogProgramNames[fogMode] = name;
    return name;
}

// Writes to whichever program is bound to the target, so the caller binds this one first. The
// values must be packed as vectors, matrices, textures, in the order of the parameter lists.
void ArbGpuProgramGL::ApplyGpuProgram(const GpuProgramParameters& params, const uint8_t* values)
{
    GLEntryPoints& gl = GetGLEntryPoints();
    const GLenum target = GetTarget();
    for (const GpuProgramParameters::VectorParam& param : params.GetVectorParams())
    {
        // Four components are sent whatever the parameter's dimension, as a local parameter
        // register always holds four.
        gl.glProgramLocalParameter4fvARB(target, param.location, reinterpret_cast<const float*>(values));
        values += GpuProgramParameters::kVectorValueSize;
    }
    for (const GpuProgramParameters::MatrixParam& param : params.GetMatrixParams())
    {
        // Rows of the column-major matrix, one register each.
        const float* m = reinterpret_cast<const float*>(values);
        for (int row = 0; row < 4; ++row)
            gl.glProgramLocalParameter4fARB(target, param.location + row, m[row], m[4 + row], m[8 + row], m[12 + row]);
        values += GpuProgramParameters::kMatrixValueSize;
    }
    // Texture values come last in the buffer, so a vertex program can stop here without reading
    // them.
    if (m_Type != kGpuProgramARBFragment)
        return;
    const ShaderPropertyServices& services = GetShaderPropertyServices();
    for (const GpuProgramParameters::TextureParam& param : params.GetTextureParams())
    {
        // For an ARB program the location is itself the texture unit, while a GLSL program has its
        // units counted out in ApplyGlslParameters.
        if (services.applyTexEnvData != nullptr)
            services.applyTexEnvData(param.location, *reinterpret_cast<const TextureStageData*>(values));
        values += GpuProgramParameters::kTextureValueSize;
    }
}

// ---- GLSL programs ----

GlslGpuProgramGL::GlslGpuProgramGL(const std::string& text, ShaderErrors& errors) : GpuProgramGL(std::string())
{
    m_Type = kGpuProgramGLSL;
    if (text.empty() || !gGraphicsCaps.gl.hasGLSL)
    {
        SetNotSupported();
        return;
    }
    // Entry 0 is the program as written; the other entries are indexed by fog mode.
    Variant& written = m_Variants[0];
    if (!BuildVariant(written, text, errors))
    {
        SetNotSupported();
        return;
    }
    // Stored only after a successful build, so GetVariantForFog finds an empty text and builds
    // nothing for a program that failed.
    m_SourceText = text;
    ReadUniforms(written);
    ReadAttributes(written);
    CheckTextureImageUnits(static_cast<int>(written.parameters->GetTextureParams().size()));
}

GlslGpuProgramGL::~GlslGpuProgramGL()
{
    if (!DeviceStillExists())
        return;
    for (Variant& variant : m_Variants)
        DeleteVariant(variant);
}

// Copes with a half-built variant, since zero handles are skipped, and with a second call, since
// handles are cleared. The failed mark is left alone.
void GlslGpuProgramGL::DeleteVariant(Variant& variant)
{
    GLEntryPoints& gl = GetGLEntryPoints();
    // A shader deleted while still attached is only flagged by OpenGL; it goes when the program,
    // deleted last, lets go of it.
    for (GLhandleARB* object : {&variant.vertexShader, &variant.fragmentShader, &variant.program})
    {
        if (*object != 0)
            gl.glDeleteObjectARB(*object);
        *object = 0;
    }
    variant.parameters.reset();
    variant.fogColorLocation = -1;
    variant.fogParamsLocation = -1;
}

// On failure everything created so far is deleted and the reason is added to errors; on success
// the parameter list is still empty and ReadUniforms must fill it.
bool GlslGpuProgramGL::BuildVariant(Variant& variant, const std::string& text, ShaderErrors& errors)
{
    GLEntryPoints& gl = GetGLEntryPoints();
    variant.program = gl.glCreateProgramObjectARB();
    variant.vertexShader = CompileStage(GL_VERTEX_SHADER_ARB, text, errors);
    // Skipped after a failed vertex stage, so the errors then describe that stage alone.
    if (variant.vertexShader != 0)
        variant.fragmentShader = CompileStage(GL_FRAGMENT_SHADER_ARB, text, errors);
    if (variant.vertexShader == 0 || variant.fragmentShader == 0)
    {
        DeleteVariant(variant);
        return false;
    }

    gl.glAttachObjectARB(variant.program, variant.vertexShader);
    gl.glAttachObjectARB(variant.program, variant.fragmentShader);
    gl.glLinkProgramARB(variant.program);
    GLint linked = 0;
    gl.glGetObjectParameterivARB(variant.program, GL_OBJECT_LINK_STATUS_ARB, &linked);
    if (!linked)
    {
        char log[kInfoLogSize] = {};
        GLsizei logLength = 0;
        gl.glGetInfoLogARB(variant.program, kInfoLogSize, &logLength, log);
        logLength = std::min(std::max(logLength, 0), kInfoLogSize - 1);
        ReportGLSLError(std::string(log, static_cast<size_t>(logLength)), kGLSLLinkError, errors);
        DeleteVariant(variant);
        return false;
    }
    variant.parameters.reset(new GpuProgramParameters());
    variant.parameters->SetProgram(this);
    // −1 when the text does not use the uniform, as with a program that was not patched.
    // ApplyGlslParameters tests for it before sending.
    variant.fogColorLocation = gl.glGetUniformLocationARB(variant.program, "_quarn_FogColor");
    variant.fogParamsLocation = gl.glGetUniformLocationARB(variant.program, "_quarn_FogParams");
    return true;
}

// Run for each variant, because every link assigns its own locations. The names registered here
// are what the property values are later looked up by.
void GlslGpuProgramGL::ReadUniforms(Variant& variant)
{
    GLEntryPoints& gl = GetGLEntryPoints();
    GLint count = 0;
    gl.glGetObjectParameterivARB(variant.program, GL_OBJECT_ACTIVE_UNIFORMS_ARB, &count);
    for (GLint index = 0; index < count; ++index)
    {
        char nameBuffer[kNameBufferSize] = {};
        GLsizei nameLength = 0;
        GLint size = 0;
        GLenum type = 0;
        gl.glGetActiveUniformARB(variant.program, index, kNameBufferSize, &nameLength, &size, &type, nameBuffer);
        nameLength = std::min(std::max(nameLength, 0), kNameBufferSize - 1);
        std::string name(nameBuffer, static_cast<size_t>(nameLength));
        // OpenGL feeds its own gl_ uniforms, and the two fog uniforms are sent separately by
        // ApplyGlslParameters.
        if (StartsWith(name, "gl_") || name == "_quarn_FogParams" || name == "_quarn_FogColor")
            continue;
        const GLint location = gl.glGetUniformLocationARB(variant.program, name.c_str());

        // A uniform that is not an array reports size 1.
        if (size < 2)
        {
            AddUniformParameter(*variant.parameters, type, location, name);
            continue;
        }
        if (size > kMaxUniformArrayElements)
        {
            ErrorString("GLSL: array sizes larger than 99 not supported");
            // An array of 120 still works in part: its first 99 elements are registered.
            size = kMaxUniformArrayElements;
        }
        // "lights[0]" gives lights0, lights1 ...; a name without the brackets keeps its own name
        // for the first element.
        const bool bracketed = EndsWith(name, "[0]");
        if (bracketed)
            name.resize(name.size() - 3);
        for (int element = 0; element < size; ++element)
        {
            // With size 3 and location 7, "lights[0]" gives lights0 at 7, lights1 at 8 and lights2
            // at 9. A bare "lights" gives lights, lights1 and lights2 at the same places.
            const std::string elementName = bracketed || element > 0 ? name + std::to_string(element) : name;
            AddUniformParameter(*variant.parameters, type, location + element, elementName);
        }
    }
}

// Pairs each active attribute with the vertex channel that feeds it and binds the two in
// m_ChannelBindings.
void GlslGpuProgramGL::ReadAttributes(const Variant& variant)
{
    GLEntryPoints& gl = GetGLEntryPoints();
    GLint count = 0;
    gl.glGetObjectParameterivARB(variant.program, GL_OBJECT_ACTIVE_ATTRIBUTES_ARB, &count);
    for (GLint index = 0; index < count; ++index)
    {
        char nameBuffer[kNameBufferSize] = {};
        GLsizei nameLength = 0;
        GLint size = 0;
        GLenum type = 0;
        gl.glGetActiveAttribARB(variant.program, index, kNameBufferSize, &nameLength, &size, &type, nameBuffer);
        nameLength = std::min(std::max(nameLength, 0), kNameBufferSize - 1);
        const std::string name(nameBuffer, static_cast<size_t>(nameLength));

        int target = kDrawTargetNone;
        std::string channelName = name;
        if (!StartsWith(name, "gl_"))
        {
            // The program's own attributes find their channel by their own name, so one called
            // "tangent" reads the TANGENT channel at whatever location the linker chose. A
            // location out of range leaves the target unset.
            const GLint location = gl.glGetAttribLocationARB(variant.program, name.c_str());
            if (location >= 0 && location < kDrawTargetAttributes)
                target = kDrawTargetAttribute0 + location;
        }
        else
        {
            const BuiltinAttribute* match = nullptr;
            for (const BuiltinAttribute& builtin : kBuiltinAttributes)
            {
                if (StartsWith(name, builtin.name))
                {
                    match = &builtin;
                    break;
                }
            }
            if (match == nullptr)
            {
                // Reported, but the remaining attributes are still read.
                ErrorString("Unrecognized vertex attribute: " + name);
                continue;
            }
            target = match->target;
            channelName = match->channelName;
        }
        const int channel = FindVertexChannel(channelName);
        // Needs both halves. gl_MultiTexCoord1 becomes TEXCOORD1, channel 4, bound to the second
        // texture coordinate target, while gl_MultiTexCoord3 finds no channel and is passed over.
        if (channel != -1 && target != kDrawTargetNone)
            m_ChannelBindings.Bind(channel, target);
    }
}

// Returns an index into m_Variants, not an OpenGL handle. The answer is either fogMode itself or 0
// for the program as written, and callers compare it with the fog mode to learn whether fog was
// patched in.
int GlslGpuProgramGL::GetVariantForFog(int fogMode)
{
    if (fogMode <= kFogDisabled || fogMode >= kFogVariantCount || m_SourceText.empty())
        return 0;
    Variant& variant = m_Variants[fogMode];
    if (variant.failed)
        return 0;
    if (variant.program != 0)
        return fogMode;

    std::string patched = m_SourceText;
    // A variant that fails falls back to the program as written; its log interests no one.
    ShaderErrors discarded;
    if (!PatchGlslFog(patched, fogMode) || !BuildVariant(variant, patched, discarded))
    {
        // A failed patch has built nothing and a failed build has already cleaned up, so this only
        // makes sure the entry is empty before it is marked.
        DeleteVariant(variant);
        variant.failed = true;
        return 0;
    }
    ReadUniforms(variant);
    return fogMode;
}

// ---- Factory ----

GpuProgram* CreateGpuProgramGL(const std::string& text, ShaderErrors& errors, GpuProgramBindingGL& binding)
{
    // The caller owns the returned program. Null means only that the kind of text was not
    // recognised; a text that fails to build still gives an object, marked unsupported.
    const GpuProgramType type = GetGpuProgramTypeFromText(text);
    switch (type)
    {
    case kGpuProgramARBVertex:
    case kGpuProgramARBFragment:
        return new ArbGpuProgramGL(text, type, binding);
    case kGpuProgramGLSL:
        // The six characters of "!!GLSL" are the engine's own marker and would not compile as
        // GLSL.
        return new GlslGpuProgramGL(text.substr(std::char_traits<char>::length(kGlslPrefix)), errors);
    default:
        return nullptr;
    }
}

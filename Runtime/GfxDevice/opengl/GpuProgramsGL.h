#pragma once

// The OpenGL GPU programs: ARB assembly programs ("!!ARBvp1.0", "!!ARBfp1.0", optionally behind
// "3.0-" for shader-model-3 cards) and GLSL programs (one text holding both stages between
// "#ifdef VERTEX" and "#ifdef FRAGMENT"). Each keeps its text and builds, the first time the
// device binds it under a fog mode, a variant patched for that fog (GpuProgramFogGL.h); a
// variant that cannot be built falls back to the program as written, once and for all.
//
// A GLSL program reads its own parameters from its active uniforms (per variant: each is its own
// program object with its own locations) and its vertex-channel bindings from its active
// attributes. Compile and link logs go to the shader's error list with their line.
//
// Main thread only; the device makes them (GfxDeviceGL::CreateGpuProgram) and binds them
// (GpuProgramBindingGL.h).

#include <memory>
#include <string>

#include <GL/gl.h>
#include <GL/glext.h>

#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/GpuProgram.h"

class GpuProgramBindingGL;
class ShaderErrors;

// Fog variants: the program as written, then linear, exp and exp2 fog.
const int kFogVariantCount = 4;

class ArbGpuProgramGL : public GpuProgramGL
{
public:
    // text: the whole program text, "3.0-" prefix included; type: kGpuProgramARBVertex or
    // kGpuProgramARBFragment. Not supported when the caps lack the kind (or shader level 30 for
    // "3.0-") or the driver rejects the text (its error goes to the console).
    ArbGpuProgramGL(const std::string& text, GpuProgramType type, GpuProgramBindingGL& binding);
    ~ArbGpuProgramGL() override;

    void ApplyGpuProgram(const GpuProgramParameters& params, const uint8_t* values) override;

    // The program name for the fog mode, building the variant on first use; variant 0 for mode 0,
    // a failed variant, or an unusable mode.
    GLuint GetArbProgramForFog(int fogMode);
    // GL_VERTEX_PROGRAM_ARB or GL_FRAGMENT_PROGRAM_ARB.
    GLenum GetTarget() const;
    bool IsVariantFailed(int fogMode) const;

private:
    // Uploads the text into a new name; 0, with nothing left behind, when the driver rejects it.
    GLuint UploadProgram(const std::string& text, bool reportErrors);

    GpuProgramBindingGL& m_Binding;
    bool m_VariantFailed[kFogVariantCount] = {false, false, false, false};
};

class GlslGpuProgramGL : public GpuProgramGL
{
public:
    // text: the GLSL text after "!!GLSL". Not supported when it is empty, does not compile or
    // link (the logs go to `errors`), or samples more textures than the caps' image units.
    GlslGpuProgramGL(const std::string& text, ShaderErrors& errors);
    ~GlslGpuProgramGL() override;

    // GLSL parameters are set while binding (GpuProgramBindingGL), with the chosen variant's own
    // locations.
    void ApplyGpuProgram(const GpuProgramParameters& params, const uint8_t* values) override {}
    const ChannelBindings* GetChannelBindings() const override { return &m_ChannelBindings; }
    const GpuProgramParameters* GetOwnParameters() const override { return m_Variants[0].parameters.get(); }

    // The variant for the fog mode, built on first use; variant 0 (maybe not created) for mode 0,
    // a failed variant or an unusable mode.
    int GetVariantForFog(int fogMode);
    // 0 when the variant was not created.
    GLhandleARB GetProgramObject(int variant) const { return m_Variants[variant].program; }
    // The variant's parameters (null when it was not created).
    const GpuProgramParameters* GetVariantParameters(int variant) const { return m_Variants[variant].parameters.get(); }
    GLint GetFogColorLocation(int variant) const { return m_Variants[variant].fogColorLocation; }
    GLint GetFogParamsLocation(int variant) const { return m_Variants[variant].fogParamsLocation; }
    bool IsVariantFailed(int fogMode) const { return m_Variants[fogMode].failed; }

private:
    struct Variant
    {
        GLhandleARB program = 0;
        GLhandleARB vertexShader = 0;
        GLhandleARB fragmentShader = 0;
        GLint fogColorLocation = -1;
        GLint fogParamsLocation = -1;
        std::unique_ptr<GpuProgramParameters> parameters;
        bool failed = false;
    };

    // Compiles both stages of the text and links them into the variant; false, with the variant's
    // objects deleted, on any failure.
    bool BuildVariant(Variant& variant, const std::string& text, ShaderErrors& errors);
    void DeleteVariant(Variant& variant);
    void ReadUniforms(Variant& variant);
    void ReadAttributes(const Variant& variant);

    Variant m_Variants[kFogVariantCount];
    ChannelBindings m_ChannelBindings;
};

// The device's factory: an ARB or GLSL program for a text whose prefix names one (the GLSL text
// follows the 6 characters of "!!GLSL"); null for any other text.
GpuProgram* CreateGpuProgramGL(const std::string& text, ShaderErrors& errors, GpuProgramBindingGL& binding);

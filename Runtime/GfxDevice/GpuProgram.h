#pragma once

// A compiled vertex or fragment program of the current device, made from the program text of a
// shader pass. The text's first characters name its kind; CreateGpuProgram builds one program per
// distinct text and shares it through a process-wide cache with a reference count, so identical
// texts in different shaders compile once. A text that gave no program is remembered and never
// built again. Each backend derives its own program classes and the device makes them
// (GfxDevice::CreateGpuProgram).
//
// Main thread only.

#include <cstdint>
#include <string>

#include "Runtime/GfxDevice/GpuProgramParameters.h"

class ShaderErrors;
struct ChannelBindings;

enum GpuProgramType
{
    kGpuProgramNone = -1, // until the concrete class sets its type
    kGpuProgramARBVertex = 0,
    kGpuProgramARBFragment = 1,
    kGpuProgramGLSL = 2,
    kGpuProgramD3D9Vertex = 3,
    kGpuProgramD3D9Pixel = 4,
    kGpuProgramD3D11Vertex = 10,
    kGpuProgramD3D11Pixel = 11,
};

class GpuProgram
{
public:
    virtual ~GpuProgram();

    // Uploads the gathered values (GpuProgramParameters::PrepareValues) to the program's registers.
    virtual void ApplyGpuProgram(const GpuProgramParameters& params, const uint8_t* values) = 0;
    // The vertex-attribute bindings the program found in its own text; null for most programs.
    virtual const ChannelBindings* GetChannelBindings() const { return nullptr; }
    // The parameters the program found in its own text; null for most programs.
    virtual const GpuProgramParameters* GetOwnParameters() const { return nullptr; }

    // Drops one reference; the last one removes the program from the cache and deletes it.
    void Release();
    // False when building failed, when the program needs more texture units than the device has,
    // or (OpenGL) when the caps lack its kind of program.
    bool IsSupported() const;

    GpuProgramType GetType() const { return m_Type; }
    int GetReferenceCount() const { return m_ReferenceCount; }

    void SetNotSupported() { m_NotSupported = true; }
    // Marks the program not supported when it needs more texture image units than the caps have.
    void CheckTextureImageUnits(int textureCount);

protected:
    GpuProgram() = default;
    GpuProgram(const GpuProgram&) = delete;
    GpuProgram& operator=(const GpuProgram&) = delete;

    GpuProgramType m_Type = kGpuProgramNone;
    bool m_NotSupported = false;

private:
    friend GpuProgram* CreateGpuProgram(const std::string& text, ShaderErrors& errors);

    int m_ReferenceCount = 1;
    // The key of this program's cache entry; null for a program made outside the cache.
    const std::string* m_CacheKey = nullptr;
};

// The common base of the OpenGL program classes: keeps the program text and the per-fog-variant
// program names, and tells the device when the program goes.
class GpuProgramGL : public GpuProgram
{
public:
    ~GpuProgramGL() override;

    const std::string& GetSourceText() const { return m_SourceText; }

protected:
    explicit GpuProgramGL(const std::string& source) : m_SourceText(source) {}

    std::string m_SourceText;
    uint32_t m_FogProgramNames[4] = {0, 0, 0, 0};
};

// The program type a text's prefix names (the GLSL text itself follows the 6 characters of
// "!!GLSL"); kGpuProgramNone for texts that no device of this engine builds.
GpuProgramType GetGpuProgramTypeFromText(const std::string& text);

// Whether the program text belongs to the current device's renderer: OpenGL, Direct3D 9 and
// Direct3D 11 texts by their prefixes; other platforms' texts never; text of no known kind always
// (CreateGpuProgram reports it). Without a device only unknown texts belong.
bool IsGpuProgramTextForThisDevice(const std::string& text);

// The shared program for the text, with one more reference, or null: the text belongs to no
// renderer or to another one than the device's, it is empty or of no known kind (reported to
// errors with line -1), or it failed before. A recognised text on a device of its renderer is
// built by the device (GfxDevice::CreateGpuProgram).
GpuProgram* CreateGpuProgram(const std::string& text, ShaderErrors& errors);

// Lookups answered from the cache with a program, and texts looked at for the first time.
struct GpuProgramCacheStats
{
    int cacheHits = 0;
    int programsCreated = 0;
};
GpuProgramCacheStats GetGpuProgramCacheStats();

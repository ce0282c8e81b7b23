#pragma once

// The parameter description of one GPU program: which shader properties feed which program
// registers, which built-in matrices the program reads, and how the values of one draw are
// gathered into one contiguous buffer that the program uploads. The shader code fills it while it
// reads a program's bindings and owns it (one per sub-program).
//
// Values buffer layout, in order: 16 bytes per vector parameter (a float parameter as
// (value, 0, 0, 0)), 64 bytes per matrix parameter (16 floats, column-major), then one
// TextureStageData per texture parameter.
//
// Main thread only.

#include <cstdint>
#include <vector>

#include "Runtime/GfxDevice/ChannelBindings.h"

class GpuProgram;
class PropertySheet;

// Matrices that GPU programs bind and the device computes from its world, view, projection and
// texture matrices before each draw (names: GetBuiltinGpuMatrixParamName, BuiltinShaderParams.h).
enum BuiltinGpuMatrixParam
{
    kGpuMatrixMVP = 0,                // glstate_matrix_mvp
    kGpuMatrixModelView = 1,          // glstate_matrix_modelview0
    kGpuMatrixObject2World = 2,       // _Object2World
    kGpuMatrixProjection = 3,         // glstate_matrix_projection
    kGpuMatrixWorld2Object = 4,       // _World2Object
    kGpuMatrixTransposeModelView = 5, // glstate_matrix_transpose_modelview0
    kGpuMatrixInvTransModelView = 6,  // glstate_matrix_invtrans_modelview0
    kGpuMatrixTexture0 = 7,           // glstate_matrix_texture0 ... texture7 at 14
    kBuiltinGpuMatrixParamCount = 15,
};

// Where a program reads one of those matrices; location -1 when it does not.
struct BuiltinMatrixParamBinding
{
    int16_t location = -1;
    uint8_t rowCount = 0;
    uint8_t columnCount = 0;
};

// What one texture stage sends to the device, prepared from a texture environment: 96 bytes.
struct TextureStageData
{
    float matrix[16];
    float scaleOffset[4]; // scale x, scale y, offset x, offset y
    int32_t textureID;
    int32_t propertyID;
    float mipBias;
    // Bits 0-3 dimension, bits 4-7 texture-coordinate generation, bit 8 identity matrix.
    uint32_t flags;
};
static_assert(sizeof(TextureStageData) == 96, "texture parameters take 96 bytes of the values buffer");

class GpuProgramParameters
{
public:
    enum
    {
        kVectorValueSize = 16,
        kMatrixValueSize = 64,
        kTextureValueSize = sizeof(TextureStageData),
        // Values buffers below this size are gathered on the stack.
        kStackValuesSize = 2000,
    };

    struct VectorParam
    {
        int32_t location;
        int32_t propertyID;
        int32_t dimension; // 1: a single float
    };
    // A four-component vector named after a texture property plus "_ST": the texture's tiling
    // and offset go there.
    struct ScaleOffsetParam
    {
        int32_t location;
        int32_t texturePropertyID;
    };
    struct MatrixParam
    {
        int32_t location;
        int32_t propertyID;
        int32_t rowCount;
        int32_t columnCount;
    };
    struct TextureParam
    {
        int32_t location; // texture unit
        int32_t propertyID;
        int32_t dimension;
    };

    GpuProgramParameters();

    // Names are interned to property IDs (ShaderPropertyServices.h).
    void AddVectorParam(int location, int dimension, const char* name);
    // A built-in GPU matrix name only fills its entry of the built-in table.
    void AddMatrixParam(int location, const char* name, int rowCount, int columnCount);
    void AddTextureParam(int location, const char* name, int dimension);

    const std::vector<VectorParam>& GetVectorParams() const { return m_VectorParams; }
    const std::vector<ScaleOffsetParam>& GetScaleOffsetParams() const { return m_ScaleOffsetParams; }
    const std::vector<MatrixParam>& GetMatrixParams() const { return m_MatrixParams; }
    const std::vector<TextureParam>& GetTextureParams() const { return m_TextureParams; }
    // kBuiltinGpuMatrixParamCount entries.
    const BuiltinMatrixParamBinding* GetBuiltinMatrixParams() const { return m_BuiltinMatrixParams; }
    int GetValuesSize() const { return m_ValuesSize; }

    const ChannelBindings& GetChannelBindings() const { return m_ChannelBindings; }
    ChannelBindings& GetChannelBindings() { return m_ChannelBindings; }

    // The program these parameters describe; not owned (its owner releases it).
    GpuProgram* GetProgram() const { return m_Program; }
    void SetProgram(GpuProgram* program) { m_Program = program; }

    // Writes the values of every parameter into the buffer (at least GetValuesSize() bytes),
    // looked up in the sheet; returns the end of what was written.
    uint8_t* PrepareValues(const PropertySheet* sheet, uint8_t* buffer) const;
    // What SetShaders does for every bound program: registers the program's scale-and-offset
    // parameters with the device, gathers the values and hands them to the program.
    void ApplyValues(const PropertySheet* sheet) const;

private:
    std::vector<VectorParam> m_VectorParams;
    std::vector<ScaleOffsetParam> m_ScaleOffsetParams;
    std::vector<MatrixParam> m_MatrixParams;
    BuiltinMatrixParamBinding m_BuiltinMatrixParams[kBuiltinGpuMatrixParamCount];
    std::vector<TextureParam> m_TextureParams;
    int m_ValuesSize = 0;
    ChannelBindings m_ChannelBindings;
    GpuProgram* m_Program = nullptr;
};

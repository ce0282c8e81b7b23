/*
 * Records which shader properties and built-in matrices a GPU program reads, then gathers their
 * values for a draw. The Add methods intern names to IDs and grow the buffer size as they append
 * entries; PrepareValues later walks the same lists in the fixed order vectors, matrices,
 * textures. ApplyValues ties this together by choosing a buffer, filling it and passing it to the
 * program.
 */
#include "Runtime/GfxDevice/GpuProgramParameters.h"

#include <cstring>
#include <memory>
#include <string>

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/ShaderPropertyServices.h"

namespace
{
int InternPropertyName(const char* name)
{
    int (*intern)(const char*) = GetShaderPropertyServices().internPropertyName;
    return intern != nullptr ? intern(name) : -1;
}

bool EndsWithScaleOffsetSuffix(const std::string& name)
{
    const size_t kSuffixLength = 3;
    // The strict comparison rejects a bare "_ST", which would leave an empty texture name.
    // "_MainTex_ST" passes and gives "_MainTex".
    return name.size() > kSuffixLength && name.compare(name.size() - kSuffixLength, kSuffixLength, "_ST") == 0;
}
}

GpuProgramParameters::GpuProgramParameters() = default;

void GpuProgramParameters::AddVectorParam(int location, int dimension, const char* name)
{
    const std::string text = name != nullptr ? name : "";
    if (dimension == 4 && EndsWithScaleOffsetSuffix(text))
    {
        const std::string textureName = text.substr(0, text.size() - 3);
        m_ScaleOffsetParams.push_back(ScaleOffsetParam{location, InternPropertyName(textureName.c_str())});
    }
    // A scale-and-offset vector is listed here as well, so it still takes its 16 bytes in the
    // values buffer.
    m_VectorParams.push_back(VectorParam{location, InternPropertyName(text.c_str()), dimension});
    m_ValuesSize += kVectorValueSize;
}

void GpuProgramParameters::AddMatrixParam(int location, const char* name, int rowCount, int columnCount)
{
    int builtin;
    // Built-in matrices add nothing to the values size, as PrepareValues does not write them.
    // Adding the same one twice keeps the later binding.
    if (FindBuiltinGpuMatrixParamIndex(name, &builtin))
    {
        BuiltinMatrixParamBinding& binding = m_BuiltinMatrixParams[builtin];
        binding.location = static_cast<int16_t>(location);
        binding.rowCount = static_cast<uint8_t>(rowCount);
        binding.columnCount = static_cast<uint8_t>(columnCount);
        return;
    }
    m_MatrixParams.push_back(MatrixParam{location, InternPropertyName(name), rowCount, columnCount});
    // Each size added here must match what PrepareValues writes for the entry, or the buffer would
    // be overrun. One vector, one matrix and one texture make 16 + 64 + 96 = 176 bytes.
    m_ValuesSize += kMatrixValueSize;
}

void GpuProgramParameters::AddTextureParam(int location, const char* name, int dimension)
{
    m_TextureParams.push_back(TextureParam{location, InternPropertyName(name), dimension});
    m_ValuesSize += kTextureValueSize;
}

uint8_t* GpuProgramParameters::PrepareValues(const PropertySheet* sheet, uint8_t* buffer) const
{
    const ShaderPropertyServices& services = GetShaderPropertyServices();

    for (const VectorParam& param : m_VectorParams)
    {
        // Zeros are written when the service is not set, so later values keep their offsets.
        float value[4] = {0, 0, 0, 0};
        if (param.dimension == 1)
        {
            if (services.getFloat != nullptr)
                value[0] = services.getFloat(sheet, param.propertyID);
        }
        else if (services.getVector != nullptr)
            services.getVector(sheet, param.propertyID, value);
        std::memcpy(buffer, value, kVectorValueSize);
        buffer += kVectorValueSize;
    }

    for (const MatrixParam& param : m_MatrixParams)
    {
        float value[16] = {};
        if (services.getMatrix != nullptr)
            services.getMatrix(sheet, param.propertyID, value);
        std::memcpy(buffer, value, kMatrixValueSize);
        buffer += kMatrixValueSize;
    }

    for (const TextureParam& param : m_TextureParams)
    {
        TextureStageData data = {};
        if (services.prepareTextureStage != nullptr)
            services.prepareTextureStage(sheet, param.propertyID, param.dimension, data);
        std::memcpy(buffer, &data, kTextureValueSize);
        buffer += kTextureValueSize;
    }
    return buffer;
}

void GpuProgramParameters::ApplyValues(const PropertySheet* sheet) const
{
    GfxDevice* device = GetGfxDevicePointer();
    if (m_Program == nullptr || device == nullptr)
        return;

    device->AddTextureScaleOffsetBindings(*this, m_Program->GetType());

    // The values of one draw are normally few: gather them without touching the heap.
    alignas(16) uint8_t stackValues[kStackValuesSize];
    std::unique_ptr<uint8_t[]> heapValues;
    uint8_t* values = stackValues;
    // Twenty textures take 1920 bytes and stay on the stack; twenty-one take 2016 and go to the
    // heap. The heap block lives until this method returns, after the program has read it.
    if (m_ValuesSize >= kStackValuesSize)
    {
        heapValues.reset(new uint8_t[m_ValuesSize]);
        values = heapValues.get();
    }
    PrepareValues(sheet, values);
    m_Program->ApplyGpuProgram(*this, values);
}

/*
 * Connects the device layer to the property sheets and texture environments through a table of
 * function pointers. Callers pass plain integer property IDs, which are wrapped into
 * FastPropertyName again before a sheet lookup or a TexEnv call. The table must be installed
 * before the device layer uses it and is reset at the end.
 */
#include "External/korvex/Library/ShaderLayerServices.h"

#include <cstring>

#include "External/korvex/Library/FastPropertyName.h"
#include "External/korvex/Library/PropertySheet.h"
#include "External/korvex/Library/TexEnv.h"
#include "Runtime/GfxDevice/ShaderCombinerStage.h"
#include "Runtime/GfxDevice/ShaderPropertyServices.h"

namespace
{
int InternPropertyName(const char* name)
{
    return FastPropertyName(name).index;
}

// Sets the index directly and looks up no name, so an ID of -1 stays an invalid name.
FastPropertyName NameOfID(int propertyID)
{
    FastPropertyName name;
    name.index = propertyID;
    return name;
}

float GetFloat(const PropertySheet* sheet, int propertyID)
{
    return GetShaderFloat(sheet, NameOfID(propertyID));
}

void GetVector(const PropertySheet* sheet, int propertyID, float outVector[4])
{
    const Vector4f& value = GetShaderVector(sheet, NameOfID(propertyID));
    outVector[0] = value.x;
    outVector[1] = value.y;
    outVector[2] = value.z;
    outVector[3] = value.w;
}

void GetMatrix(const PropertySheet* sheet, int propertyID, float outMatrix[16])
{
    // The caller's array must have room for 16 floats; they keep the order in which Matrix4x4f
    // stores them.
    std::memcpy(outMatrix, GetShaderMatrix(sheet, NameOfID(propertyID)).GetPtr(), 16 * sizeof(float));
}

void PrepareTextureStage(const PropertySheet* sheet, int propertyID, int dimension, TextureStageData& outData)
{
    TexEnv* texEnv = GetShaderTexEnv(sheet, NameOfID(propertyID), dimension);
    if (texEnv == nullptr)
    {
        // Clears whatever an earlier stage left in outData, but keeps the ID so that the result
        // still tells which property it belongs to.
        outData = TextureStageData();
        outData.propertyID = propertyID;
        return;
    }
    texEnv->PrepareData(NameOfID(propertyID), sheet, outData);
}

// Differs from PrepareTextureStage in also passing the stage's matrix property on to the TexEnv.
void PrepareCombinerStage(const PropertySheet* sheet, const ShaderCombinerStage& stage, TextureStageData& outData)
{
    const FastPropertyName property = NameOfID(stage.texturePropertyID);
    TexEnv* texEnv = GetShaderTexEnv(sheet, property, stage.textureDimension);
    if (texEnv == nullptr)
    {
        outData = TextureStageData();
        outData.propertyID = stage.texturePropertyID;
        return;
    }
    texEnv->PrepareData(property, sheet, outData, NameOfID(stage.matrixPropertyID));
}

TexEnv* CreateTexEnv()
{
    return new TexEnv();
}

// Pairs with CreateTexEnv, so that new and delete both happen where TexEnv is a complete type.
void DestroyTexEnv(TexEnv* texEnv)
{
    delete texEnv;
}
} // namespace

void InstallShaderLayerServices()
{
    ShaderPropertyServices& services = GetShaderPropertyServices();
    services.internPropertyName = &InternPropertyName;
    services.getFloat = &GetFloat;
    services.getVector = &GetVector;
    services.getMatrix = &GetMatrix;
    services.prepareTextureStage = &PrepareTextureStage;
    services.prepareCombinerStage = &PrepareCombinerStage;
    // Goes in without a wrapper, since it needs no property ID converted here.
    services.applyTexEnvData = &ApplyTexEnvData;
    services.createTexEnv = &CreateTexEnv;
    services.destroyTexEnv = &DestroyTexEnv;
}

void RemoveShaderLayerServices()
{
    ResetShaderPropertyServices();
}

/*
 * Turns a stage's settings into the record the device builds its combiners from, asking the
 * property sheet only for what is settled now: a constant colour built of components, and the
 * texture's dimension.
 */
#include "External/korvex/Library/TextureStage.h"

#include "External/korvex/Library/PropertySheet.h"
#include "External/korvex/Library/TexEnv.h"

ShaderCombinerStage TextureStage::MakeCombinerStage(const PropertySheet* properties) const
{
    ShaderCombinerStage stage;
    stage.texturePropertyID = texture.index;
    stage.matrixPropertyID = matrix.index;
    stage.rgbCombiner = colorCombiner;
    stage.alphaCombiner = alphaCombiner;
    // Either the property ID or the four floats are written; the other keeps its
    // ShaderCombinerStage default.
    if (constantColor.property.IsValid())
    {
        stage.constantColorPropertyID = constantColor.property.index;
    }
    else
    {
        const Vector4f value = constantColor.Evaluate(properties);
        stage.constantColor[0] = value.x;
        stage.constantColor[1] = value.y;
        stage.constantColor[2] = value.z;
        stage.constantColor[3] = value.w;
    }
    // Starting at -1 lets an unset dimension fall through to kTexDimAny below; texGen is not
    // copied into the stage.
    int dimension = -1;
    int texGen = -1;
    GetShaderTexEnvInfo(properties, texture, dimension, texGen);
    // A property the sheet does not know samples whatever is bound under its name.
    stage.textureDimension = dimension >= 0 ? dimension : static_cast<int32_t>(kTexDimAny);
    return stage;
}

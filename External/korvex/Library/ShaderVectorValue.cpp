/*
 * Evaluates a four-component shader value either from one vector property or from four separate
 * components. A valid property takes precedence in both the query and the evaluation, so the
 * components are then not read.
 */
#include "External/korvex/Library/ShaderVectorValue.h"

#include "External/korvex/Library/PropertySheet.h"

ShaderVectorValue::ShaderVectorValue(float x, float y, float z, float w)
{
    SetLiteral(x, y, z, w);
}

void ShaderVectorValue::SetLiteral(float x, float y, float z, float w)
{
    const float values[4] = {x, y, z, w};
    for (int i = 0; i < 4; ++i)
        components[i] = ShaderFloatValue(values[i]);
    // Without this reset an earlier vector property would still win over the new literals.
    property = FastPropertyName();
}

bool ShaderVectorValue::RefersToProperty() const
{
    if (property.IsValid())
        return true;
    for (const ShaderFloatValue& component : components)
        if (component.RefersToProperty())
            return true;
    return false;
}

Vector4f ShaderVectorValue::Evaluate(const PropertySheet* properties) const
{
    if (property.IsValid())
        return GetShaderVector(properties, property);
    return Vector4f(components[0].Evaluate(properties), components[1].Evaluate(properties),
                    components[2].Evaluate(properties), components[3].Evaluate(properties));
}

#pragma once

// A colour or vector of a pass's state: four components that are each a literal or a float
// property ("(1, [_Alpha], 0, 1)"), or one vector property as a whole ("[_Color]"), which wins.

#include "External/korvex/Library/FastPropertyName.h"
#include "External/korvex/Library/ShaderFloatValue.h"
#include "Runtime/Math/Vector4.h"

class PropertySheet;

struct ShaderVectorValue
{
    ShaderFloatValue components[4];
    FastPropertyName property; // -1: the components are used

    ShaderVectorValue() = default;
    ShaderVectorValue(float x, float y, float z, float w);

    void SetLiteral(float x, float y, float z, float w);
    // True when some part of the value is read from a property sheet.
    bool RefersToProperty() const;
    // GetShaderVector of the whole-vector property, else the four components evaluated.
    Vector4f Evaluate(const PropertySheet* properties) const;
};

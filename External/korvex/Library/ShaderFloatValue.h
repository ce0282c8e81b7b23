#pragma once

// A float of a pass's state: a literal, or the value of a float property looked up when the pass
// is applied (the shader text's "[_Shininess]").

#include "External/korvex/Library/FastPropertyName.h"

class PropertySheet;

struct ShaderFloatValue
{
    float value = 0.0f;        // the literal
    FastPropertyName property; // -1: the literal is used

    ShaderFloatValue() = default;
    explicit ShaderFloatValue(float literal) : value(literal) {}

    bool RefersToProperty() const { return property.IsValid(); }
    // The literal, or GetShaderFloat of the property.
    float Evaluate(const PropertySheet* properties) const;
};

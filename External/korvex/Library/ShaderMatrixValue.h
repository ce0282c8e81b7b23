#pragma once

// A matrix that a pass or a texture environment uses: a literal, or the value of a matrix
// property looked up when the pass is drawn.

#include "External/korvex/Library/FastPropertyName.h"
#include "Runtime/Math/Matrix4x4.h"

class PropertySheet;

struct ShaderMatrixValue
{
    Matrix4x4f matrix;         // the literal; identity unless set
    FastPropertyName property; // -1: the literal is used

    ShaderMatrixValue() { matrix.SetIdentity(); }

    bool RefersToProperty() const { return property.IsValid(); }
    // The literal, or GetShaderMatrix of the property.
    const Matrix4x4f& Evaluate(const PropertySheet* properties) const;
};

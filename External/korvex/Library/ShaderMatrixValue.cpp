/*
 * Returns the stored matrix or the property's by reference, so a literal must outlive its use.
 */
#include "External/korvex/Library/ShaderMatrixValue.h"

#include "External/korvex/Library/PropertySheet.h"

const Matrix4x4f& ShaderMatrixValue::Evaluate(const PropertySheet* properties) const
{
    return property.IsValid() ? GetShaderMatrix(properties, property) : matrix;
}

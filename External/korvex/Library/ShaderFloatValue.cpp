/*
 * Picks between a float's literal and its property each time the value is asked for.
 */
#include "External/korvex/Library/ShaderFloatValue.h"

#include "External/korvex/Library/PropertySheet.h"

float ShaderFloatValue::Evaluate(const PropertySheet* properties) const
{
    if (!property.IsValid())
        return value;
    return GetShaderFloat(properties, property);
}

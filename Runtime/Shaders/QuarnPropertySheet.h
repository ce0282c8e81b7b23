#pragma once

// The property values a material keeps in its file: textures with their placement, floats and
// colours, keyed by property name. They outlive shader changes (a value of a property the new
// shader does not declare stays saved) and are laid over a shader's declared defaults whenever the
// material builds its run-time PropertySheet.
//
// Stored as version 2 of "QuarnPropertySheet": three maps in the order of the names' integer IDs.
// A texture entry stores its texture reference, scale and offset; pivot and rotation are set by
// animation at run time only and read back as 0. Reading a map keeps the first entry of a name
// that occurs twice.
//
// Main thread only.

#include <map>

#include "External/korvex/Library/FastPropertyName.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

class PropertySheet;
class Texture;

struct QuarnTexEnv
{
    QUARN_DECLARE_SERIALIZE(QuarnTexEnv)

    Vector2f m_Scale{1.0f, 1.0f};
    Vector2f m_Offset{0.0f, 0.0f};
    float pivot[2] = {0.0f, 0.0f};
    float rotation = 0.0f; // degrees
    PPtr<Texture> m_Texture;

    // Index order of TexEnvPlacement: scale x, scale y, offset x, offset y, pivot x, pivot y,
    // rotation. Other indices are ignored.
    void SetPlacementComponent(int index, float value);
};

class QuarnPropertySheet
{
    QUARN_DECLARE_SERIALIZE(QuarnPropertySheet)
public:
    typedef std::map<FastPropertyName, QuarnTexEnv> TexEnvMap;
    typedef std::map<FastPropertyName, float> FloatMap;
    typedef std::map<FastPropertyName, ColorRGBAf> ColorMap;

    // The stored layout this build reads; another one leaves the sheet empty.
    static const int kCurrentVersion = 2;

    // Overwrites, in the sheet, each float, vector and texture that the sheet already holds and
    // this one saves. Saved textures are loaded on demand; one that cannot be loaded is applied as
    // no texture, so the property shows its default.
    void AssignDefinedPropertiesTo(PropertySheet& sheet) const;
    // Adds what a shader's default sheet declares and this one lacks: floats, vectors as colours,
    // and textures with the default environment's matrix scale and translation and no texture
    // (the declared default texture shows through the sheet's default-texture rule).
    void AddNewShaderProperties(const PropertySheet& shaderDefaults);
    // Adds every entry of the other sheet whose name this one lacks, with all its values.
    void AddNewProperties(const QuarnPropertySheet& other);
    void Clear();

    TexEnvMap& GetTexEnvs() { return m_TexEnvs; }
    FloatMap& GetFloats() { return m_Floats; }
    ColorMap& GetColors() { return m_Colors; }
    const TexEnvMap& GetTexEnvs() const { return m_TexEnvs; }
    const FloatMap& GetFloats() const { return m_Floats; }
    const ColorMap& GetColors() const { return m_Colors; }

    // Null when the name is not saved.
    QuarnTexEnv* FindTexEnv(FastPropertyName name);
    float* FindFloat(FastPropertyName name);
    ColorRGBAf* FindColor(FastPropertyName name);

private:
    TexEnvMap m_TexEnvs;
    FloatMap m_Floats;
    ColorMap m_Colors;
};

/*
 * Brings the Direct3D vertex pipeline into line with the device's recorded state just before a
 * draw, along one of two routes. ApplyD3D hands transforms, material, lights and texture stages to
 * the built-in pipeline; ApplyShader turns the same fields into a key, fetches the shader for it
 * and uploads constants through SetConstant. The routes share the memory of what was sent last, so
 * a change of route goes through Reset first. Both end in SetTextureStages, which returns the
 * stages above those in use to plain pass-through.
 */
#include "Runtime/GfxDevice/d3d/FixedFunctionStateD3D9.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "External/Direct3D9/D3D9Interfaces.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/d3d/FixedFunctionKeyD3D9.h"
#include "Runtime/Math/Matrix4x4.h"

using namespace FixedFunctionKeyD3D9;

namespace
{
// The texture coordinate index state keeps the generation mode in its high half and a coordinate
// set number in its low half, so these values can stand in the same table as plain set numbers.
const uint32_t kTciSphereMap = 0x40000;
const uint32_t kTciCameraSpacePosition = 0x20000;
const uint32_t kTciCameraSpaceNormal = 0x10000;
const uint32_t kTciCameraSpaceReflection = 0x30000;
// A flag added to the coordinate count in the transform flags; it makes the sampler divide by the
// last coordinate.
const uint32_t kTtffProjected = 256;
const float kDegreesToRadians = 3.14159265358979f / 180.0f;

uint32_t ColorToArgb(const float c[4])
{
    // Clamping comes before the conversion because a negative float has no defined unsigned value.
    // Adding 0.5 rounds to nearest, so 0.5 gives 127.5 + 0.5 = 128, and fmax turns a NaN into 0.
    auto byte = [](float v) { return static_cast<uint32_t>(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f + 0.5f); };
    return byte(c[3]) << 24 | byte(c[0]) << 16 | byte(c[1]) << 8 | byte(c[2]);
}
} // namespace

// Fields that cannot affect the result are left at zero, so states that differ only in leftovers
// get the same key: units past the count are skipped, and colour material and specular count only
// with lighting on.
uint64_t MakeFixedFunctionKey(const GfxDeviceD3D9::FixedFunctionKey& fields)
{
    uint64_t key = 0;
    const int units = fields.textureUnitCount < 0 ? 0 : fields.textureUnitCount > 8 ? 8 : fields.textureUnitCount;
    for (int unit = 0; unit < units; ++unit)
    {
        // For unit 1, matrix kind 3 lands in bits 2-3 and source 5 in bits 19-21. The setters mask
        // their input, so an oversized value is cut down instead of spilling into the neighbouring
        // unit.
        key = SetMatrixMode(key, unit, fields.matrixKind[unit]);
        key = SetSource(key, unit, fields.texGen[unit]);
    }
    key = SetColorMaterial(key, fields.lighting ? fields.colorMaterial : 0);
    key = SetUnitCount(key, units);
    if (fields.vertexColor)
        key |= kVertexColorBit;
    if (fields.lighting)
        key |= kLightingBit;
    if (fields.lighting && fields.separateSpecular)
        key |= kSpecularBit;
    if (fields.normalizeNormals)
        key |= kNormalizeBit;
    return key;
}

void FixedFunctionStateD3D9::Reset()
{
    m_LastKey = 0;
    // Neither route's number, so whichever apply comes next sees a change of route.
    m_LastPath = -1;
    m_DefaultsApplied = false;
    m_PreviousLightCount = 0;
    // No real unit count or colour material mode is -1, so the next comparison fails and the state
    // goes out.
    m_PreviousUnitCount = -1;
    m_PreviousColorMaterial = -1;
    for (float& component : m_LastAmbient)
        component = -1;
    m_LastShader = nullptr;
    m_ConstantsValid = false;
}

void FixedFunctionStateD3D9::Release()
{
    // The shaders go before the Reset that drops m_LastShader; a pointer kept past this could
    // match a later shader at the same address and suppress its binding.
    m_Shaders.ReleaseFixedFunctionShaders();
    Reset();
}

// Uploads one register unless the copy kept here already holds the same bytes. With always set the
// comparison is skipped, but the copy is still updated, so later compared calls stay right. The
// register must be 0-255, as it indexes the copy unchecked.
void FixedFunctionStateD3D9::SetConstant(D3D9::Device& d3d, int reg, const float value[4], bool always)
{
    if (!m_ConstantsValid)
    {
        // The array is not initialised on construction, so this fill has to precede the first
        // comparison. Spoiling x alone is enough, since memcmp needs all four components to match.
        for (auto& constant : m_Constants)
            constant[0] = -std::numeric_limits<float>::infinity();
        m_ConstantsValid = true;
    }
    if (!always && std::memcmp(m_Constants[reg], value, sizeof(float) * 4) == 0)
        return;
    std::memcpy(m_Constants[reg], value, sizeof(float) * 4);
    d3d.SetVertexShaderConstantF(static_cast<uint32_t>(reg), value, 1);
}

// Resets only the stages from unitCount to 7, and only when the count changes. Going from 3 units
// to 1 resets stages 1-7; the callers set the stages below the count themselves on each apply.
void FixedFunctionStateD3D9::SetTextureStages(D3D9::Device& d3d, int unitCount)
{
    if (unitCount != m_PreviousUnitCount)
    {
        for (int stage = unitCount; stage < 8; ++stage)
        {
            d3d.SetTextureStageState(stage, D3D9::kTssTexCoordIndex, stage);
            d3d.SetTextureStageState(stage, D3D9::kTssTextureTransformFlags, 0);
        }
        m_PreviousUnitCount = unitCount;
    }
}

// With a vertex program bound, the world matrix, material and texture matrices are skipped and the
// program's shader is left in place, while lights and render states are still kept current.
void FixedFunctionStateD3D9::ApplyD3D(GfxDeviceD3D9& device, D3D9::Device& d3d, bool vertexProgramBound,
                                      bool immediateMode)
{
    if (m_LastPath != 0)
    {
        Reset();
        m_LastPath = 0;
    }
    const GfxDeviceD3D9::FixedFunctionKey& fields = device.GetFixedFunctionKey();
    const uint64_t key = MakeFixedFunctionKey(fields);
    Matrix4x4f eye;
    device.GetWorldViewMatrix(eye);
    // The world slot receives the whole world-view matrix, so the view slot needs nothing but this
    // constant flip and is sent once after a Reset.
    if (!m_DefaultsApplied)
    {
        // Right-handed eye space to Direct3D's left-handed one.
        Matrix4x4f view;
        view.SetIdentity();
        view.Get(2, 2) = -1.0f;
        d3d.SetTransform(D3D9::kTransformView, view.GetPtr());
        m_DefaultsApplied = true;
    }
    if (!vertexProgramBound)
        d3d.SetTransform(D3D9::kTransformWorld, eye.GetPtr());

    // The same reduction as in the key: with lighting off the mode counts as 0, whatever the field
    // holds.
    const int colorMaterial = fields.lighting ? fields.colorMaterial : 0;
    if (colorMaterial != m_PreviousColorMaterial)
    {
        device.SetRenderStateCached(D3D9::kRsColorVertex, colorMaterial != 0 ? 1 : 0);
        // Material sources: 0 the material, 1 the vertex colour.
        device.SetRenderStateCached(D3D9::kRsEmissiveMaterialSource, colorMaterial == 1 ? 1 : 0);
        device.SetRenderStateCached(D3D9::kRsAmbientMaterialSource, colorMaterial == 2 ? 1 : 0);
        device.SetRenderStateCached(D3D9::kRsDiffuseMaterialSource, colorMaterial == 2 ? 1 : 0);
        device.SetRenderStateCached(D3D9::kRsSpecularMaterialSource, 0);
        m_PreviousColorMaterial = colorMaterial;
    }
    const float* material = device.GetMaterialValues();
    if (!vertexProgramBound && fields.lighting)
    {
        // The float array is laid out as diffuse, ambient, specular, emissive, four floats each,
        // with the power at index 16, which is the order GfxDeviceD3D9::SetMaterial writes.
        D3D9::Material sent;
        std::memcpy(sent.diffuse, material, sizeof(float) * 4);
        std::memcpy(sent.ambient, material + 4, sizeof(float) * 4);
        std::memcpy(sent.specular, material + 8, sizeof(float) * 4);
        std::memcpy(sent.emissive, material + 12, sizeof(float) * 4);
        sent.power = material[16];
        d3d.SetMaterial(sent);
    }

    const int lightCount = device.GetActiveLightCount();
    const GfxVertexLight* lights = device.GetLights();
    // Parameters of active lights go out on each apply, but the enable switch moves only where the
    // count changed. Going from three lights to one resends light 0 and disables lights 1 and 2.
    for (int i = 0; i < 8; ++i)
    {
        if (i < lightCount)
        {
            const GfxVertexLight& light = lights[i];
            D3D9::Light sent;
            sent.type = light.type == kLightSpot          ? D3D9::kLightTypeSpot
                        : light.type == kLightDirectional ? D3D9::kLightTypeDirectional
                                                          : D3D9::kLightTypePoint;
            std::memcpy(sent.diffuse, light.color, sizeof(float) * 4);
            std::memcpy(sent.specular, light.color, sizeof(float) * 4);
            std::memcpy(sent.position, light.position, sizeof(float) * 3);
            std::memcpy(sent.direction, light.spotDirection, sizeof(float) * 3);
            sent.range = light.range;
            sent.falloff = 1.0f;
            sent.attenuation0 = 1.0f;
            sent.attenuation2 = light.quadAtten;
            // Direct3D wants full cone angles in radians, with the inner cone here half the outer.
            // A 60 degree spot gives phi of about 1.047 and theta of about 0.524.
            sent.phi = light.spotAngle * kDegreesToRadians;
            sent.theta = sent.phi * 0.5f;
            d3d.SetLight(i, sent);
            if (i >= m_PreviousLightCount)
                d3d.LightEnable(i, true);
        }
        else if (i < m_PreviousLightCount)
        {
            d3d.LightEnable(i, false);
        }
    }
    m_PreviousLightCount = lightCount;

    const float* ambient = device.GetAmbientColor();
    if (std::memcmp(ambient, m_LastAmbient, sizeof(m_LastAmbient)) != 0)
    {
        std::memcpy(m_LastAmbient, ambient, sizeof(m_LastAmbient));
        device.SetRenderStateCached(D3D9::kRsAmbient, ColorToArgb(ambient));
    }
    device.SetRenderStateCached(D3D9::kRsLighting, fields.lighting ? 1 : 0);
    device.SetRenderStateCached(D3D9::kRsSpecularEnable, fields.lighting && fields.separateSpecular ? 1 : 0);
    device.SetRenderStateCached(D3D9::kRsNormalizeNormals, fields.normalizeNormals ? 1 : 0);

    const int units = GetUnitCount(key);
    for (int unit = 0; unit < units; ++unit)
    {
        // A program writes its own coordinates, so each stage reads the set of its own number and
        // applies no matrix.
        if (vertexProgramBound)
        {
            d3d.SetTextureStageState(unit, D3D9::kTssTexCoordIndex, unit);
            d3d.SetTextureStageState(unit, D3D9::kTssTextureTransformFlags, 0);
            continue;
        }
        const int source = GetSource(key, unit);
        // Indexed by TextureSource, so the source must be 0-6. Object and eye position share the
        // camera-space entry; the matrix adjustment further down tells them apart.
        static const uint32_t kIndices[7] = {0, 1, kTciSphereMap, kTciCameraSpacePosition, kTciCameraSpacePosition,
                                             kTciCameraSpaceReflection, kTciCameraSpaceNormal};
        uint32_t index = kIndices[source];
        if (immediateMode && source <= 1)
            index = static_cast<uint32_t>(unit);
        d3d.SetTextureStageState(unit, D3D9::kTssTexCoordIndex, index);
        const int mode = GetMatrixMode(key, unit);
        // Modes 1, 2 and 3 become coordinate counts 2, 3 and 4, and mode 0 switches the transform
        // off. A projective unit in mode 3 ends up with 4 | 256 = 260.
        uint32_t flags = mode == 0 ? 0 : static_cast<uint32_t>(mode + 1);
        if ((fields.projectiveMatrix & (1u << unit)) != 0)
            flags |= kTtffProjected;
        d3d.SetTextureStageState(unit, D3D9::kTssTextureTransformFlags, flags);
        Matrix4x4f matrix(device.GetTextureMatrix(unit));
        if (source == kSourceObjectPosition)
        {
            // Direct3D generates eye-space positions: take them back to object space.
            Matrix4x4f inverse;
            InvertMatrix4x4General(eye, inverse);
            // Negating column 2 multiplies the inverse by the z flip on its right, which gives the
            // inverse of the flipped eye matrix that Direct3D's generated positions went through.
            for (int row = 0; row < 4; ++row)
                inverse.Get(row, 2) = -inverse.Get(row, 2);
            matrix *= inverse;
        }
        d3d.SetTransform(D3D9::kTransformTexture0 + unit, matrix.GetPtr());
    }
    SetTextureStages(d3d, units);

    if (!vertexProgramBound)
        d3d.SetVertexShader(nullptr);
    m_LastShader = nullptr;
    m_LastKey = key;
}

// Builds the key, binds its shader if it is not the bound one, then fills the registers that
// shader reads. Matrices are sent unconditionally; the other float constants go through the
// comparison in SetConstant.
void FixedFunctionStateD3D9::ApplyShader(GfxDeviceD3D9& device, D3D9::Device& d3d, bool vertexProgramBound)
{
    if (vertexProgramBound)
    {
        // The program wrote its own constants and shader: nothing of ours is known to be there.
        m_LastShader = nullptr;
        m_ConstantsValid = false;
        return;
    }
    if (m_LastPath != 1)
    {
        Reset();
        m_LastPath = 1;
    }
    const GfxDeviceD3D9::FixedFunctionKey& fields = device.GetFixedFunctionKey();
    uint64_t key = MakeFixedFunctionKey(fields);
    Matrix4x4f eye;
    device.GetWorldViewMatrix(eye);
    d3d.SetTransform(D3D9::kTransformWorld, eye.GetPtr());

    // Unlit draws count no lights, so leftover lights neither set type bits nor select another
    // shader.
    const int lightCount = fields.lighting ? device.GetActiveLightCount() : 0;
    const GfxVertexLight* lights = device.GetLights();
    for (int i = 0; i < lightCount; ++i)
        key |= kSpotLightsBit << (lights[i].type == kLightSpot ? 0 : lights[i].type == kLightDirectional ? 1 : 2);

    uint32_t groups = 0;
    D3D9::VertexShader* shader = m_Shaders.GetFixedFunctionShader(key, d3d, groups);
    if (shader != m_LastShader)
    {
        d3d.SetVertexShader(shader);
        m_LastShader = shader;
    }

    // Clip-space rows for dp4 against the position, and the eye-space matrix's columns.
    Matrix4x4f clip;
    // Registers c0-c3 take rows gathered from the product, whereas c4-c7 take the eye matrix's
    // columns, which are contiguous in memory and can be passed by pointer.
    MatrixProduct4x4(device.GetDeviceProjectionMatrix(), eye, clip);
    for (int row = 0; row < 4; ++row)
    {
        const float rowValues[4] = {clip.Get(row, 0), clip.Get(row, 1), clip.Get(row, 2), clip.Get(row, 3)};
        SetConstant(d3d, row, rowValues, true);
        SetConstant(d3d, 4 + row, eye.GetPtr() + 4 * row, true);
    }
    if ((groups & kConstantsNormalMatrix) != 0)
    {
        Matrix4x4f inverse;
        InvertMatrix4x4General(eye, inverse);
        float scale = 1.0f;
        // Mode 2 is uniform scale, measured as the length of the world matrix's first column. At
        // scale 2 the inverse's rows have length 0.5, and multiplying by 2 brings them back to 1
        // without normalising in the shader.
        if (device.GetNormalizationMode() == 2)
        {
            const Matrix4x4f& world = device.GetWorldMatrix();
            scale = std::sqrt(world[0] * world[0] + world[1] * world[1] + world[2] * world[2]);
        }
        // Columns of the inverse transpose are the rows of the inverse.
        for (int column = 0; column < 3; ++column)
        {
            const float value[4] = {inverse.Get(column, 0) * scale, inverse.Get(column, 1) * scale,
                                    inverse.Get(column, 2) * scale, 0.0f};
            SetConstant(d3d, 8 + column, value, false);
        }
    }
    const float numbers[4] = {0.0f, 4.0f, 1.0f, 0.5f};
    SetConstant(d3d, 45, numbers, false);

    const float* material = device.GetMaterialValues();
    const float* ambient = device.GetAmbientColor();
    if (fields.lighting)
    {
        const int colorMaterial = fields.colorMaterial;
        // Here c44 is the light-independent term. With ambient 0.2, material ambient 0.5 and
        // emission 0.1, mode 0 gives 0.2 * 0.5 + 0.1 = 0.2; mode 1 leaves emission out because the
        // vertex colour supplies it. In mode 2 the vertex colour replaces the material's ambient,
        // so the scene ambient goes separately to c57.
        if (colorMaterial != 2)
        {
            float value[4];
            for (int i = 0; i < 4; ++i)
                value[i] = ambient[i] * material[4 + i] + (colorMaterial != 1 ? material[12 + i] : 0.0f);
            SetConstant(d3d, 44, value, false);
        }
        else
        {
            SetConstant(d3d, 57, ambient, false);
            SetConstant(d3d, 44, material + 12, false);
        }
        SetConstant(d3d, 46, material, false);
        if (fields.separateSpecular)
        {
            const float specular[4] = {material[8], material[9], material[10], material[16]};
            SetConstant(d3d, 47, specular, false);
        }

        // Lights grouped by type: spot, directional, point; four constants each from c60.
        int counts[3] = {0, 0, 0};
        int first[3] = {0, 0, 0};
        int reg = 60;
        // One pass per type makes each group contiguous. A point, a spot and a directional light,
        // in that order, land at c68, c60 and c64, and first becomes 0, 4, 8: register offsets,
        // not light numbers.
        for (int type = 0; type < 3; ++type)
        {
            first[type] = reg - 60;
            for (int i = 0; i < lightCount; ++i)
            {
                const GfxVertexLight& light = lights[i];
                const int lightType = light.type == kLightSpot ? 0 : light.type == kLightDirectional ? 1 : 2;
                // The last group that fits starts at c252; lights beyond it are left out and not
                // counted.
                if (lightType != type || reg + 3 > 255)
                    continue;
                const float position[4] = {light.position[0], light.position[1], light.position[2], 1.0f};
                const float direction[4] = {light.spotDirection[0], light.spotDirection[1], light.spotDirection[2], 0.0f};
                const float color[4] = {light.color[0], light.color[1], light.color[2], 1.0f};
                float spot[4] = {0.0f, 0.0f, light.range * light.range, light.quadAtten};
                if (type == 0)
                {
                    const float angle = light.spotAngle * kDegreesToRadians;
                    // Cosines of the half angles of the outer and inner cones. For 60 degrees they
                    // are about 0.866 and 0.966, so the falloff scale is about 10; a zero angle
                    // makes them equal, and the test avoids dividing by zero.
                    const float outer = std::cos(angle / 2.0f);
                    const float inner = std::cos(angle / 4.0f);
                    spot[0] = inner != outer ? 1.0f / (inner - outer) : 0.0f;
                    spot[1] = outer;
                }
                SetConstant(d3d, reg, position, false);
                SetConstant(d3d, reg + 1, direction, false);
                SetConstant(d3d, reg + 2, color, false);
                SetConstant(d3d, reg + 3, spot, false);
                reg += 4;
                ++counts[type];
            }
        }
        for (int type = 0; type < 3; ++type)
        {
            // The x component is the number of loop passes, so a type without lights gets zero.
            const int32_t loop[4] = {counts[type], 0, 0, 0};
            d3d.SetVertexShaderConstantI(static_cast<uint32_t>(type), loop, 1);
        }
        const float offsets[4] = {static_cast<float>(first[0]), static_cast<float>(first[1]),
                                  static_cast<float>(first[2]), 0.0f};
        SetConstant(d3d, 48, offsets, false);
    }

    const int units = GetUnitCount(key);
    for (int unit = 0; unit < units; ++unit)
    {
        if (GetMatrixMode(key, unit) != kMatrixNone)
        {
            // Four registers per unit from c12, so unit 7 ends at c43, just below the lighting
            // constants at c44.
            const float* matrix = device.GetTextureMatrix(unit);
            for (int row = 0; row < 4; ++row)
            {
                // The output fragments scale column k by coordinate k and add column 3.
                SetConstant(d3d, 12 + 4 * unit + row, matrix + 4 * row, false);
            }
        }
        // The shader has already applied the matrix, so the stage only selects its own set and,
        // where needed, keeps the projective divide.
        d3d.SetTextureStageState(unit, D3D9::kTssTexCoordIndex, unit);
        d3d.SetTextureStageState(unit, D3D9::kTssTextureTransformFlags,
                                 (fields.projectiveMatrix & (1u << unit)) != 0 ? kTtffProjected : 0);
    }
    SetTextureStages(d3d, units);
    m_LastKey = key;
}

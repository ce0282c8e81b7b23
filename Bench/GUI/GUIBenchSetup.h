#pragma once

// What the GUI benchmarks share: the GUI's shaders from the default resources' texts, and a
// character-rect font made in code.

#include <string>

#include "External/korvex/Library/PropertySheet.h"
#include "External/korvex/Library/ShaderLayerServices.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Tools/DefaultResources/DefaultResourcesWriter.h"

// The GUI's shaders through a script mapper in its manager slot; made once.
inline bool SetUpGUIBenchShaders()
{
    static bool s_Done = false;
    if (s_Done)
        return true;
    InstallShaderLayerServices();
    InitShaderGlobals();
    ScriptMapper* mapper = static_cast<ScriptMapper*>(CreateObjectOfClass(ClassID::ScriptMapper));
    if (mapper == nullptr)
        return false;
    GetGameManagerTable().managers[kScriptMapperSlot] = mapper;
    for (const DefaultShaderText& entry : GetDefaultShaderTexts())
    {
        const std::string name(entry.shaderName);
        if (name.find("GUI") == std::string::npos)
            continue;
        Material* material = Material::CreateMaterialFromText(entry.text, 0);
        if (material == nullptr)
            return false;
        mapper->AddShader(material->GetShader(), entry.shaderName);
    }
    s_Done = true;
    return true;
}

// A character-rect font of printable ASCII with advances 4..12 and a 4-pixel space.
inline Font* MakeCharacterRectBenchFont()
{
    Font* font = static_cast<Font*>(CreateObjectOfClass(ClassID::Font));
    font->ResetToDefaults();
    font->m_GridFont = false;
    font->m_LineSpacing = 16;
    for (int c = 33; c < 127; ++c)
    {
        CharacterInfo info;
        info.index = static_cast<uint32_t>(c);
        info.width = static_cast<float>(4 + c % 9);
        info.vert = Rectf(0, 0, info.width, -14);
        info.uv = Rectf(0, 0, 0.1f, 0.1f);
        font->m_CharacterRects.push_back(info);
    }
    CharacterInfo space;
    space.index = 32;
    space.width = 4;
    font->m_CharacterRects.push_back(space);
    font->AwakeAfterLoad(kAwakeCreatedAtRunTime | 1);
    return font;
}

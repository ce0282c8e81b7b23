#pragma once

// TextMesh (class 102): a component that turns a string into a mesh in the scene. It owns a
// hidden Mesh, refills it with TextMeshGenerator's quads whenever one of its properties changes,
// and hands it to the MeshRenderer of its game object. Nothing per frame.
//
// Stored form (version 3): m_GameObject, m_Text (aligned), m_OffsetZ, m_CharacterSize,
// m_LineSpacing, m_Anchor (SInt16), m_Alignment (SInt16), m_TabSize, m_FontSize, m_FontStyle,
// m_Font.
//
// Main thread only.

#include <cstdint>
#include <string>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

class Font;
class Mesh;

class TextMesh : public Component
{
    QUARN_DECLARE_OBJECT_CLASS(TextMesh, Component)
    QUARN_DECLARE_TRANSFER()
public:
    TextMesh(ObjectAllocator& allocator, ObjectCreationMode mode);
    ~TextMesh() override;

    static void InitializeClass();
    void ResetToDefaults() override;
    void AwakeAfterLoad(int mode) override;

    Mesh* GetMesh();
    Font* GetFont() const;
    void SetupMeshRenderer();
    void ApplyToMesh();
    // How many times the mesh was rebuilt (tests count regenerations).
    int GetApplyCount() const { return m_ApplyCount; }

    // Script properties: each setter rebuilds only when the value changes.
    const std::string& GetText() const { return m_Text; }
    void SetText(const std::string& text);
    void SetFont(Font* font);
    // The reference as a script names it, unchecked: a destroyed font's ID is stored, and the
    // built-in font stands in for it.
    void SetFontInstanceID(int32_t id);
    int GetFontSize() const { return m_FontSize; }
    void SetFontSize(int size);
    int GetFontStyle() const { return m_FontStyle; }
    void SetFontStyle(int style);
    int GetAlignment() const { return m_Alignment; }
    void SetAlignment(int alignment);
    int GetAnchor() const { return m_Anchor; }
    void SetAnchor(int anchor);
    float GetOffsetZ() const { return m_OffsetZ; }
    void SetOffsetZ(float offset);
    float GetCharacterSize() const { return m_CharacterSize; }
    void SetCharacterSize(float size);
    float GetLineSpacing() const { return m_LineSpacing; }
    void SetLineSpacing(float spacing);
    float GetTabSize() const { return m_TabSize; }
    void SetTabSize(float size);

private:
    std::string m_Text;
    PPtr<Font> m_Font;
    float m_OffsetZ;
    int16_t m_Anchor;
    int16_t m_Alignment;
    float m_CharacterSize;
    float m_LineSpacing;
    float m_TabSize;
    int32_t m_FontSize;
    int32_t m_FontStyle;
    Mesh* m_Mesh;
    int m_ApplyCount;
};

// Every live TextMesh rebuilds its mesh (a font loaded or its glyph texture rebuilt).
void RefreshAllTextMeshes();
bool ProvideTextMeshClass();

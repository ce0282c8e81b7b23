/*
 * Turns a text and its layout properties into a mesh and hands that mesh to the MeshRenderer on
 * the same game object. A setter that changes a value ends in ApplyToMesh, which copies the fields
 * into a temporary TextMeshGenerator, lets it fill scratch arrays and moves the result into the
 * owned Mesh. GetMesh creates that Mesh on first use, so both SetupMeshRenderer and ApplyToMesh
 * can run first. The renderer is linked by the mesh's instance ID when the object awakes, when a
 * component is added and on each rebuild.
 */
#include "Runtime/Filters/Misc/TextMesh.h"

#include <vector>

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/TextMeshGenerator.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"

QUARN_IMPLEMENT_OBJECT_CLASS(TextMesh)

namespace
{
const int kTextMeshHideFlags = 13;

// Covers a MeshRenderer that is added after the text: it receives the mesh without waiting for the
// next rebuild. The cast holds because InitializeClass registers this callback for TextMesh
// receivers.
void TextMeshOnDidAddComponent(Object* receiver, int, const MessageArgument&)
{
    static_cast<TextMesh*>(receiver)->SetupMeshRenderer();
}
} // namespace

TextMesh::TextMesh(ObjectAllocator& allocator, ObjectCreationMode mode)
    : Component(allocator, mode), m_OffsetZ(0), m_Anchor(0), m_Alignment(0), m_CharacterSize(1.0f),
      m_LineSpacing(1.0f), m_TabSize(4.0f), m_FontSize(0), m_FontStyle(0), m_Mesh(nullptr), m_ApplyCount(0)
{
}

TextMesh::~TextMesh()
{
    // The mesh belongs to this component alone. It is still null if GetMesh never ran.
    if (m_Mesh != nullptr)
        DeleteObject(m_Mesh);
}

void TextMesh::InitializeClass()
{
    GameObject::RegisterMessageCallback(ClassID::TextMesh, kDidAddComponent, &TextMeshOnDidAddComponent,
                                        ClassID::Component);
}

void TextMesh::ResetToDefaults()
{
    // Text, font, font size and font style are left alone, and no rebuild happens here; the mesh
    // follows at the next ApplyToMesh.
    m_OffsetZ = 0;
    m_Anchor = 0;
    m_CharacterSize = 1.0f;
    m_Alignment = 0;
    m_LineSpacing = 1.0f;
    m_TabSize = 4.0f;
}

template<class TransferFunction>
void TextMesh::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetFieldVersion(3);
    transfer.Transfer(m_Text, "m_Text");
    // A string can have any byte length, so the stream is aligned before the 4-byte fields. The
    // two 16-bit fields further down sit side by side and fill 4 bytes together, which keeps
    // m_TabSize aligned.
    transfer.AlignStream();
    transfer.Transfer(m_OffsetZ, "m_OffsetZ");
    transfer.Transfer(m_CharacterSize, "m_CharacterSize");
    transfer.Transfer(m_LineSpacing, "m_LineSpacing");
    transfer.Transfer(m_Anchor, "m_Anchor");
    transfer.Transfer(m_Alignment, "m_Alignment");
    transfer.Transfer(m_TabSize, "m_TabSize");
    transfer.Transfer(m_FontSize, "m_FontSize");
    transfer.Transfer(m_FontStyle, "m_FontStyle");
    transfer.Transfer(m_Font, "m_Font");
}

QUARN_IMPLEMENT_TRANSFER(TextMesh)

void TextMesh::AwakeAfterLoad(int mode)
{
    Super::AwakeAfterLoad(mode);
    GameObject* gameObject = GetGameObjectPtr();
    // Without an active game object nothing is built on load; the mesh is then made by a later
    // awake, a setter or RefreshAllTextMeshes.
    if (gameObject != nullptr && gameObject->IsActive())
    {
        SetupMeshRenderer();
        ApplyToMesh();
    }
}

Mesh* TextMesh::GetMesh()
{
    if (m_Mesh == nullptr)
    {
        m_Mesh = static_cast<Mesh*>(CreateObjectOfClass(ClassID::Mesh));
        // m_Mesh stays null after a failed creation, so the next call tries again.
        if (m_Mesh == nullptr)
            return nullptr;
        // A mesh made in code has no stored data to load, so the defaults and the awake step are
        // run by hand before its first use.
        m_Mesh->ResetToDefaults();
        m_Mesh->AwakeAfterLoad(kAwakeCreatedAtRunTime);
        m_Mesh->SetHideFlags(kTextMeshHideFlags);
    }
    return m_Mesh;
}

Font* TextMesh::GetFont() const
{
    // The reference is resolved on each call, so a font that cannot be found gives way to the
    // built-in one.
    Font* font = m_Font;
    return font != nullptr ? font : GetBuiltinFont();
}

void TextMesh::SetupMeshRenderer()
{
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr || !gameObject->IsActive())
        return;
    MeshRenderer* renderer = DynamicObjectCast<MeshRenderer>(gameObject->FindComponentOfClass(ClassID::MeshRenderer));
    Mesh* mesh = GetMesh();
    if (renderer != nullptr && mesh != nullptr)
        renderer->SetSharedMesh(mesh->GetInstanceID());
}

void TextMesh::ApplyToMesh()
{
    Mesh* mesh = GetMesh();
    if (mesh == nullptr)
        return;
    ++m_ApplyCount;
    TextMeshGenerator generator;
    Font* font = GetFont();
    generator.SetFont(font);
    generator.SetText(m_Text);
    generator.offsetZ = m_OffsetZ;
    generator.alignment = m_Alignment;
    generator.anchor = m_Anchor;
    // Fonts that are not grid fonts measure in pixels, and ten pixels make one unit at character
    // size 1: an advance of 13 becomes 1.3. Grid fonts measure in cells and are not scaled down.
    generator.characterSize = font != nullptr && !font->IsGridFont() ? m_CharacterSize * 0.1f : m_CharacterSize;
    generator.lineSpacing = m_LineSpacing;
    generator.fontSize = m_FontSize;
    generator.fontStyle = m_FontStyle;
    // Uses the character size already scaled above, so it must follow that line. A tab unit of 8
    // with m_TabSize 4 and scale 0.1 gives stops 3.2 apart.
    generator.tabWidth = font != nullptr ? font->GetTabUnitWidth() * m_TabSize * generator.characterSize : 0.0f;

    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject != nullptr)
    {
        MeshRenderer* renderer = DynamicObjectCast<MeshRenderer>(gameObject->FindComponentOfClass(ClassID::MeshRenderer));
        if (renderer != nullptr)
            renderer->SetSharedMesh(mesh->GetInstanceID());
    }
    // The old triangles go first, so none can refer to vertices that a shorter text no longer has.
    mesh->Clear();
    // Counts the decoded UTF-16 units, not the bytes of m_Text. The arrays are sized for the
    // largest output: "a b" reserves 12 vertices and 18 indices, and uses all 12 vertices but only
    // 12 indices, since a space has no triangles.
    const size_t length = generator.GetText().size();
    std::vector<TextVertex> vertices(4 * length);
    std::vector<uint16_t> indices(6 * length);
    int vertexCount = 0, indexCount = 0;
    AABB box;
    generator.Generate(vertices.data(), indices.data(), vertexCount, indexCount, box);
    std::vector<Vector3f>& positions = mesh->GetVerticesForWriting();
    std::vector<Vector2f>& uvs = mesh->GetUVForWriting();
    positions.resize(vertexCount);
    uvs.resize(vertexCount);
    // The generator interleaves position and texture coordinate, while the mesh keeps them in
    // separate arrays.
    for (int i = 0; i < vertexCount; ++i)
    {
        positions[i] = Vector3f(vertices[i].x, vertices[i].y, vertices[i].z);
        uvs[i] = Vector2f(vertices[i].u, vertices[i].v);
    }
    mesh->SetBounds(box);
    mesh->SetSubMeshCount(1);
    mesh->SetTriangles16(indices.data(), static_cast<unsigned>(indexCount), 0, false);
    // Positions and texture coordinates were written through direct references, so the mesh has to
    // be told that they changed.
    mesh->SetChannelsDirty(true, true);
}

void TextMesh::SetText(const std::string& text)
{
    if (text == m_Text)
        return;
    m_Text = text;
    ApplyToMesh();
}

void TextMesh::SetFont(Font* font)
{
    SetFontInstanceID(font != nullptr ? font->GetInstanceID() : 0);
}

void TextMesh::SetFontInstanceID(int32_t id)
{
    // Comparing IDs avoids resolving either font. A font that loads later under the same ID is
    // picked up by RefreshAllTextMeshes instead.
    if (id == m_Font.GetInstanceID())
        return;
    m_Font.SetInstanceID(id);
    ApplyToMesh();
}

// The value is cast to the stored type before the comparison, so the check sees what would really
// be kept. A NaN never equals itself, so setting one rebuilds each time.
#define QUARN_TEXTMESH_SETTER(Name, member, Type, Stored)  \
    void TextMesh::Set##Name(Type value)                   \
    {                                                      \
        if (static_cast<Stored>(value) == member)          \
            return;                                        \
        member = static_cast<Stored>(value);               \
        ApplyToMesh();                                     \
    }
QUARN_TEXTMESH_SETTER(FontSize, m_FontSize, int, int32_t)
QUARN_TEXTMESH_SETTER(FontStyle, m_FontStyle, int, int32_t)
QUARN_TEXTMESH_SETTER(Alignment, m_Alignment, int, int16_t)
QUARN_TEXTMESH_SETTER(Anchor, m_Anchor, int, int16_t)
QUARN_TEXTMESH_SETTER(OffsetZ, m_OffsetZ, float, float)
QUARN_TEXTMESH_SETTER(CharacterSize, m_CharacterSize, float, float)
QUARN_TEXTMESH_SETTER(LineSpacing, m_LineSpacing, float, float)
QUARN_TEXTMESH_SETTER(TabSize, m_TabSize, float, float)
#undef QUARN_TEXTMESH_SETTER

void RefreshAllTextMeshes()
{
    // The list is gathered before the loop because ApplyToMesh may create new Mesh objects. It
    // rebuilds without comparing values: the glyphs may have changed although no field did.
    std::vector<Object*> objects;
    Object::CollectObjectsOfClass(ClassID::TextMesh, &objects);
    for (Object* object : objects)
        static_cast<TextMesh*>(object)->ApplyToMesh();
}

bool ProvideTextMeshClass()
{
    return ProvideEngineClassImplementation(ClassID::TextMesh, &TextMesh::RegisterClass, &TextMesh::InitializeClass,
                                            nullptr);
}

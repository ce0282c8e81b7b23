/*
 * Lays out short strings with TextMeshGenerator and checks the exact corners, indices and boxes
 * that come back, then checks the same layout as it reaches a mesh through TextMesh. The fixture
 * supplies two kinds of font, one with unit grid cells and one with a pixel rectangle per
 * character, and a helper that runs a generator into buffers sized from its text. The tests change
 * one generator or text mesh step by step, so settings made early in a test still hold further
 * down.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Tests/Filters/Misc/FontTestSupport.h"

using namespace fonttest;

namespace
{
class TextLayoutTest : public FontTest
{
protected:
    // A grid font: cells one unit wide, lines lineSpacing apart.
    Font* GridFont(float lineSpacing = 1.0f)
    {
        Font* font = MakeGridFont(16, 16, 0);
        font->m_LineSpacing = lineSpacing;
        return font;
    }

    // A character-rect font whose glyphs are 8 × 16 pixels with advance 10, and a 4-pixel space.
    Font* RectFont()
    {
        Font* font = Create<Font>();
        font->m_GridFont = false;
        font->m_LineSpacing = 20;
        // The first rectangle pushed is the one for character 33, so a character c sits at
        // position c - 33 in the list.
        for (int c = 33; c < 127; ++c)
        {
            CharacterInfo info;
            info.index = static_cast<uint32_t>(c);
            // The negative height makes the glyph hang down from its top edge, as y falls from
            // line to line.
            info.vert = Rectf(0, 0, 8, -16);
            info.uv = Rectf(0, 0, 0.1f, 0.1f);
            info.width = 10;
            font->m_CharacterRects.push_back(info);
        }
        // The space has an advance but no rectangle of its own.
        CharacterInfo space;
        space.index = 32;
        space.width = 4;
        font->m_CharacterRects.push_back(space);
        font->AwakeAfterLoad(kAwakeCreatedAtRunTime | 1);
        return font;
    }

    struct Layout
    {
        std::vector<TextVertex> vertices;
        std::vector<uint16_t> indices;
        AABB box;
    };
    // Sizes the buffers for the worst case, four vertices and six indices per byte of text; a
    // UTF-8 character takes at least one byte, so this is enough. Both are then cut to the counts
    // Generate reports.
    static Layout Run(TextMeshGenerator& generator)
    {
        Layout out;
        const size_t length = generator.GetText().size();
        out.vertices.resize(4 * length);
        out.indices.resize(6 * length);
        int vertexCount = 0, indexCount = 0;
        generator.Generate(out.vertices.data(), out.indices.data(), vertexCount, indexCount, out.box);
        out.vertices.resize(vertexCount);
        out.indices.resize(indexCount);
        return out;
    }
};
} // namespace

TEST_F(TextLayoutTest, GlyphQuadsIndicesAndLayoutCharacters)
{
    TextMeshGenerator generator;
    generator.SetFont(GridFont());
    generator.SetText("AB");
    Layout ab = Run(generator);
    ASSERT_EQ(ab.vertices.size(), 8u);
    // Corners run top left, top right, bottom right, bottom left, and B starts at x = 1, where A's
    // cell ends.
    const float expected[8][2] = {{0, 0}, {1, 0}, {1, -1}, {0, -1}, {1, 0}, {2, 0}, {2, -1}, {1, -1}};
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(ab.vertices[i].x, expected[i][0]) << i;
        EXPECT_EQ(ab.vertices[i].y, expected[i][1]) << i;
    }
    // Each quad is two triangles that both end on its first corner; the second glyph repeats the
    // pattern with 4 added.
    EXPECT_EQ(ab.indices, (std::vector<uint16_t>{1, 2, 0, 2, 3, 0, 5, 6, 4, 6, 7, 4}));

    generator.SetText("A B");
    Layout spaced = Run(generator);
    // Three characters give 12 vertices, but only the two letters give indices: the space keeps
    // its four vertices, all at x = 1, and draws nothing. Vertex 4 * i therefore belongs to
    // character i.
    EXPECT_EQ(spaced.vertices.size(), 12u);
    EXPECT_EQ(spaced.indices.size(), 12u);
    for (int i = 4; i < 8; ++i)
        EXPECT_EQ(spaced.vertices[i].x, 1.0f);

    // A trailing newline adds no line to the block but its vertices lie one line lower.
    generator.lineSpacing = 1;
    generator.SetText("A\n");
    Layout trailing = Run(generator);
    ASSERT_EQ(trailing.vertices.size(), 8u);
    EXPECT_EQ(trailing.vertices[4].y, -1.0f);
    EXPECT_FLOAT_EQ(trailing.box.m_Extent.y * 2, 1.0f);

    // An empty text: nothing, and a point box at the anchor.
    generator.SetText("");
    generator.offsetZ = 3;
    Layout empty = Run(generator);
    EXPECT_TRUE(empty.vertices.empty());
    EXPECT_EQ(empty.box.m_Center, Vector3f(0, 0, 3));
    EXPECT_EQ(empty.box.m_Extent, Vector3f(0, 0, 0));

    // Illegal UTF-8 gives no text.
    generator.SetText("A\xC3\x28");
    EXPECT_TRUE(generator.GetText().empty());
}

TEST_F(TextLayoutTest, AnchorsAlignmentAndTabs)
{
    TextMeshGenerator generator;
    generator.SetFont(GridFont(2.0f));
    generator.lineSpacing = 1;
    generator.SetText("AAAAAAAAAA\nAAAAAA");
    struct Case
    {
        int anchor;
        int alignment;
        float x0;
        float y0;
        float secondLineX;
    };
    // The block is 10 wide and 2 lines of 2 high. Anchor 4 centres it, so it starts at (-5, 2);
    // anchor 8 puts its lower right corner at the origin, so it starts at (-10, 4). The 6-wide
    // second line has 4 units to spare: centring moves it by 2 to -3, right alignment by 4 to -6.
    // Anchors 9 and -1, outside the range, lay out like 0.
    const Case cases[] = {{4, 0, -5, 2, -5}, {4, 1, -5, 2, -3}, {8, 2, -10, 4, -6}, {0, 0, 0, 0, 0},
                          {9, 0, 0, 0, 0},   {-1, 0, 0, 0, 0}};
    for (const Case& c : cases)
    {
        generator.anchor = static_cast<int16_t>(c.anchor);
        generator.alignment = static_cast<int16_t>(c.alignment);
        Layout layout = Run(generator);
        EXPECT_EQ(layout.vertices[0].x, c.x0) << c.anchor;
        EXPECT_EQ(layout.vertices[0].y, c.y0) << c.anchor;
        // The newline takes four vertices too, so the second line starts at character 11.
        EXPECT_EQ(layout.vertices[11 * 4].x, c.secondLineX) << c.anchor << " " << c.alignment;
        EXPECT_FLOAT_EQ(layout.box.m_Extent.x * 2, 10);
        EXPECT_FLOAT_EQ(layout.box.m_Extent.y * 2, 4);
    }

    generator.anchor = 0;
    generator.alignment = 0;
    generator.SetText("a\tb");
    struct Tab
    {
        float width;
        float bX;
        float lineWidth;
    };
    // The tab moves the pen from 1 to the next multiple of the width: 4 for width 4, 1.5 for width
    // 0.75. A width of 0 leaves b right after a.
    for (const Tab& t : {Tab{4, 4, 5}, Tab{0, 1, 2}, Tab{0.75f, 1.5f, 2.5f}})
    {
        generator.tabWidth = t.width;
        Layout layout = Run(generator);
        EXPECT_EQ(layout.vertices[8].x, t.bX) << t.width;
        EXPECT_EQ(generator.GetLineWidth(0).first, t.lineWidth) << t.width;
    }
}

TEST_F(TextLayoutTest, KerningSnappingNaNRectsAndTheLengthLimit)
{
    Font* font = RectFont();
    font->m_KerningValues = {{{'A', 'V'}, -3.0f}};
    TextMeshGenerator generator;
    generator.SetFont(font);
    generator.characterSize = 0.5f;
    generator.SetText("AVA");
    Layout kerned = Run(generator);
    // The advance is 10 * 0.5 = 5 and the kerning -3 * 0.5 = -1.5, so V lands at 3.5. The last A
    // keeps that shift, but the pair V, A adds none.
    EXPECT_FLOAT_EQ(kerned.vertices[4].x, 5 - 1.5f);
    EXPECT_FLOAT_EQ(kerned.vertices[8].x, 10 - 1.5f);

    generator.characterSize = 0.33f;
    generator.pixelCorrect = true;
    generator.anchor = kMiddleCenter;
    Layout snapped = Run(generator);
    for (const TextVertex& v : snapped.vertices)
    {
        EXPECT_EQ(v.x, std::floor(v.x));
        EXPECT_EQ(v.y, std::floor(v.y));
    }
    // A grid font is never snapped.
    TextMeshGenerator gridGenerator;
    gridGenerator.SetFont(MakeGridFont(16, 16, 0));
    gridGenerator.characterSize = 0.33f;
    gridGenerator.pixelCorrect = true;
    gridGenerator.SetText("AB");
    Layout unsnapped = Run(gridGenerator);
    ASSERT_EQ(unsnapped.vertices.size(), 8u);
    EXPECT_FLOAT_EQ(unsnapped.vertices[1].x, 0.33f);
    EXPECT_FLOAT_EQ(unsnapped.vertices[5].x, 0.66f);
    EXPECT_FLOAT_EQ(unsnapped.vertices[2].y, -0.33f);

    // A stored NaN rectangle draws nothing; the others still draw.
    font->m_CharacterRects[0].vert.width = NAN; // '!'
    // The rectangle was edited in place, so the lookup is rebuilt before the next layout.
    font->RebuildCharacterLookup();
    generator.pixelCorrect = false;
    generator.SetText("A!B");
    Layout nan = Run(generator);
    // The '!' still takes four vertices, with finite positions, but no indices.
    EXPECT_EQ(nan.vertices.size(), 12u);
    EXPECT_EQ(nan.indices.size(), 12u);
    for (const TextVertex& v : nan.vertices)
        EXPECT_FALSE(std::isnan(v.x));

    // Past 16,384 characters the indices would wrap: layout stops there, warning once.
    generator.SetText(std::string(20000, 'A'));
    Layout longText = Run(generator);
    EXPECT_EQ(longText.vertices.size(), 4u * TextMeshGenerator::kMaxCharacters);
    // 16384 quads use 65536 vertices, all that a 16-bit index can reach. The last index is the
    // first corner of the last quad, 65532.
    EXPECT_EQ(longText.indices.back(), 4 * TextMeshGenerator::kMaxCharacters - 4);
    // A second run over the same text must not add another warning.
    Run(generator);
    EXPECT_EQ(m_Log.CountOf("Text is longer than 16384 characters; only the first 16384 are laid out."), 1);
}

TEST_F(TextLayoutTest, TextMeshRebuildsOncePerChangeInFontUnits)
{
    GameObject* object = Create<GameObject>();
    TextMesh* text = Create<TextMesh>();
    object->AddComponentInternal(text);
    Font* rect = RectFont();
    text->SetFont(rect);
    // Counting starts here, so rebuilds during the set-up do not matter.
    const int start = text->GetApplyCount();
    text->SetText("Hi");
    text->SetText("Hi");
    EXPECT_EQ(text->GetApplyCount(), start + 1);
    // 65538 is 65536 + 2, and its low 16 bits are kept as 2. Setting 2 afterwards is then no
    // change and causes no rebuild.
    text->SetAlignment(65538);
    EXPECT_EQ(text->GetAlignment(), 2);
    text->SetAlignment(2);
    EXPECT_EQ(text->GetApplyCount(), start + 2);

    // A 16-pixel glyph at character size 1 is 1.6 units tall; a grid cell is 1 unit.
    text->SetText("H");
    // The same mesh pointer is read after each later change, so the text must refill this mesh and
    // not replace it.
    Mesh* mesh = text->GetMesh();
    ASSERT_EQ(mesh->GetVertexCount(), 4);
    EXPECT_NEAR(mesh->GetVertices()[0].y - mesh->GetVertices()[2].y, 1.6f, 1e-6f);
    text->SetFont(GridFont());
    EXPECT_NEAR(mesh->GetVertices()[0].y - mesh->GetVertices()[2].y, 1.0f, 1e-6f);

    // Tab stops: a 4-pixel space and tab size 4 put them 1.6 units apart.
    text->SetFont(rect);
    text->SetText("\tH");
    // Vertex 4 is the first corner of H, after the tab's four: 4 spaces * 4 pixels * 0.1 = 1.6.
    EXPECT_NEAR(mesh->GetVertices()[4].x, 1.6f, 1e-6f);

    // An empty text leaves one empty submesh and a zero-size box at the anchor.
    text->SetOffsetZ(2);
    text->SetText("");
    EXPECT_EQ(mesh->GetVertexCount(), 0);
    EXPECT_EQ(mesh->GetSubMeshCount(), 1);
    EXPECT_EQ(mesh->GetBounds().m_Center, Vector3f(0, 0, 2));
    EXPECT_EQ(mesh->GetBounds().m_Extent, Vector3f(0, 0, 0));

    // A renderer added later receives the text mesh.
    object->Activate();
    MeshRenderer* renderer = Create<MeshRenderer>();
    object->AddComponentInternal(renderer); // "OnDidAddComponent" reaches the text mesh
    EXPECT_EQ(renderer->GetSharedMesh().GetInstanceID(), mesh->GetInstanceID());
}

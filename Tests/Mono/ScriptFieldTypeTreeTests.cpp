// Script behaviours' type trees: the envelope, one node per selected field with its type name,
// meta flags and alignment, and the selection and nesting rules every visitor shares.

#include <string>
#include <vector>

#include "Tests/Mono/ScriptFieldTestSupport.h"
#include "Tests/TestSupport/LogCapture.h"

using namespace fieldtest;
using namespace managertransfertest;

namespace
{
// Builds the type trees of script behaviours and compares names, types, flags, sizes and versions
// with fixed expectations, which also pins down which fields are walked and how deep nesting goes.
// TreeOf makes a behaviour for a class and takes its tree, or gives an empty tree if there is no
// behaviour. The envelope comes first in a tree, so FieldLines cuts it off by line count and
// FieldNames by looking for its last child, while single nodes are found by dotted paths. Building
// also changes the instance, which the last test checks.
class ScriptFieldTypeTree : public ScriptFieldTest
{
protected:
    TypeTree TreeOf(const char* className)
    {
        MonoBehaviour* behaviour = NewBehaviour(className);
        return behaviour != nullptr ? TypeTreeOf(*behaviour) : TypeTree();
    }
};

// One line for the root, three for m_GameObject with its two children, one for m_Enabled, three
// for m_Script and one for m_Name: 1 + 3 + 1 + 3 + 1 = 9. The outline prints no children for a
// string, so m_Name counts once.
const size_t kEnvelopeLineCount = 9;

// The outline lines below the envelope.
std::vector<std::string> FieldLines(const TypeTree& tree)
{
    std::vector<std::string> lines = Outline(tree);
    EXPECT_GE(lines.size(), kEnvelopeLineCount);
    // The minimum keeps the start iterator within the vector when the outline is shorter than the
    // envelope; the result is then empty, and the expectation above has already recorded the
    // failure.
    return std::vector<std::string>(lines.begin() + std::min(lines.size(), kEnvelopeLineCount), lines.end());
}

// The names of the root's children after "m_Name": the script's fields.
std::vector<std::string> FieldNames(const TypeTree& tree)
{
    std::vector<std::string> names;
    bool inFields = false;
    for (const TypeTree& child : tree.m_Children)
    {
        if (inFields)
            names.push_back(child.m_Name);
        // Set after the push, so m_Name itself is not collected and the first name is the child
        // that follows it. Above the push, this line would add m_Name to the list.
        inFields = inFields || child.m_Name == "m_Name";
    }
    return names;
}

TEST_F(ScriptFieldTypeTree, ABehaviourWithoutScriptHasTheEnvelopeAlone)
{
    MonoBehaviour* behaviour = NewEmptyBehaviour();
    ASSERT_NE(nullptr, behaviour);
    // m_Enabled carries the 4000 alignment bit because the stream is aligned after its single
    // byte. The two children of m_Script have 23, the parent's 22 with bit 1 added.
    const std::vector<std::string> expected = {
        "Base MonoBehaviour 0",
        "  m_GameObject PPtr<GameObject> 10061",
        "    m_FileID SInt32 10061",
        "    m_PathID SInt32 10061",
        "  m_Enabled UInt8 4101",
        "  m_Script PPtr<MonoScript> 22",
        "    m_FileID SInt32 23",
        "    m_PathID SInt32 23",
        "  m_Name string 1",
    };
    EXPECT_EQ(expected, Outline(TypeTreeOf(*behaviour)));
}

TEST_F(ScriptFieldTypeTree, EveryKindOfFieldHasItsNode)
{
    const TypeTree tree = TreeOf("AllKinds");
    // Flags in hex without the derived any-child-aligns bit; 4000 marks alignment after the node.
    // Children inherit their parent's flags, as every node of the builder does.
    const std::vector<std::string> expected = {
        "  flag UInt8 4900",
        "  small UInt8 4900",
        "  count int 800",
        "  ratio float 800",
        "  precise double 800",
        "  text string 800",
        "  v2 Vector2f 800", "    x float 800", "    y float 800",
        "  v3 Vector3f 2800", "    x float 2800", "    y float 2800", "    z float 2800",
        "  v4 Vector4f 2800", "    x float 2800", "    y float 2800", "    z float 2800", "    w float 2800",
        "  rect Rectf 800", "    x float 800", "    y float 800", "    width float 800", "    height float 800",
        "  rotation Quaternionf 2800", "    x float 2800", "    y float 2800", "    z float 2800", "    w float 2800",
        "  matrix Matrix4x4f 800",
        "    e00 float 800", "    e01 float 800", "    e02 float 800", "    e03 float 800",
        "    e10 float 800", "    e11 float 800", "    e12 float 800", "    e13 float 800",
        "    e20 float 800", "    e21 float 800", "    e22 float 800", "    e23 float 800",
        "    e30 float 800", "    e31 float 800", "    e32 float 800", "    e33 float 800",
        "  tint ColorRGBA 2800", "    r float 2801", "    g float 2801", "    b float 2801", "    a float 2801",
        "  mask BitField 800", "    m_Bits UInt32 801",
        "  smallEnum UInt8 4800",
        "  wideEnum int 800",
        "  target PPtr<$Transform> 800", "    m_FileID SInt32 801", "    m_PathID SInt32 801",
        "  item Item 800", "    id int 800", "    label string 800",
        "  ints vector 800", "    Array Array 800", "      size SInt32 800", "      data int 800",
        "  floats vector 800", "    Array Array 800", "      size SInt32 800", "      data float 800",
        "  bytes vector 800", "    Array Array 4800", "      size SInt32 800", "      data UInt8 800",
        "  flags vector 900", "    Array Array 4900", "      size SInt32 900", "      data UInt8 900",
        "  texts vector 800", "    Array Array 800", "      size SInt32 800", "      data string 800",
        "  points vector 800", "    Array Array 800", "      size SInt32 800",
        "      data Vector3f 2800", "        x float 2800", "        y float 2800", "        z float 2800",
        "  matrices vector 800", "    Array Array 800", "      size SInt32 800", "      data Matrix4x4f 800",
        "        e00 float 800", "        e01 float 800", "        e02 float 800", "        e03 float 800",
        "        e10 float 800", "        e11 float 800", "        e12 float 800", "        e13 float 800",
        "        e20 float 800", "        e21 float 800", "        e22 float 800", "        e23 float 800",
        "        e30 float 800", "        e31 float 800", "        e32 float 800", "        e33 float 800",
        "  masks vector 800", "    Array Array 800", "      size SInt32 800", "      data BitField 800",
        "        m_Bits UInt32 801",
        "  smallEnums vector 800", "    Array Array 4800", "      size SInt32 800", "      data UInt8 800",
        "  wideEnums vector 800", "    Array Array 800", "      size SInt32 800", "      data int 800",
        "  targets vector 800", "    Array Array 800", "      size SInt32 800", "      data PPtr<$Transform> 800",
        "        m_FileID SInt32 801", "        m_PathID SInt32 801",
        "  items Item 800", "    Array Array 800", "      size SInt32 800", "      data Generic Mono 800",
        "        id int 800", "        label string 800",
        "  numbers vector 800", "    Array Array 800", "      size SInt32 800", "      data int 800",
        "  names vector 800", "    Array Array 800", "      size SInt32 800", "      data string 800",
        "  itemList Item 800", "    Array Array 800", "      size SInt32 800", "      data Generic Mono 800",
        "        id int 800", "        label string 800",
    };
    // For one-byte elements the alignment bit sits on the Array node and not on data: bytes has
    // 4800 on Array and 800 on data, so the elements are packed and padding comes once, after the
    // last. A single smallEnum carries the bit itself. Arrays and lists of a serialized class are
    // named differently from the others: the outer node takes the element class, Item, and data is
    // Generic Mono.
    EXPECT_EQ(expected, FieldLines(tree));

    // Sizes and versions the outline leaves out.
    struct Expected
    {
        const char* path;
        // This is -1 where the size depends on the content: strings, arrays and whatever holds
        // one, such as item with its label. Fixed types give the sum of their parts, for example
        // 16 for the four floats of rect and 64 for the sixteen of matrix.
        int32_t byteSize;
        int32_t version;
        int32_t isArray;
    };
    const Expected nodes[] = {
        {"flag", 1, 1, 0},          {"precise", 8, 1, 0},         {"text", -1, 1, 0},
        {"text.Array", -1, 1, 1},   {"text.Array.data", 1, 1, 0}, {"rect", 16, 2, 0},
        {"matrix", 64, 1, 0},       {"mask", 4, 2, 0},            {"target", 8, 1, 0},
        {"item", -1, 1, 0},         {"ints", -1, 1, 0},           {"ints.Array", -1, 1, 1},
        {"ints.Array.data", 4, 1, 0}, {"masks.Array.data", 4, 2, 0}, {"items.Array.data", -1, 1, 0},
    };
    for (const Expected& node : nodes)
    {
        const TypeTree* found = FindTypeTreeNode(tree, node.path);
        ASSERT_NE(nullptr, found) << node.path;
        EXPECT_EQ(node.byteSize, found->m_ByteSize) << node.path;
        EXPECT_EQ(node.version, found->m_Version) << node.path;
        EXPECT_EQ(node.isArray, found->m_IsArray) << node.path;
    }
    // The string's "Array" carries meta flag 1 like every serialized string's.
    EXPECT_EQ(0x801u, FindTypeTreeNode(tree, "text.Array")->m_MetaFlags & 0xFFFu);
}

TEST_F(ScriptFieldTypeTree, FieldsAreSelectedByAccessAttributesAndDeclaringClass)
{
    // Must exist before the trees are built, since the enum reports checked at the end are logged
    // during the loop.
    LogCapture log;
    struct Case
    {
        const char* className;
        std::vector<std::string> fields;
    };
    const Case cases[] = {
        // Public fields, and private or family ones with SerializeField; HideInInspector takes no
        // part; NonSerialized, readonly, static and const fields never.
        {"AccessRules", {"publicField", "serializedPrivate", "serializedFamily", "hidden"}},
        // SerializePrivateVariables on the base reaches the base's own private fields only;
        // base fields come first.
        {"PrivateDerived", {"basePrivate", "basePublic", "derivedPublic"}},
        {"PrivateOnDerived", {"plainPublic", "ownPrivate", "ownFamily"}},
        {"Derived", {"baseFirst", "baseSecond", "derivedFirst"}},
        // Types without a serialized form are left out silently, except enums of another size.
        {"Unsupported", {"kept", "nested"}},
    };
    for (const Case& test : cases)
        EXPECT_EQ(test.fields, FieldNames(TreeOf(test.className))) << test.className;

    // The unsupported enum field and enum array are reported by their field names.
    EXPECT_EQ(1, log.CountOf("Unsupported enum type: shortEnum")) << log.Dump();
    EXPECT_EQ(1, log.CountOf("Unsupported enum type: shortEnums")) << log.Dump();
}

TEST_F(ScriptFieldTypeTree, AFieldOfItsOwnClassIsLeftOut)
{
    const TypeTree tree = TreeOf("Unsupported");
    const TypeTree* nested = FindTypeTreeNode(tree, "nested");
    ASSERT_NE(nullptr, nested);
    EXPECT_EQ("SelfNested", nested->m_TypeName);
    std::vector<std::string> children;
    for (const TypeTree& child : nested->m_Children)
        children.push_back(child.m_Name);
    // With both names present, only the field of the own class is skipped and the level goes on
    // behind it, unlike at the depth limit, where the level ends.
    EXPECT_EQ((std::vector<std::string>{"before", "after"}), children);
}

TEST_F(ScriptFieldTypeTree, NestingEndsALevelAtDepthEight)
{
    const TypeTree tree = TreeOf("Deep");
    // root (depth 1) to the object of depth 8: each level holds before, the next level, after;
    // the level of depth 8 ends at its first field that would nest, so it keeps only "before".
    std::string path = "root";
    for (int depth = 1; depth <= 8; ++depth)
    {
        const TypeTree* level = FindTypeTreeNode(tree, path.c_str());
        ASSERT_NE(nullptr, level) << path;
        std::vector<std::string> children;
        for (const TypeTree& child : level->m_Children)
            children.push_back(child.m_Name);
        // The name of the nested field alternates: depth 1 is root and holds pong, depth 2 is
        // root.pong and holds ping, and so on to depth 8, whose path is root followed by seven
        // names.
        const char* next = depth % 2 == 1 ? "pong" : "ping";
        if (depth < 8)
            EXPECT_EQ((std::vector<std::string>{"before", next, "after"}), children) << path;
        else
            EXPECT_EQ((std::vector<std::string>{"before"}), children) << path;
        path += std::string(".") + next;
    }
    // The enclosing levels go on after the level that ended.
    EXPECT_EQ((std::vector<std::string>{"root", "last"}), FieldNames(tree));

    // Through arrays of nested objects the element level counts one deeper each time.
    const TypeTree arrays = TreeOf("Tree");
    std::string arrayPath = "root";
    // Root is depth 1 and each pass adds one level, so seven passes lead to the element of depth
    // 8. The vector and Array nodes in between do not count as levels.
    for (int depth = 1; depth < 8; ++depth)
        arrayPath += ".children.Array.data";
    const TypeTree* deepest = FindTypeTreeNode(arrays, arrayPath.c_str());
    ASSERT_NE(nullptr, deepest);
    // Exactly one child must be there before front() is used; the children array is missing at
    // this depth because the level ended at it.
    ASSERT_EQ(1u, deepest->m_Children.size());
    EXPECT_EQ("before", deepest->m_Children.front().m_Name);
}

TEST_F(ScriptFieldTypeTree, ReferencesNameTheFieldsClassAfterADollar)
{
    const TypeTree tree = TreeOf("References");
    struct Expected
    {
        const char* path;
        const char* typeName;
    };
    // Nothing fills the references here, so the names come from the declared class of the field
    // and not from an object it points to. An array of references keeps vector as its outer name,
    // unlike an array of a serialized class.
    const Expected nodes[] = {
        {"target", "PPtr<$Transform>"},
        {"owner", "PPtr<$GameObject>"},
        {"peer", "PPtr<$AllKinds>"},
        {"asset", "PPtr<$FieldAsset>"},
        {"targets.Array.data", "PPtr<$Transform>"},
        {"owners", "vector"},
        {"owners.Array.data", "PPtr<$GameObject>"},
        {"holder.inner", "PPtr<$Transform>"},
    };
    for (const Expected& node : nodes)
    {
        const TypeTree* found = FindTypeTreeNode(tree, node.path);
        ASSERT_NE(nullptr, found) << node.path;
        EXPECT_EQ(node.typeName, found->m_TypeName) << node.path;
    }
}

TEST_F(ScriptFieldTypeTree, BuildingGivesNullNestedObjectsAndListsNewObjects)
{
    MonoBehaviour* behaviour = NewBehaviour("AllKinds");
    ASSERT_NE(nullptr, behaviour);
    MonoObject* instance = behaviour->GetInstance();
    ASSERT_EQ(nullptr, Field(instance, "item"));
    ASSERT_EQ(nullptr, Field(instance, "names"));

    // The tree is discarded; the call is made for what the walk does to the instance. The nulls
    // asserted above make sure that item and names can only come from this call.
    TypeTreeOf(*behaviour);
    MonoObject* item = Field(instance, "item");
    ASSERT_NE(nullptr, item);
    // Made by its constructor.
    EXPECT_EQ(1, bridgetest::ReadValueField<int32_t>(item, "id"));
    // The field _size is the element count inside the runtime's List class, so 0 shows a list that
    // exists but is empty.
    for (const char* list : {"numbers", "names", "itemList"})
    {
        MonoObject* value = Field(instance, list);
        ASSERT_NE(nullptr, value) << list;
        EXPECT_EQ(0, bridgetest::ReadValueField<int32_t>(value, "_size")) << list;
    }
    // Arrays and strings stay as they are.
    EXPECT_EQ(nullptr, Field(instance, "ints"));
    // The nodes of ints and text are in the tree all the same, as EveryKindOfFieldHasItsNode
    // shows, so building needs no value for them.
    EXPECT_EQ(nullptr, Field(instance, "text"));
}
} // namespace

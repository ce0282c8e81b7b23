// Script fields of type AnimationCurve: the curve's own stored form between the fields around it,
// under every reader (so what follows a curve is read from its place also in data without type
// trees), through real serialized files, inside nested objects and lists, and the managed curves
// every walk gives null curve fields.

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Runtime/Animation/AnimationCurve.h"
#include "Runtime/Mono/ManagedAnimationCurve.h"
#include "Runtime/Serialize/PathTablePersistentManager.h"
#include "Tests/Mono/ScriptFieldTestSupport.h"
#include "Tests/TestSupport/LogCapture.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

using namespace fieldtest;
using namespace managertransfertest;

namespace
{
// What CurveBetween.Fill() gives, keys in time order.
const char kFilledDescription[] =
    "42 [0:1000:500:-250;1000:-2000:0:0;2000:3000:1500:2000] Loop/PingPong after";

// Fixture for the curve tests. Only the file test sets m_Folder; the others leave it empty and
// work on data in memory.
class ScriptFieldCurve : public ScriptFieldTest
{
protected:
    void SetUp() override
    {
        ScriptFieldTest::SetUp();
        RegisterStandardTransferConversions();
    }
    void TearDown() override
    {
        // Removing the folder here rather than at the end of the test body also covers a test that
        // an ASSERT ends early. The check skips tests that never made a folder.
        if (!m_Folder.empty())
            testfolder::RemoveFolder(m_Folder);
        ScriptFieldTest::TearDown();
    }

    std::string m_Folder;
};

// The two-argument constructor takes no slopes, so they are set afterwards. Tests can then write a
// key in the order Describe prints it: time, value, in slope, out slope.
Keyframe Key(float time, float value, float inSlope, float outSlope)
{
    Keyframe key(time, value);
    key.inSlope = inSlope;
    key.outSlope = outSlope;
    return key;
}

// CurveBetween as another writer stores it: an int, the curve's own form, then a string. Data
// without type trees is exactly these bytes, so a reader that skipped the curve would take the
// curve's bytes for the string.
struct StoredCurveBetween : StoredEnvelope
{
    int32_t before = 42;
    AnimationCurve curve;
    std::string after = "after";

    // Builds the curve kFilledDescription spells out in thousandths: the key (0, 1, 0.5, -0.25)
    // appears there as 0:1000:500:-250. Changing a key here means changing that text and the
    // script's Fill too.
    StoredCurveBetween()
    {
        const Keyframe keys[] = {Key(0.0f, 1.0f, 0.5f, -0.25f), Key(1.0f, -2.0f, 0.0f, 0.0f),
                                 Key(2.0f, 3.0f, 1.5f, 2.0f)};
        // The end pointer is one past the last key, so the 3 must follow the length of the array.
        curve.Assign(keys, keys + 3);
        // The two ends get different modes, so a reader that swapped them would change the
        // description.
        curve.SetPreInfinity(kWrapModeLoop);
        curve.SetPostInfinity(kWrapModePingPong);
    }

    // The order of these calls is the stored layout. It has to match the script's field order,
    // since a reader without type trees has nothing else to place the values by.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferEnvelope(transfer);
        transfer.TransferWithTypeString(before, "before", "int", kScriptFieldMetaFlags);
        transfer.Transfer(curve, "curve", kScriptFieldMetaFlags);
        transfer.Transfer(after, "after", kScriptFieldMetaFlags);
    }
};

// Each reader gets a new behaviour, so nothing an earlier reader left behind can make a later one
// pass.
TEST_F(ScriptFieldCurve, TheFieldsAroundACurveKeepTheirValuesUnderEveryReader)
{
    for (StoredReader reader : kAllReaders)
    {
        SCOPED_TRACE(ReaderName(reader));
        MonoBehaviour* behaviour = NewBehaviour("CurveBetween");
        ASSERT_NE(nullptr, behaviour);
        // A curve the script evaluated already: the read must replace its keys and the cached
        // segment along with them.
        Call(behaviour->GetInstance(), "Fill");
        // Taken before ToFlatCurve, so the identity check at the end holds only if both that call
        // and the read leave the same managed object in the field.
        MonoObject* managedCurve = Field(behaviour->GetInstance(), "curve");
        Call(behaviour->GetInstance(), "ToFlatCurve");
        const std::string flatValue = Call(behaviour->GetInstance(), "EvaluateHalf");

        StoredCurveBetween stored;
        stored.script = behaviour->GetScriptInstanceID();
        // Created after the script calls, so only messages logged from the read onwards count.
        LogCapture log;
        ReadStored(reader, *behaviour, stored);
        EXPECT_EQ(kFilledDescription, Call(behaviour->GetInstance(), "Describe"));
        // A cached segment left from the flat curve would still give the old value here, even with
        // the right keys in place.
        EXPECT_NE(flatValue, Call(behaviour->GetInstance(), "EvaluateHalf"));
        // The script reports its result as text in rounded thousandths, so the native value is
        // brought to the same form: 0.25 would become "250".
        EXPECT_EQ(std::to_string(std::lround(static_cast<double>(stored.curve.Evaluate(0.5f)) * 1000.0)),
                  Call(behaviour->GetInstance(), "EvaluateHalf"));
        // The managed curve the field held is read into, not replaced.
        EXPECT_EQ(managedCurve, Field(behaviour->GetInstance(), "curve"));
        EXPECT_TRUE(log.IsEmpty()) << log.Dump();
    }
}

// One filled behaviour is written to four files, and each is loaded through a manager of its own.
// The loaded script instance must describe and evaluate its curve as the source does.
TEST_F(ScriptFieldCurve, ACurveFieldComesBackFromFilesOfEitherByteOrderWithOrWithoutTypeTrees)
{
    MonoBehaviour* filled = NewBehaviour("CurveBetween");
    ASSERT_NE(nullptr, filled);
    Call(filled->GetInstance(), "Fill");
    ASSERT_EQ(kFilledDescription, Call(filled->GetInstance(), "Describe"));
    m_Folder = testfolder::MakeTemporaryFolder("quarn-curvefile");
    ASSERT_FALSE(m_Folder.empty());

    struct Case
    {
        bool bigEndian;
        bool typeTrees;
    };
    const Case cases[] = {{false, true}, {false, false}, {true, true}, {true, false}};
    for (const Case& test : cases)
    {
        SCOPED_TRACE(std::string(test.bigEndian ? "big-endian" : "little-endian") +
                     (test.typeTrees ? " with type trees" : " without type trees"));
        // The flags become digits in the name, so little-endian with type trees is curve01.assets
        // and no case overwrites another's file.
        const std::string path = m_Folder + "/curve" + std::to_string(test.bigEndian) +
                                 std::to_string(test.typeTrees) + ".assets";
        {
            // The inner block destroys the writer before the manager opens the file.
            SerializedFileWriter writer;
            writer.SetBigEndian(test.bigEndian);
            writer.SetWriteTypeTrees(test.typeTrees);
            // The script goes into the file beside the behaviour, so that the behaviour's script
            // reference has an object there to resolve to.
            ASSERT_TRUE(writer.AddObject(*filled->GetScript(), 1));
            ASSERT_TRUE(writer.AddObject(*filled, 2));
            ASSERT_TRUE(writer.WriteToFile(path));
        }

        LogCapture log;
        PathTablePersistentManager manager(4);
        // The cast gives null for a missing object as well as for one of another class, so the
        // assertion below covers both.
        MonoBehaviour* loaded =
            DynamicObjectCast<MonoBehaviour>(LoadObjectForInstanceID(manager.GetInstanceIDForLocalID(path, 2)));
        ASSERT_NE(nullptr, loaded);
        ASSERT_NE(nullptr, loaded->GetInstance());
        EXPECT_EQ(kFilledDescription, Call(loaded->GetInstance(), "Describe"));
        EXPECT_EQ(Call(filled->GetInstance(), "EvaluateHalf"), Call(loaded->GetInstance(), "EvaluateHalf"));
        EXPECT_TRUE(log.IsEmpty()) << log.Dump();

        // Destroys the behaviour before its script, and both before the next case's manager hands
        // out instance IDs. This manager must still be alive, since it maps the local IDs.
        for (int32_t localID : {2, 1})
            DestroyObjectImmediate(FindObjectByInstanceID(manager.GetInstanceIDForLocalID(path, localID)));
    }
}

TEST_F(ScriptFieldCurve, TheFieldsNodeIsTheCurvesTreeUnderTheFieldsName)
{
    MonoBehaviour* behaviour = NewBehaviour("CurveBetween");
    ASSERT_NE(nullptr, behaviour);
    const TypeTree tree = TypeTreeOf(*behaviour);
    std::vector<std::string> lines = Outline(tree);
    // The envelope's lines first; the script's fields follow them.
    const auto before = std::find(lines.begin(), lines.end(), "  before int 800");
    ASSERT_NE(lines.end(), before) << ::testing::PrintToString(lines);
    // Runs to the end of the outline, so an extra node after the last script field fails the
    // comparison as well.
    const std::vector<std::string> fields(before, lines.end());
    EXPECT_EQ((std::vector<std::string>{
                  "  before int 800",
                  "  curve AnimationCurve 800",
                  "    m_Curve vector 801",
                  "      Array Array 801",
                  "        size SInt32 801",
                  "        data Keyframe 801",
                  "          time float 801",
                  "          value float 801",
                  "          inSlope float 801",
                  "          outSlope float 801",
                  "    m_PreInfinity int 801",
                  "    m_PostInfinity int 801",
                  "  after string 800",
              }),
              fields);
    const TypeTree* curve = FindTypeTreeNode(tree, "curve");
    ASSERT_NE(nullptr, curve);
    EXPECT_EQ(2, curve->m_Version);
    // A key is four floats of 4 bytes each, 16 in all. The outline lines carry neither sizes nor
    // versions, hence the separate checks.
    EXPECT_EQ(16, FindTypeTreeNode(tree, "curve.m_Curve.Array.data")->m_ByteSize);
}

// Fill is never called here, so the field starts out null. What the visitors return is dropped;
// only what their walk leaves in the field matters.
TEST_F(ScriptFieldCurve, ANullCurveFieldHoldsAnEmptyClampedCurveAfterAnyTransfer)
{
    struct Visitor
    {
        const char* name;
        std::function<void(MonoBehaviour&)> run;
    };
    const Visitor visitors[] = {
        {"type tree", [](MonoBehaviour& behaviour) { TypeTreeOf(behaviour); }},
        {"write", [](MonoBehaviour& behaviour) { Write(behaviour); }},
        {"remap", [](MonoBehaviour& behaviour) { RemapReferences(behaviour); }},
    };
    for (const Visitor& visitor : visitors)
    {
        // A visit leaves a curve in the field for good, so each visitor needs a new behaviour to
        // start from null.
        MonoBehaviour* behaviour = NewBehaviour("CurveBetween");
        ASSERT_NE(nullptr, behaviour);
        ASSERT_EQ(nullptr, Field(behaviour->GetInstance(), "curve")) << visitor.name;
        visitor.run(*behaviour);
        MonoObject* curve = Field(behaviour->GetInstance(), "curve");
        ASSERT_NE(nullptr, curve) << visitor.name;
        // A managed curve object could exist without a native curve behind it, so this is checked
        // apart from the field itself.
        EXPECT_NE(nullptr, GetNativeAnimationCurve(curve)) << visitor.name;
        EXPECT_EQ("1 [] ClampForever/ClampForever default", Call(behaviour->GetInstance(), "Describe"))
            << visitor.name;
    }
}

TEST_F(ScriptFieldCurve, CurvesInsideNestedObjectsAndListElementsAreCarriedToo)
{
    MonoBehaviour* source = NewBehaviour("CurveHolders");
    ASSERT_NE(nullptr, source);
    Call(source->GetInstance(), "Fill");
    // Writing comes before Describe because the write itself puts a curve into the element that
    // has none.
    const std::vector<uint8_t> bytes = Write(*source);
    const TypeTree tree = TypeTreeOf(*source);
    // The element without a curve got an empty one from the writer.
    const std::string expected = Call(source->GetInstance(), "Describe");
    // Spelling the text out keeps the later comparisons from passing on two equally empty results.
    // Element 2 has two keys, at times 0 and 1, and element 3 has none.
    EXPECT_EQ("1=[1000:5000:0:0] ClampForever/ClampForever "
              "[2=[0:7000:0:0;1000:8000:0:0] ClampForever/ClampForever;3=[] ClampForever/ClampForever]",
              expected);

    MonoBehaviour* read = NewBehaviour("CurveHolders");
    ASSERT_NE(nullptr, read);
    Read(*read, bytes);
    EXPECT_EQ(expected, Call(read->GetInstance(), "Describe"));

    MonoBehaviour* converted = NewBehaviour("CurveHolders");
    ASSERT_NE(nullptr, converted);
    // The source's type tree describes the bytes for this read, while the plain read above gets
    // the bytes alone. Separate targets keep one result from hiding a failure of the other.
    SafeRead(*converted, tree, bytes);
    EXPECT_EQ(expected, Call(converted->GetInstance(), "Describe"));
}
} // namespace

// Script fields as animation targets: which fields of a script bind, and a bound field written
// after the runtime's collector had the chance to move the instance.

#include <string>

#include "Runtime/Animation/Playback/AnimationBinding.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Animation/Playback/ScriptFieldAnimationBinding.h"
#include "Tests/Mono/ScriptFieldTestSupport.h"

using namespace fieldtest;

namespace
{
// Installs the script field binding once the base fixture is ready and removes it before the base
// is torn down, so the binding is present only while a test of this fixture runs.
class ScriptFieldAnimationBinding : public ScriptFieldTest
{
protected:
    void SetUp() override
    {
        ScriptFieldTest::SetUp();
        InstallScriptFieldAnimationBinding();
    }
    void TearDown() override
    {
        RemoveScriptFieldAnimationBinding();
        ScriptFieldTest::TearDown();
    }

    BoundCurve Bind(GameObject& gameObject, MonoScript* script, const std::string& attribute)
    {
        const std::string path;
        BindingKey key;
        // The key holds pointers to the path and attribute strings, so both must stay alive until
        // BindCurveTarget returns.
        key.path = &path;
        key.classID = ClassID::MonoBehaviour;
        key.attribute = &attribute;
        key.script = script;
        BoundCurve bound;
        BindCurveTarget(key, *gameObject.QueryComponent<Transform>(), bound);
        return bound;
    }

    template<class T>
    T FieldValue(MonoObject* instance, const char* name)
    {
        // Mono copies the field's raw bytes into value, so T must have the size and layout of the
        // managed field. This reads the instance directly, independent of the binding under test.
        T value{};
        mono_field_get_value(instance, mono_class_get_field_from_name(mono_object_get_class(instance), name), &value);
        return value;
    }
};
} // namespace

TEST_F(ScriptFieldAnimationBinding, OnlySerializedFloatAndBoolFieldsInsideTheInstanceBind)
{
    GameObject* gameObject = NewGameObject("Scripted");
    ASSERT_NE(nullptr, gameObject);
    MonoBehaviour* behaviour = NewBehaviour("AllKinds");
    ASSERT_NE(nullptr, behaviour);
    gameObject->AddComponentInternal(behaviour);
    MonoScript* script = Script("AllKinds");
    // A dotted name reaches one float inside a struct: v3.y binds, while v3 as a whole does not.
    // Among the rejected names, precise is a double and text a string.
    struct Case
    {
        const char* attribute;
        uint32_t kind;
    } cases[] = {
        {"ratio", kBindFloat}, {"flag", kBindBool}, {"v3.y", kBindFloat}, {"tint.a", kBindFloat},
        {"count", kBindUnbound}, {"precise", kBindUnbound}, {"text", kBindUnbound}, {"v3", kBindUnbound},
        {"item.id", kBindUnbound}, {"floats", kBindUnbound}, {"missing", kBindUnbound}, {"ratio.x", kBindUnbound},
        {"m_Enabled", kBindUnbound}, {"", kBindUnbound},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.attribute);
        const BoundCurve bound = Bind(*gameObject, script, c.attribute);
        EXPECT_EQ(c.kind, bound.kind);
        // An unbound curve has no target, so the checks below apply to bound ones only.
        if (c.kind == kBindUnbound)
            continue;
        EXPECT_TRUE(bound.scriptField);
        EXPECT_EQ(nullptr, bound.target) << "no address inside a movable instance is kept";
        EXPECT_EQ(behaviour, bound.targetObject);
    }
    // Another script's behaviour is not a target of this script's curves.
    EXPECT_EQ(kBindUnbound, Bind(*gameObject, Script("Layout"), "ratio").kind);
}

TEST_F(ScriptFieldAnimationBinding, ABoundFieldIsWrittenWhereTheInstanceIsNow)
{
    GameObject* gameObject = NewGameObject("Scripted");
    ASSERT_NE(nullptr, gameObject);
    MonoBehaviour* behaviour = NewBehaviour("AllKinds");
    ASSERT_NE(nullptr, behaviour);
    gameObject->AddComponentInternal(behaviour);
    // Both curves are bound before the collection, so they must remain usable if the instance
    // moves afterwards.
    const BoundCurve ratio = Bind(*gameObject, Script("AllKinds"), "ratio");
    const BoundCurve y = Bind(*gameObject, Script("AllKinds"), "v3.y");
    ASSERT_EQ(kBindFloat, ratio.kind);
    // Garbage of our own, then a full collection: a moving collector may move the instance.
    for (int i = 0; i < 1000; ++i)
        NewInstance("Item");
    // Collecting the highest generation includes the lower ones, so the instance is covered
    // wherever it lives.
    mono_gc_collect(mono_gc_max_generation());
    const float value = 0.625f, height = -3.5f;
    // The address is asked for after the collection and used at once; holding it across another
    // managed allocation could leave it pointing at the old place.
    std::memcpy(GetBoundValueAddress(ratio), &value, sizeof(float));
    std::memcpy(GetBoundValueAddress(y), &height, sizeof(float));
    // The instance is fetched after the writes, so the check reads the object the behaviour holds
    // now. Both 0.625 and -3.5 are exact in binary, which allows an exact comparison.
    MonoObject* instance = behaviour->GetInstance();
    EXPECT_EQ(0.625f, FieldValue<float>(instance, "ratio"));
    EXPECT_EQ(-3.5f, FieldValue<Vector3f>(instance, "v3").y);
}

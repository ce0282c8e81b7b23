/*
 * Checks that a Pipeline component can be created from its class ID, that its type tree has the
 * expected layout, and that its game object reference survives reading through each reader in
 * kAllReaders.
 */
#include <gtest/gtest.h>

#include "Runtime/Camera/Pipeline.h"
#include "Tests/Camera/SceneTestSupport.h"
#include "Tests/TestSupport/TransferTestSupport.h"

namespace cameratest
{
namespace
{
using namespace managertransfertest;

// What a file holds for the component: its game object's reference and nothing else.
struct StoredPipeline
{
    static const char* GetTypeString() { return "Pipeline"; }
    StoredReference gameObject;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The test expects this same name and type string in the component's own type tree, so the
        // two must change together.
        transfer.TransferWithTypeString(gameObject, "m_GameObject", "PPtr<GameObject>");
    }
};

class PipelineTest : public SceneTest
{
};
} // namespace

TEST_F(PipelineTest, AStoredPipelineIsMadeByTheFactoryAndReadsItsGameObjectWithEveryReader)
{
    Object* made = Create(ClassID::Pipeline);
    ASSERT_NE(nullptr, made);
    EXPECT_STREQ("Pipeline", made->GetClassName());
    const std::vector<std::string> outline = Outline(TypeTreeOf(*made));
    // Fatal, because the checks below index into the outline.
    ASSERT_EQ(4u, outline.size());
    EXPECT_EQ("Base Pipeline 0", outline[0]);
    EXPECT_EQ("  m_GameObject PPtr<GameObject> 10061", outline[1]);

    GameObject* owner = static_cast<GameObject*>(Create(ClassID::GameObject));
    StoredPipeline stored;
    stored.gameObject.instanceID = owner->GetInstanceID();
    for (StoredReader reader : kAllReaders)
    {
        SCOPED_TRACE(ReaderName(reader));
        // A fresh component for each reader, so a reference left by the previous reader cannot
        // make this one pass.
        Object& pipeline = *Create(ClassID::Pipeline);
        ReadStored(reader, pipeline, stored);
        // Comparing the whole list also fails on an extra reference.
        EXPECT_EQ(std::vector<int32_t>({owner->GetInstanceID()}), RemapReferences(pipeline));
    }
}
} // namespace cameratest

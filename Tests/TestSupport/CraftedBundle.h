#pragma once

// Asset-bundle files no build writes, for the tests, the player games and the fuzz seeds that
// feed them to the real loaders (made by the project's own writer):
// - MakeCraftedBundleFile: the bundle object (local ID 1) lists every shape of CraftedHierarchies.h
//   under its name lowered ("selfparent", "cyclea", ...), with "cyclea" as its main asset; the
//   shapes' objects follow from local ID 100.
// - MakeShapeBundleFile: the same for one of the shapes added one at a time.
// - MakeZeroSizeElementBundleFile: the bundle object's stored layout claims that an element of its
//   container takes no bytes, and its data claims `count` of them in a few dozen bytes.
//
// Needs the engine's classes (AssetBundle, GameObject, Transform) registered.

#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Serialize/TransferFunctions/TransferFlags.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Tests/TestSupport/CraftedHierarchies.h"

namespace craftedbundle
{
const int32_t kFirstShapeLocalID = 100;

// The bundle object (local ID 1) over what the crafted set added to the writer: every game object
// under its name lowered, the one named mainName its main asset.
inline std::vector<uint8_t> WriteBundleOfCrafted(SerializedFileWriter& writer,
                                                 const craftedhierarchy::CraftedHierarchies& crafted,
                                                 const std::string& mainName)
{
    std::vector<uint8_t> bytes;
    AssetBundle* bundle = static_cast<AssetBundle*>(CreateObjectOfClass(ClassID::AssetBundle));
    bundle->SetName("crafted");
    for (Object* object : crafted.Objects())
    {
        GameObject* gameObject = DynamicObjectCast<GameObject>(object);
        if (gameObject == nullptr)
            continue;
        const AssetInfo info(0, 0, gameObject->GetInstanceID());
        bundle->AddAsset(gameObject->GetName(), info);
        if (gameObject->GetName() == mainName)
            bundle->SetMainAsset(info);
    }
    if (writer.AddObject(*bundle, 1))
        writer.WriteToVector(bytes);
    DeleteObject(bundle);
    return bytes;
}

inline std::vector<uint8_t> MakeCraftedBundleFile(int chainDepth)
{
    SerializedFileWriter writer;
    craftedhierarchy::CraftedHierarchies crafted;
    if (!crafted.AddTo(writer, kFirstShapeLocalID, chainDepth))
        return std::vector<uint8_t>();
    return WriteBundleOfCrafted(writer, crafted, "CycleA");
}

// A bundle of one crafted shape: "orphan" (AddOrphanedChildTo), "repeated" (AddRepeatedChildTo,
// the child listed `count` times) or "chain" (AddChainTo, `count` deep). Its first game object is
// the main asset.
inline std::vector<uint8_t> MakeShapeBundleFile(const std::string& shape, int count)
{
    SerializedFileWriter writer;
    craftedhierarchy::CraftedHierarchies crafted;
    bool added = false;
    std::string mainName;
    if (shape == "orphan")
    {
        added = crafted.AddOrphanedChildTo(writer, kFirstShapeLocalID);
        mainName = "OrphanHolder";
    }
    else if (shape == "repeated")
    {
        added = crafted.AddRepeatedChildTo(writer, kFirstShapeLocalID, count);
        mainName = "RepeatParent";
    }
    else if (shape == "chain")
    {
        added = crafted.AddChainTo(writer, kFirstShapeLocalID, count);
        mainName = "Chain";
    }
    if (!added)
        return std::vector<uint8_t>();
    return WriteBundleOfCrafted(writer, crafted, mainName);
}

inline std::vector<uint8_t> MakeZeroSizeElementBundleFile(int32_t count)
{
    std::vector<uint8_t> bytes;
    AssetBundle* bundle = static_cast<AssetBundle*>(CreateObjectOfClass(ClassID::AssetBundle));
    TypeTree tree;
    GenerateTypeTree(*bundle, tree);
    DeleteObject(bundle);
    TypeTree* element = const_cast<TypeTree*>(FindTypeTreeNode(tree, "m_Container.Array.data"));
    if (element == nullptr)
        return bytes;
    element->m_ByteSize = 0;
    element->m_MetaFlags &= ~kAnyChildAlignsMask;
    // An empty name, an empty preload table, the container's count, then the main asset (index,
    // size, and a null reference), as the claimed layout places them.
    std::vector<int32_t> words = {0, 0, count, 0, 0, 0, 0};
    std::vector<uint8_t> data(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i)
    {
        const uint32_t word = static_cast<uint32_t>(words[i]);
        for (int b = 0; b < 4; ++b)
            data[i * 4 + static_cast<size_t>(b)] = static_cast<uint8_t>(word >> (8 * b));
    }
    SerializedFileWriter writer;
    writer.SetTypeTree(ClassID::AssetBundle, tree);
    if (writer.AddRawObject(1, ClassID::AssetBundle, ClassID::AssetBundle, data))
        writer.WriteToVector(bytes);
    return bytes;
}
} // namespace craftedbundle

#pragma once

// Shared by the font and text tests: the engine's class list with the scene, graphics, mesh and
// font classes as the player provides them, the shader layer with a recording device current,
// and the DejaVu-only font configuration. Objects a test makes are deleted at its end. The
// built-in resources file with its font rows can be written and read back as a data folder; a font
// can be stored in the resource-image form and read back with its image.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/SceneServices.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/TextMesh.h"
#include "Runtime/Filters/Misc/TextMeshGenerator.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/BuiltinResourceTable.h"
#include "Runtime/Misc/PersistentInstanceIDQuery.h"
#include "Runtime/Serialize/PathTablePersistentManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TransferFunctions/MemoryStreamCacher.h"
#include "Runtime/Serialize/TransferFunctions/ResourceImage.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Utilities/MainThread.h"
#include "Tests/TestSupport/DejaVuFonts.h"
#include "Tests/TestSupport/EngineClassTables.h"
#include "Tests/TestSupport/LogCapture.h"
#include "Tests/Serialize/TransferFunctions/TransferTestSupport.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tests/External/korvex/ShaderLayerFixture.h"
#include "Tools/DefaultResources/BuiltinFontWriter.h"
#include "Tools/DefaultResources/DefaultResourcesWriter.h"
#include "Tools/SerializedFileWriter/DataFolderWriter.h"

namespace fonttest
{
// The engine's class list with the transform, scene, graphics, mesh and font classes and those
// provideMore() adds, and the message tables built over it. Use with ASSERT_NO_FATAL_FAILURE.
template<class ProvideMore>
void StartFontClasses(ProvideMore provideMore)
{
    SetCurrentThreadAsMainThread();
    SetPersistentManagerHooks(nullptr);
    ResetClassRegistryForTests();
    ASSERT_TRUE(ProvideEngineClassImplementation(ClassID::Transform, &Transform::RegisterClass, nullptr, nullptr));
    ASSERT_TRUE(ProvideSceneClasses());
    ASSERT_TRUE(ProvideGraphicsClasses());
    ASSERT_TRUE(ProvideMeshClasses());
    ASSERT_TRUE(ProvideFontClass());
    ASSERT_TRUE(provideMore());
    engineclasses::BuildClassAndMessageTables();
}

// The built-in resources file with its font rows, written into a temporary folder and read back
// through a persistent manager as the player reads a data folder (needs the shader and material
// classes). Unload deletes what was read from it and removes the folder; so does the destructor.
class BuiltinFontFolder
{
public:
    ~BuiltinFontFolder() { Unload(); }

    // Use with ASSERT_NO_FATAL_FAILURE.
    void Load(const char* folderPrefix)
    {
        m_Folder = testfolder::MakeTemporaryFolder(folderPrefix);
        ASSERT_FALSE(m_Folder.empty());
        {
            DefaultResourcesWriter resources;
            BuiltinFontWriter font;
            DataFolderWriter folder;
            SerializedFileWriter& file = folder.AddFile(kDefaultResourcesFileName);
            ASSERT_TRUE(resources.AddTo(file));
            ASSERT_TRUE(font.AddTo(resources, file));
            ASSERT_TRUE(folder.Write(m_Folder));
        }
        m_Manager.reset(new PathTablePersistentManager(2));
        m_Manager->SetPathRemap(kDefaultResourcesPath, m_Folder + "/" + kDefaultResourcesFileName);
        // As the player's start-up does: the table names its rows through the manager.
        SetPersistentInstanceIDQuery(&GetPersistentInstanceIDForLocalID);
        InitializeBuiltinResources();
        ResetBuiltinFontForTests();
    }

    void Unload()
    {
        if (m_Manager != nullptr)
        {
            for (int32_t classID : {ClassID::Font, ClassID::Material, ClassID::Object})
            {
                std::vector<Object*> objects;
                Object::CollectObjectsOfClass(classID, &objects);
                for (Object* object : objects)
                    if (object->GetInstanceID() > 0)
                        DeleteObject(object);
            }
            SetPersistentInstanceIDQuery(nullptr);
            m_Manager.reset();
            GetBuiltinResourceTable().Initialize();
        }
        ResetBuiltinFontForTests();
        if (!m_Folder.empty())
            testfolder::RemoveFolder(m_Folder);
        m_Folder.clear();
    }

private:
    std::string m_Folder;
    std::unique_ptr<PathTablePersistentManager> m_Manager;
};

// A font as a file with a resource image stores it: the object holds each of the four arrays of
// plain records (in stored order m_PerCharacterKerning, m_CharacterRects, m_KerningValues,
// m_FontData) as its count and the offset of its records in the image.
struct FontImageForm
{
    int32_t counts[4] = {0, 0, 0, 0};
    int32_t offsets[4] = {0, 0, 0, 0};
    std::vector<uint8_t> image;
};

// The image holds `start` filler bytes, then the font's records array after array.
inline FontImageForm MakeFontImageForm(const Font& font, size_t start)
{
    FontImageForm form;
    form.image.assign(start, 0xA5);
    auto put = [&form](const void* bytes, size_t size) {
        const uint8_t* first = static_cast<const uint8_t*>(bytes);
        form.image.insert(form.image.end(), first, first + size);
    };
    form.offsets[0] = static_cast<int32_t>(form.image.size());
    form.counts[0] = static_cast<int32_t>(font.m_PerCharacterKerning.size());
    for (const std::pair<int32_t, float>& entry : font.m_PerCharacterKerning)
    {
        put(&entry.first, 4);
        put(&entry.second, 4);
    }
    form.offsets[1] = static_cast<int32_t>(form.image.size());
    form.counts[1] = static_cast<int32_t>(font.m_CharacterRects.size());
    for (const CharacterInfo& info : font.m_CharacterRects)
    {
        const float rects[8] = {info.uv.x,   info.uv.y,   info.uv.width,   info.uv.height,
                                info.vert.x, info.vert.y, info.vert.width, info.vert.height};
        put(&info.index, 4);
        put(rects, sizeof(rects));
        put(&info.width, 4);
    }
    form.offsets[2] = static_cast<int32_t>(form.image.size());
    form.counts[2] = static_cast<int32_t>(font.m_KerningValues.size());
    for (const auto& pair : font.m_KerningValues)
    {
        put(&pair.first.first, 2);
        put(&pair.first.second, 2);
        put(&pair.second, 4);
    }
    form.offsets[3] = static_cast<int32_t>(form.image.size());
    form.counts[3] = static_cast<int32_t>(font.m_FontData.size());
    put(font.m_FontData.data(), font.m_FontData.size());
    return form;
}

// The font's fields as that form stores them (references in the memory form: instance ID, then 0).
struct FontImageFormLayout
{
    const Font& font;
    const FontImageForm& form;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        std::string name = font.GetName();
        int32_t ints[3] = {font.m_AsciiStartOffset, font.m_FontCountX, font.m_FontCountY};
        float floats[2] = {font.m_Kerning, font.m_LineSpacing};
        int32_t convertCase = font.m_ConvertCase;
        PPtr<Material> material = font.m_DefaultMaterial;
        PPtr<Texture> texture = font.m_Texture;
        bool grid = font.m_GridFont;
        float size = static_cast<float>(font.m_FontSize), ascent = font.m_Ascent;
        uint32_t style = font.m_DefaultStyle;
        std::vector<std::string> names = font.m_FontNames;
        auto array = [&](int i) {
            int32_t count = form.counts[i], offset = form.offsets[i];
            transfer.Transfer(count, "size");
            transfer.Transfer(offset, "offset");
        };
        transfer.Transfer(name, "m_Name");
        transfer.AlignStream();
        for (int32_t& value : ints)
            transfer.Transfer(value, "int");
        for (float& value : floats)
            transfer.Transfer(value, "float");
        array(0);
        transfer.Transfer(convertCase, "m_ConvertCase");
        transfer.Transfer(material, "m_DefaultMaterial");
        array(1);
        transfer.Transfer(texture, "m_Texture");
        array(2);
        transfer.Transfer(grid, "m_GridFont");
        transfer.AlignStream();
        array(3);
        transfer.AlignStream();
        transfer.Transfer(size, "m_FontSize");
        transfer.Transfer(ascent, "m_Ascent");
        transfer.Transfer(style, "m_DefaultStyle");
        transfer.Transfer(names, "m_FontNames");
    }
};

inline std::vector<uint8_t> WriteFontImageFormObject(const Font& font, const FontImageForm& form)
{
    FontImageFormLayout layout{font, form};
    return transfertest::WriteValue(layout);
}

// Reads the font as the native reader of a serialized file whose resource image (written to
// `imagePath`, or none there when null) is attached does; the whole object must be consumed.
inline void ReadFontWithResourceImage(Font& font, const std::vector<uint8_t>& object, const std::string& imagePath,
                                      const std::vector<uint8_t>* image)
{
    if (image != nullptr)
    {
        FILE* file = std::fopen(imagePath.c_str(), "wb");
        ASSERT_NE(nullptr, file) << imagePath;
        EXPECT_EQ(image->size(), std::fwrite(image->data(), 1, image->size(), file));
        std::fclose(file);
    }
    ResourceImage loaded(imagePath, false);
    ResourceImageGroup images;
    images.images[kResourceImage] = &loaded;
    MemoryStreamCacher cacher(object);
    BinaryReadTransfer transfer(kNoTransferOptions);
    transfer.GetCache().Init(cacher, 0, object.size());
    transfer.GetCache().SetResourceImages(&images);
    font.TransferBinaryRead(transfer);
    EXPECT_EQ(object.size(), transfer.GetCache().End());
}

class FontTest : public ShaderLayerTest
{
protected:
    void SetUp() override
    {
        ShaderLayerTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(StartFontClasses([this] { return ProvideMoreClasses(); }));
        ResetBuiltinFontForTests();
    }

    void TearDown() override
    {
        for (auto it = m_Created.rbegin(); it != m_Created.rend(); ++it)
            DeleteObject(FindObjectByInstanceID(*it));
        m_Created.clear();
        Object::RunClassCleanups();
        MeshFilter::SetMeshUserAccess(ClassID::MeshRenderer, nullptr, nullptr);
        GetMessageHandler().Cleanup();
        ResetClassRegistryForTests();
        ShaderLayerTest::TearDown();
    }

    // Suites that need more of the engine's classes provide them here.
    virtual bool ProvideMoreClasses() { return true; }

    template<class T>
    T* Create()
    {
        T* object = static_cast<T*>(CreateObjectOfClass(T::kClassID));
        if (object != nullptr)
        {
            object->ResetToDefaults();
            m_Created.push_back(object->GetInstanceID());
        }
        return object;
    }

    // A grid font of countX × countY cells starting at offset, over a texture of the given size.
    Font* MakeGridFont(int countX, int countY, int offset, int textureSide = 256)
    {
        Font* font = Create<Font>();
        font->m_FontCountX = countX;
        font->m_FontCountY = countY;
        font->m_AsciiStartOffset = offset;
        Texture2D* texture = Create<Texture2D>();
        texture->InitTexture(textureSide, textureSide, kTexFormatAlpha8, 0, 1);
        font->m_Texture.SetInstanceID(texture->GetInstanceID());
        font->AwakeAfterLoad(kAwakeCreatedAtRunTime);
        return font;
    }

    // A dynamic font over the DejaVu file (empty: an installed font by its names), with its own texture.
    Font* MakeDynamicFont(const char* file, std::vector<std::string> names, int fontSize, float ascent = 0)
    {
        Font* font = Create<Font>();
        font->m_ConvertCase = kDynamicFont;
        font->m_GridFont = false;
        font->m_FontSize = fontSize;
        font->m_Ascent = ascent;
        font->m_FontNames = names;
        if (file != nullptr)
        {
            const std::vector<uint8_t> bytes = dejavu::ReadFontFile(file);
            font->m_FontData.assign(bytes.begin(), bytes.end());
        }
        Texture2D* texture = Create<Texture2D>();
        font->m_Texture.SetInstanceID(texture->GetInstanceID());
        font->AwakeAfterLoad(kAwakeCreatedAtRunTime);
        return font;
    }

    std::vector<int32_t> m_Created;
    LogCapture m_Log;
};
} // namespace fonttest

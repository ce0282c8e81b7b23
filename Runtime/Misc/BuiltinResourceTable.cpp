/*
 * Finds the engine's built-in objects by name and class. A constant table of rows is turned by
 * Initialize into entries that carry class and instance IDs, sorted so that GetResource can search
 * them by halves. GetResource then takes the object from memory or loads it, and logs a failure
 * once per entry. Initialize has to run first: until then each lookup answers null without a
 * message. The flags for reported failures run parallel to the entries by position, so the entries
 * must not be reordered on their own.
 */
#include "Runtime/Misc/BuiltinResourceTable.h"

#include <algorithm>
#include <cstring>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Misc/PersistentInstanceIDQuery.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// One object of the resource file as written in the source. The class stands as text and is
// resolved to an ID in Initialize, so the rows themselves need no code to run.
struct BuiltinResourceRow
{
    // The entries keep this pointer rather than a copy of the text, so it must outlive the table;
    // string literals do.
    const char* name;
    // Part of the key, since a name alone can be ambiguous: "Arial.ttf" is a Texture2D (10103), a
    // Material (10100) and a Font (10102).
    const char* className;
    // Together with the resource path this yields the instance ID, so a changed number makes the
    // name point at a different object in the file.
    int32_t localID;
};

// Grouped by class; the order within a group does not matter once the table is sorted.
const BuiltinResourceRow kBuiltinResourceRows[] = {
    // Shader
    {"Normal-VertexLit.shader", "Shader", 6},
    {"Normal-DiffuseFast.shader", "Shader", 1},
    {"Normal-Diffuse.shader", "Shader", 7},
    {"Normal-Bumped.shader", "Shader", 2},
    {"Normal-Glossy.shader", "Shader", 3},
    {"Normal-BumpSpec.shader", "Shader", 4},
    {"Normal-DiffuseDetail.shader", "Shader", 5},
    {"Illumin-VertexLit.shader", "Shader", 14},
    {"Illumin-Diffuse.shader", "Shader", 10},
    {"Illumin-Bumped.shader", "Shader", 11},
    {"Illumin-Glossy.shader", "Shader", 12},
    {"Illumin-BumpSpec.shader", "Shader", 13},
    {"Reflect-VertexLit.shader", "Shader", 24},
    {"Reflect-BumpNolight.shader", "Shader", 25},
    {"Reflect-Diffuse.shader", "Shader", 20},
    {"Reflect-Bumped.shader", "Shader", 21},
    {"Reflect-BumpVertexLit.shader", "Shader", 26},
    {"Reflect-Glossy.shader", "Shader", 22},
    {"Reflect-BumpSpec.shader", "Shader", 23},
    {"Alpha-VertexLit.shader", "Shader", 34},
    {"Alpha-Diffuse.shader", "Shader", 30},
    {"Alpha-Bumped.shader", "Shader", 31},
    {"Alpha-Glossy.shader", "Shader", 32},
    {"Alpha-BumpSpec.shader", "Shader", 33},
    {"AlphaTest-VertexLit.shader", "Shader", 50},
    {"AlphaTest-Diffuse.shader", "Shader", 51},
    {"AlphaTest-Bumped.shader", "Shader", 52},
    {"AlphaTest-Glossy.shader", "Shader", 53},
    {"AlphaTest-BumpSpec.shader", "Shader", 54},
    {"Normal-Parallax.shader", "Shader", 8},
    {"Normal-ParallaxSpec.shader", "Shader", 9},
    {"Illumin-Parallax.shader", "Shader", 15},
    {"Illumin-ParallaxSpec.shader", "Shader", 16},
    {"Reflect-Parallax.shader", "Shader", 27},
    {"Reflect-ParallaxSpec.shader", "Shader", 28},
    {"Alpha-Parallax.shader", "Shader", 35},
    {"Alpha-ParallaxSpec.shader", "Shader", 36},
    {"Shadow-ScreenBlur.shader", "Shader", 60},
    {"Camera-DepthTexture.shader", "Shader", 61},
    {"Camera-DepthNormalTexture.shader", "Shader", 62},
    {"Internal-PrePassLighting.shader", "Shader", 63},
    {"Internal-PrePassCollectShadows.shader", "Shader", 64},
    {"Internal-CombineDepthNormals.shader", "Shader", 65},
    {"Internal-BlitCopy.shader", "Shader", 66},
    {"Decal.shader", "Shader", 100},
    {"Flare.shader", "Shader", 101},
    {"Internal-Flare.shader", "Shader", 102},
    {"skybox cubed.shader", "Shader", 103},
    {"skybox.shader", "Shader", 104},
    {"Internal-Halo.shader", "Shader", 105},
    {"Particle Add.shader", "Shader", 200},
    {"Particle AddMultiply.shader", "Shader", 201},
    {"Particle AddSmooth.shader", "Shader", 202},
    {"Particle Alpha Blend.shader", "Shader", 203},
    {"Particle Multiply.shader", "Shader", 205},
    {"Particle MultiplyDouble.shader", "Shader", 206},
    {"Particle Premultiply Blend.shader", "Shader", 207},
    {"Particle VertexLit Blended.shader", "Shader", 208},
    {"Internal-GUITextureClip.shader", "Shader", 9000},
    {"Internal-GUITextureClipText.shader", "Shader", 9001},
    {"Internal-GUITexture.shader", "Shader", 9002},
    {"Internal-GUITextureBlit.shader", "Shader", 9003},
    {"Font.shader", "Shader", 10101},
    {"TerrainShaders/Details/VertexLit.shader", "Shader", 10500},
    {"TerrainShaders/Details/WavingGrass.shader", "Shader", 10501},
    {"TerrainShaders/Details/WavingGrassBillboard.shader", "Shader", 10502},
    {"TerrainShaders/Splats/FirstPass.shader", "Shader", 10505},
    {"TerrainShaders/Splats/AddPass.shader", "Shader", 10503},
    {"TerrainShaders/Trees/BillboardTree.shader", "Shader", 10507},
    {"AlphaTest-SoftEdgeUnlit.shader", "Shader", 10512},
    // Texture2D
    {"Soft.psd", "Texture2D", 10001},
    {"Arial.ttf", "Texture2D", 10103},
    {"Default-Particle.psd", "Texture2D", 10300},
    {"EscToExit_back.png", "Texture2D", 10401},
    {"EscToExit_text.png", "Texture2D", 10402},
    {"QuarnWaterMark-beta.png", "Texture2D", 10408},
    {"QuarnWaterMark-dev.png", "Texture2D", 10410},
    {"GameSkin/box.png", "Texture2D", 11001},
    {"GameSkin/button active.png", "Texture2D", 11002},
    {"GameSkin/button hover.png", "Texture2D", 11003},
    {"GameSkin/button on hover.png", "Texture2D", 11004},
    {"GameSkin/button on.png", "Texture2D", 11005},
    {"GameSkin/button.png", "Texture2D", 11006},
    {"GameSkin/horizontal scrollbar thumb.png", "Texture2D", 11007},
    {"GameSkin/horizontal scrollbar.png", "Texture2D", 11008},
    {"GameSkin/horizontalslider.png", "Texture2D", 11009},
    {"GameSkin/slider thumb active.png", "Texture2D", 11010},
    {"GameSkin/slider thumb.png", "Texture2D", 11011},
    {"GameSkin/slidert humb hover.png", "Texture2D", 11012},
    {"GameSkin/toggle active.png", "Texture2D", 11013},
    {"GameSkin/toggle hover.png", "Texture2D", 11014},
    {"GameSkin/toggle on hover.png", "Texture2D", 11015},
    {"GameSkin/toggle on.png", "Texture2D", 11016},
    {"GameSkin/toggle on active.png", "Texture2D", 11017},
    {"GameSkin/toggle.png", "Texture2D", 11018},
    {"GameSkin/vertical scrollbar thumb.png", "Texture2D", 11019},
    {"GameSkin/vertical scrollbar.png", "Texture2D", 11020},
    {"GameSkin/verticalslider.png", "Texture2D", 11021},
    {"GameSkin/window on.png", "Texture2D", 11022},
    {"GameSkin/window.png", "Texture2D", 11023},
    {"GameSkin/textfield.png", "Texture2D", 11024},
    {"GameSkin/textfield on.png", "Texture2D", 11025},
    {"GameSkin/textfield hover.png", "Texture2D", 11026},
    // Material
    {"Arial.ttf", "Material", 10100},
    {"Default-Particle.mat", "Material", 10301},
    {"Default-Diffuse.mat", "Material", 10302},
    // Font
    {"Arial.ttf", "Font", 10102},
    // Mesh
    {"Cube.fbx", "Mesh", 10202},
    {"New-Cylinder.fbx", "Mesh", 10206},
    {"New-Sphere.fbx", "Mesh", 10207},
    {"New-Capsule.fbx", "Mesh", 10208},
    {"New-Plane.fbx", "Mesh", 10209},
    {"Sphere.fbx", "Mesh", 10200},
    {"Cylinder.fbx", "Mesh", 10203},
    {"Plane.fbx", "Mesh", 10204},
    {"Capsule.fbx", "Mesh", 10205},
    // MonoBehaviour
    {"GameSkin/GameSkin.guiskin", "MonoBehaviour", 11000},
    // MonoScript
    {"Terrain", "MonoScript", 12000},
    {"GUISkin", "MonoScript", 12001},
    {"GraphBehaviour", "MonoScript", 13003},
    {"TriggerDummy", "MonoScript", 13004},
};
// A row added or lost by accident stops the build here; a deliberate change to the table has to
// change this number too.
static_assert(sizeof(kBuiltinResourceRows) / sizeof(kBuiltinResourceRows[0]) == 121,
              "the default resources file holds 121 objects the engine names");

// Name byte-wise (case-sensitive), then class ID: the sort key and the lookup key.
bool EntryLess(const BuiltinResourceEntry& entry, const char* name, int32_t classID)
{
    // Bytes decide, not letters as a reader would sort them: "GameSkin/button on.png" comes before
    // "GameSkin/button.png" because a space (0x20) is below a dot (0x2E), and "Sphere.fbx" comes
    // before "skybox.shader" because capitals are below small letters.
    const int order = std::strcmp(entry.name, name);
    // The class ID matters only between equal names. An entry is never less than its own key,
    // which both std::sort and std::lower_bound rely on.
    return order < 0 || (order == 0 && entry.classID < classID);
}
} // namespace

BuiltinResourceTable::BuiltinResourceTable() : m_Ready(false)
{
}

// May be called again: the entries are rebuilt from the rows and the record of reported failures
// starts afresh.
void BuiltinResourceTable::Initialize()
{
    // Set before the loop, which passes it to GetPersistentInstanceID for each row.
    m_ResourcePath = kBuiltinResourcesPath;
    m_Ready = true;
    m_Entries.clear();
    m_Entries.reserve(sizeof(kBuiltinResourceRows) / sizeof(kBuiltinResourceRows[0]));
    for (const BuiltinResourceRow& row : kBuiltinResourceRows)
    {
        // Class and instance IDs are fixed at this moment; lookups use the stored values and never
        // ask again.
        m_Entries.push_back(BuiltinResourceEntry{row.name, ClassNameToID(row.className), row.localID,
                                                 GetPersistentInstanceID(m_ResourcePath, row.localID)});
    }
    // Must use the same order as the search in GetResource, or the binary search would miss rows
    // that exist.
    std::sort(m_Entries.begin(), m_Entries.end(), [](const BuiltinResourceEntry& a, const BuiltinResourceEntry& b) {
        return EntryLess(a, b.name, b.classID);
    });
    // One flag per entry, sized after the entries are complete, so that an index into one is valid
    // in the other.
    m_Reported.assign(m_Entries.size(), false);
}

// Returns the object of exactly this name whose entry has exactly this class ID; a base class as
// the query finds nothing, because the ID is compared for equality. Null means not initialized, no
// such row, or an object that could not be loaded, and only the last of these is logged.
Object* BuiltinResourceTable::GetResource(int32_t classID, const std::string& name) const
{
    if (!m_Ready)
        return nullptr;
    // Gives the first entry not below the key, which may be a neighbour or the end, so the match
    // is verified afterwards.
    std::vector<BuiltinResourceEntry>::const_iterator found =
        std::lower_bound(m_Entries.begin(), m_Entries.end(), name,
                         [classID](const BuiltinResourceEntry& entry, const std::string& key) {
                             // c_str() makes the comparison stop at the first zero byte. A query
                             // of ten bytes, "Cube.fbx" then a zero then "x", therefore lands on
                             // the row of "Cube.fbx", and the size test (10 against 8) turns it
                             // away.
                             return EntryLess(entry, key.c_str(), classID);
                         });
    // A name holding a zero byte names no row, even when its first part does.
    if (found == m_Entries.end() || found->classID != classID || name.size() != std::strlen(found->name) ||
        std::strcmp(found->name, name.c_str()) != 0)
        return nullptr;

    // An instance ID of 0 means there is no object to look for, so the lookup goes straight to the
    // report.
    if (found->instanceID != 0)
    {
        // An object already in memory is used as it is; the file is read only when there is none.
        Object* object = FindObjectByInstanceID(found->instanceID);
        if (object == nullptr)
            object = LoadObjectForInstanceID(found->instanceID);
        // Guards callers that cast the result by class: an object of an unrelated class under that
        // local ID counts as not loaded.
        if (object != nullptr && object->InheritsFrom(classID))
            return object;
    }
    // The distance from the first entry is also the position of this entry's flag.
    const size_t row = static_cast<size_t>(found - m_Entries.begin());
    // Callers may ask for the same resource over and over; the message appears once until the next
    // Initialize, though each call still tries the load again.
    if (!m_Reported[row])
    {
        m_Reported[row] = true;
        ErrorString("The resource " + name + " could not be loaded from the resource file!");
    }
    return nullptr;
}

BuiltinResourceTable& GetBuiltinResourceTable()
{
    // Made on first use, so nothing runs before main; released at process exit.
    static BuiltinResourceTable s_Table;
    return s_Table;
}

// Fills the shared table; a lookup made through GetBuiltinResourceTable before this call finds
// nothing and reports nothing.
void InitializeBuiltinResources()
{
    GetBuiltinResourceTable().Initialize();
}

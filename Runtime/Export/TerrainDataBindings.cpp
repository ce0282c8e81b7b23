// The terrain asset's and the terrain collider's internal calls. Scripts pass rectangles and
// arrays that the heightmap, the detail grid and the alphamaps would read or write without
// looking; every such call checks them here first and raises, so a script's mistake never reaches
// memory outside the grids or the arrays.

#include <cstdint>
#include <cstring>
#include <vector>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Export/BindingFrame.h"
#include "Runtime/ExportGenerated/StandalonePlayer/TerrainBindings.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Mono/CommonManagedClasses.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedExceptions.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Terrain/TerrainCollider.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
TerrainData& DataOf(MonoObject* self)
{
    return Unwrap<TerrainData>(self);
}

GameObject* OptionalGameObject(MonoObject* wrapper)
{
    // The static cast relies on the class ID given to the resolver. The result can be null, so
    // callers must not dereference it unchecked.
    return static_cast<GameObject*>(ResolveOptionalArgument(wrapper, ClassID::GameObject));
}

// The pointer to member picks which common class to read, so one lookup serves every element type.
// Null comes back, with an error logged, when the scripting manager or the class is absent.
MonoClass* CommonClass(MonoClass* CommonManagedClasses::*member, const char* name)
{
    MonoManager* manager = GetMonoManager();
    MonoClass* managedClass = manager != nullptr ? manager->GetCommonClasses().*member : nullptr;
    if (managedClass == nullptr)
        ErrorString(std::string("The managed ") + name + " class is missing; terrain data cannot be handed to scripts.");
    return managedClass;
}

// The elements of an array a script passed for a block of `count` values; raises for null or for
// an array of another size, so the engine reads exactly the block.
template<class T>
const T* CheckedBlock(MonoArray* array, int64_t count)
{
    // The raising calls do not return: the length is read right below with no further null test.
    // Keep them as the last thing done on their path.
    if (array == nullptr)
        RaiseNullReferenceForObject(nullptr);
    // Only the total number of values is compared, not the shape of the array. For a block 3 wide
    // and 4 high, count is 12, and an array of 11 or 13 values raises.
    if (static_cast<int64_t>(GetManagedArrayLength(array)) != count)
        RaiseQuarnException("The array holds %llu values where the block needs %lld.",
                            static_cast<unsigned long long>(GetManagedArrayLength(array)),
                            static_cast<long long>(count));
    // Null here means an empty block, not an error, since a null array has already raised. Callers
    // take it as "nothing to write" and stop.
    return count == 0 ? nullptr : GetManagedArrayData<T>(array);
}

// Reads and writes of prototype fields go through the runtime by field name, so references pass
// the collector's write barrier and layouts are never assumed.
MonoClassField* FieldOf(MonoObject* object, const char* name)
{
    // Gives null when the class has no field of that name; the lookup is by string, so renaming a
    // managed field breaks the link without a compile error.
    return mono_class_get_field_from_name(mono_object_get_class(object), name);
}

template<class T>
T ReadField(MonoObject* object, const char* name)
{
    // Value-initialised, so a field that is not found reads as zero or null instead of leftover
    // stack contents. T must be as large as the managed field, because Mono copies the field's
    // full size into it.
    T value{};
    if (MonoClassField* field = FieldOf(object, name))
        mono_field_get_value(object, field, &value);
    return value;
}

template<class T>
void WriteField(MonoObject* object, const char* name, T value)
{
    // Passes the address of the local copy, which is how Mono takes plain values. References must
    // go through WriteReference instead.
    SetManagedField(object, name, &value);
}

// Turns a reference held in a managed field into an instance ID. An empty field, or one that
// resolves to no object of the given class, becomes 0, so the engine record stores "none".
int32_t OptionalReferenceID(MonoObject* object, const char* field, int32_t classID)
{
    MonoObject* reference = ReadField<MonoObject*>(object, field);
    Object* resolved = ResolveOptionalArgument(reference, classID);
    return resolved != nullptr ? resolved->GetInstanceID() : 0;
}

void WriteReference(MonoObject* object, const char* field, int32_t instanceID)
{
    // The wrapper is passed as it is, not by address as in WriteField, because Mono expects the
    // object pointer itself for reference fields.
    SetManagedField(object, field, InstanceIDToManagedWrapper(instanceID));
}

MonoObject* ElementOrRaise(MonoArray* array, size_t index)
{
    // Elements of a reference array are pointers, hence the step of sizeof(void*). The same stride
    // is used wherever prototype arrays are read or filled.
    MonoObject* element = *static_cast<MonoObject**>(GetManagedArrayElementAddress(array, sizeof(void*), index));
    if (element == nullptr)
        RaiseNullReferenceForObject(nullptr);
    return element;
}

// Script to engine: every element is checked before anything reaches the database, so a null
// element raises with the asset unchanged. The engine records hold no resources of their own
// while a raise can happen (instance IDs and plain values); the vector is made by the caller once
// every element has been read.
template<class Record, class Convert>
bool ConvertPrototypes(MonoArray* array, std::vector<Record>& out, Convert convert)
{
    // CheckPrototypeArray has to run on the array first: neither the array nor its elements are
    // tested for null here, and the converter reads fields from each element straight away. The
    // records keep the order of the script's array.
    out.resize(GetManagedArrayLength(array));
    for (size_t i = 0; i < out.size(); ++i)
        convert(*static_cast<MonoObject**>(GetManagedArrayElementAddress(array, sizeof(void*), i)), out[i]);
    return true;
}

void CheckPrototypeArray(MonoArray* array)
{
    if (array == nullptr)
        RaiseNullReferenceForObject(nullptr);
    // Visits every element only for the raise that a null one causes and drops the pointers it
    // gets; the reading happens later in ConvertPrototypes.
    for (size_t i = 0; i < GetManagedArrayLength(array); ++i)
        ElementOrRaise(array, i);
}

template<class Record, class Fill>
MonoArray* PrototypesToScript(const std::vector<Record>& records, MonoClass* managedClass, Fill fill)
{
    // CommonClass has already logged the absent class, so the script simply gets null.
    if (managedClass == nullptr)
        return nullptr;
    MonoArray* array = mono_array_new(mono_domain_get(), managedClass, records.size());
    if (array == nullptr)
        return nullptr;
    for (size_t i = 0; i < records.size(); ++i)
    {
        // Each record gets a new managed object, so a script that changes a returned prototype
        // changes only that copy. The change reaches the asset when the array is assigned back
        // through the setter.
        MonoObject* element = CreateManagedObject(managedClass);
        if (element == nullptr)
            return nullptr;
        fill(element, records[i]);
        // Stored through the write barrier so that the collector learns of the new reference from
        // the array. A plain pointer write could leave the element unseen and let it be collected.
        mono_gc_wbarrier_set_arrayref(array, GetManagedArrayElementAddress(array, sizeof(void*), i), element);
    }
    return array;
}

// A rectangle inside a grid of width × height samples, sizes included (never negative). 64-bit
// sums, so huge values cannot wrap into range.
bool RectangleInside(int x, int y, int width, int height, int gridWidth, int gridHeight)
{
    // On a grid 513 wide, x 500 with width 13 ends at 513 and passes, while width 14 fails. With x
    // 2147483647 and width 1 the sum is 2147483648, which stays large in 64 bits and is refused.
    // An empty rectangle may sit right on the far edge, x equal to the grid width.
    return x >= 0 && y >= 0 && width >= 0 && height >= 0 &&
           static_cast<int64_t>(x) + width <= gridWidth && static_cast<int64_t>(y) + height <= gridHeight;
}

void SetHeightsChecked(MonoObject* self, int xBase, int yBase, int width, int height, MonoArray* heights, bool delay)
{
    TerrainData& data = DataOf(self);
    Heightmap& heightmap = data.m_Heightmap;
    // Comes before the block check, so width and height are known to be non-negative and within
    // the grid when they are multiplied below.
    if (!RectangleInside(xBase, yBase, width, height, heightmap.GetWidth(), heightmap.GetHeight()))
        RaiseQuarnException("Trying to access out-of-bounds terrain height information.");
    // One factor is widened first, so the product is computed in 64 bits. A null result means zero
    // samples, and then the heightmap and the trees are left alone.
    const float* values = CheckedBlock<float>(heights, static_cast<int64_t>(width) * height);
    if (values == nullptr)
        return;
    heightmap.SetHeights(xBase, yBase, width, height, values, delay);
    // Trees stand on the terrain, so their positions are worked out again once the new heights are
    // in. Doing this before SetHeights would use the old heights. A delayed write leaves the step
    // out.
    if (!delay)
        data.m_TreeDatabase.RecalculateTreePositions();
}

void CheckAlphamapRectangle(SplatDatabase& splats, int x, int y, int width, int height)
{
    // The alphamap grid is square, so one resolution bounds both directions. The layer count plays
    // no part here; SetAlphamaps accounts for it in the size of its array.
    const int resolution = splats.m_AlphamapResolution;
    if (!RectangleInside(x, y, width, height, resolution, resolution))
        RaiseQuarnException("Trying to access out-of-bounds terrain alphamap information.");
}

void CheckDetailRectangle(const DetailDatabase& details, int x, int y, int width, int height)
{
    // The detail grid is square as well. Only the rectangle is checked, not the layer number that
    // the detail calls pass along with it.
    const int resolution = details.GetResolution();
    if (!RectangleInside(x, y, width, height, resolution, resolution))
        RaiseQuarnException("Trying to access out-of-bounds terrain detail information.");
}
} // namespace

// ---- TerrainCollider ----

MonoObject* TerrainCollider_get_terrainData(MonoObject* self)
{
    return GetManagedWrapper(Unwrap<TerrainCollider>(self).GetTerrainData());
}

void TerrainCollider_set_terrainData(MonoObject* self, MonoObject* value)
{
    TerrainCollider& collider = Unwrap<TerrainCollider>(self);
    // The collider is given a reference built from the instance ID, not a raw pointer to the
    // asset.
    collider.SetTerrainData(PPtr<TerrainData>(InstanceIDOfWrapper(value)));
}

// ---- TerrainData: the asset and its users ----

void TerrainData_Ctor(MonoObject* self)
{
    TerrainData* data = static_cast<TerrainData*>(CreateObjectOfClass(ClassID::TerrainData));
    // If no engine object could be made, the managed object stays unlinked and the remaining steps
    // are skipped.
    if (data == nullptr)
        return;
    // Order matters: the defaults come first, because the heightmap resolution set next would
    // otherwise be overwritten by them. The wrapper is linked before the awake call, so the object
    // wakes with its defaults and its managed side in place.
    data->ResetToDefaults();
    data->m_Heightmap.SetResolution(0);
    LinkManagedWrapper(self, data);
    data->AwakeAfterLoad(kAwakeCreatedAtRunTime);
}

ScriptingBool TerrainData_HasUser(MonoObject* self, MonoObject* user)
{
    return ToScriptingBool(DataOf(self).HasUser(OptionalGameObject(user)));
}

void TerrainData_AddUser(MonoObject* self, MonoObject* user)
{
    DataOf(self).AddUser(OptionalGameObject(user));
}

void TerrainData_RemoveUser(MonoObject* self, MonoObject* user)
{
    DataOf(self).RemoveUser(OptionalGameObject(user));
}

// ---- Heights ----

int32_t TerrainData_get_heightmapResolution(MonoObject* self)
{
    // The width stands for the resolution here, while the rectangle checks on heights use the
    // width and the height separately.
    return DataOf(self).m_Heightmap.GetWidth();
}

MonoArray* TerrainData_GetHeights(MonoObject* self, int32_t xBase, int32_t yBase, int32_t width, int32_t height)
{
    const Heightmap& heightmap = DataOf(self).m_Heightmap;
    if (!RectangleInside(xBase, yBase, width, height, heightmap.GetWidth(), heightmap.GetHeight()))
        RaiseQuarnException("Trying to access out-of-bounds terrain height information.");
    MonoClass* floatClass = CommonClass(&CommonManagedClasses::single, "Single");
    // Height is the first dimension, so a script indexes the result as [y, x]. For a block 4 wide
    // and 2 high, element [1, 2] lies at flat position 1 * 4 + 2 = 6, and the heightmap has to
    // fill the values in that order.
    MonoArray* array = CreateManagedArray2D(floatClass, static_cast<uintptr_t>(height), static_cast<uintptr_t>(width));
    // An empty rectangle passes the check above and yields an empty array; there are no elements
    // to point at, so the copy is skipped.
    if (array != nullptr && width > 0 && height > 0)
        heightmap.GetHeights(xBase, yBase, width, height, GetManagedArrayData<float>(array));
    return array;
}

void TerrainData_Internal_SetHeights(MonoObject* self, int32_t xBase, int32_t yBase, int32_t width, int32_t height,
                                     MonoArray* heights)
{
    SetHeightsChecked(self, xBase, yBase, width, height, heights, false);
}

void TerrainData_Internal_SetHeightsDelayLOD(MonoObject* self, int32_t xBase, int32_t yBase, int32_t width,
                                             int32_t height, MonoArray* heights)
{
    // The true flag passes the delay on to the heightmap and also skips the tree update in
    // SetHeightsChecked. ComputeDelayedLod is the call that goes with it afterwards.
    SetHeightsChecked(self, xBase, yBase, width, height, heights, true);
}

MonoArray* TerrainData_ComputeDelayedLod(MonoObject* self)
{
    TerrainData& data = DataOf(self);
    std::vector<int> patches;
    // Runs the recomputation that delayed height writes put off and collects integers naming the
    // patches, which go back to the script. When none were waiting the list is empty and the array
    // has length 0.
    data.m_Heightmap.RecomputeInvalidPatches(patches);
    return CreateManagedArrayFromBuffer(patches.data(), patches.size(),
                                        CommonClass(&CommonManagedClasses::int32, "Int32"));
}

int32_t TerrainData_GetAdjustedSize(MonoObject* self, int32_t size)
{
    // Called only for its check of the receiver. The size calculation is static and uses nothing
    // from the asset, but a dead object should still be reported.
    DataOf(self);
    return Heightmap::GetAdjustedSize(size);
}

// ---- Waving grass ----

// ---- Details ----

int32_t TerrainData_get_detailResolution(MonoObject* self)
{
    return DataOf(self).m_DetailDatabase.GetResolution();
}

void TerrainData_SetDetailResolution(MonoObject* self, int32_t detailResolution, int32_t resolutionPerPatch)
{
    DetailDatabase& details = DataOf(self).m_DetailDatabase;
    // Both numbers are checked before the database is touched, so a raise leaves the old grid as
    // it was. A patch resolution of 0 raises, while a detail resolution of 0 is accepted.
    if (resolutionPerPatch < 1)
        RaiseQuarnException("The detail resolution per patch must be at least 1 (it is %d).", resolutionPerPatch);
    if (detailResolution < 0)
        RaiseQuarnException("The detail resolution must not be negative (it is %d).", detailResolution);
    details.SetDetailResolution(detailResolution, resolutionPerPatch);
}

void TerrainData_RefreshPrototypes(MonoObject* self)
{
    // Details and trees keep their prototypes in separate databases, so both have to be refreshed.
    TerrainData& data = DataOf(self);
    data.m_DetailDatabase.RefreshPrototypes();
    data.m_TreeDatabase.RefreshPrototypes();
}

MonoArray* TerrainData_get_detailPrototypes(MonoObject* self)
{
    const std::vector<DetailPrototype>& records = DataOf(self).m_DetailDatabase.m_DetailPrototypes;
    // The names in the lambda must match the fields of the managed DetailPrototype, and the setter
    // below reads the same twelve names. A field added to one side has to be added to the other,
    // or its value is lost on a round trip.
    return PrototypesToScript(records, CommonClass(&CommonManagedClasses::detailPrototype, "DetailPrototype"),
                              [](MonoObject* element, const DetailPrototype& record) {
                                  WriteReference(element, "m_Prototype", record.prototype.GetInstanceID());
                                  WriteReference(element, "m_PrototypeTexture", record.prototypeTexture.GetInstanceID());
                                  WriteField(element, "m_HealthyColor", record.healthyColor);
                                  WriteField(element, "m_DryColor", record.dryColor);
                                  WriteField(element, "m_MinWidth", record.minWidth);
                                  WriteField(element, "m_MaxWidth", record.maxWidth);
                                  WriteField(element, "m_MinHeight", record.minHeight);
                                  WriteField(element, "m_MaxHeight", record.maxHeight);
                                  WriteField(element, "m_NoiseSpread", record.noiseSpread);
                                  WriteField(element, "m_BendFactor", record.bendFactor);
                                  // The cast fixes T to a 32-bit integer, so WriteField hands over
                                  // four bytes whatever type the record uses. The setter reads the
                                  // field back as int32_t too.
                                  WriteField(element, "m_RenderMode", int32_t(record.renderMode));
                                  WriteField(element, "m_UsePrototypeMesh", int32_t(record.usePrototypeMesh));
                              });
}

void TerrainData_set_detailPrototypes(MonoObject* self, MonoArray* value)
{
    TerrainData& data = DataOf(self);
    // Must stay ahead of the vector below. A raise leaves this function without a normal return,
    // so nothing that owns memory may exist yet.
    CheckPrototypeArray(value);
    std::vector<DetailPrototype> records;
    ConvertPrototypes(value, records, [](MonoObject* element, DetailPrototype& record) {
        // A prototype uses a mesh object or a texture, and the reference that is not set becomes
        // ID 0 and is stored as an empty pointer.
        record.prototype = PPtr<GameObject>(OptionalReferenceID(element, "m_Prototype", ClassID::GameObject));
        record.prototypeTexture =
            PPtr<Texture2D>(OptionalReferenceID(element, "m_PrototypeTexture", ClassID::Texture2D));
        record.healthyColor = ReadField<ColorRGBAf>(element, "m_HealthyColor");
        record.dryColor = ReadField<ColorRGBAf>(element, "m_DryColor");
        record.minWidth = ReadField<float>(element, "m_MinWidth");
        record.maxWidth = ReadField<float>(element, "m_MaxWidth");
        record.minHeight = ReadField<float>(element, "m_MinHeight");
        record.maxHeight = ReadField<float>(element, "m_MaxHeight");
        record.noiseSpread = ReadField<float>(element, "m_NoiseSpread");
        record.bendFactor = ReadField<float>(element, "m_BendFactor");
        record.renderMode = ReadField<int32_t>(element, "m_RenderMode");
        record.usePrototypeMesh = ReadField<int32_t>(element, "m_UsePrototypeMesh");
        // Scripts have no field for this, so each record gets 1, and assigning prototypes from a
        // script replaces whatever factor the asset held before.
        record.lightmapFactor = 1.0f;
    });
    // The new list replaces the old one as a whole, and only after every element has been
    // converted.
    data.m_DetailDatabase.SetDetailPrototypes(records);
}

MonoArray* TerrainData_GetSupportedLayers(MonoObject* self, int32_t xBase, int32_t yBase, int32_t totalWidth,
                                          int32_t totalHeight)
{
    const DetailDatabase& details = DataOf(self).m_DetailDatabase;
    MonoClass* intClass = CommonClass(&CommonManagedClasses::int32, "Int32");
    // First of two passes: with a null output the call only counts the layers. The second pass
    // must use the same rectangle, or the array made from this count would not fit.
    const int count = details.GetSupportedLayers(xBase, yBase, totalWidth, totalHeight, nullptr);
    if (intClass == nullptr)
        return nullptr;
    // A count below zero is treated as zero, since the cast to an unsigned size would turn -1 into
    // an enormous length.
    MonoArray* array = mono_array_new(mono_domain_get(), intClass, static_cast<uintptr_t>(count > 0 ? count : 0));
    if (array != nullptr && count > 0)
        details.GetSupportedLayers(xBase, yBase, totalWidth, totalHeight, GetManagedArrayData<int32_t>(array));
    return array;
}

MonoArray* TerrainData_GetDetailLayer(MonoObject* self, int32_t xBase, int32_t yBase, int32_t width, int32_t height,
                                      int32_t layer)
{
    const DetailDatabase& details = DataOf(self).m_DetailDatabase;
    CheckDetailRectangle(details, xBase, yBase, width, height);
    // Height comes first as in GetHeights, so scripts read the amounts as [y, x].
    MonoArray* array = CreateManagedArray2D(CommonClass(&CommonManagedClasses::int32, "Int32"),
                                            static_cast<uintptr_t>(height), static_cast<uintptr_t>(width));
    if (array != nullptr && width > 0 && height > 0)
        details.GetLayer(xBase, yBase, width, height, layer, GetManagedArrayData<int32_t>(array));
    return array;
}

void TerrainData_Internal_SetDetailLayer(MonoObject* self, int32_t xBase, int32_t yBase, int32_t totalWidth,
                                         int32_t totalHeight, int32_t detailIndex, MonoArray* data)
{
    DetailDatabase& details = DataOf(self).m_DetailDatabase;
    CheckDetailRectangle(details, xBase, yBase, totalWidth, totalHeight);
    // The array must hold exactly one value for each cell of the rectangle: 16 by 8 cells need
    // 128. This covers one layer only, the one named by detailIndex.
    const int32_t* values = CheckedBlock<int32_t>(data, static_cast<int64_t>(totalWidth) * totalHeight);
    if (values != nullptr)
        details.SetLayer(xBase, yBase, totalWidth, totalHeight, detailIndex, values);
}

// ---- Trees ----

MonoArray* TerrainData_get_treeInstances(MonoObject* self)
{
    const std::vector<TreeInstance>& instances = DataOf(self).m_TreeDatabase.m_Instances;
    // The records are copied as raw bytes in one go, which works only while the managed
    // TreeInstance has the same layout as the engine's.
    return CreateManagedArrayFromBuffer(instances.data(), instances.size(),
                                        CommonClass(&CommonManagedClasses::treeInstance, "TreeInstance"));
}

void TerrainData_set_treeInstances(MonoObject* self, MonoArray* value)
{
    TreeDatabase& trees = DataOf(self).m_TreeDatabase;
    // Tested before the list is resized, so a null array raises with the existing trees untouched.
    if (value == nullptr)
        RaiseNullReferenceForObject(nullptr);
    // Stops the build when the engine struct changes size. The managed struct has to change with
    // it, because the copy below converts no fields.
    static_assert(sizeof(TreeInstance) == 36, "tree instances cross to scripts as 36 raw bytes");
    const size_t count = GetManagedArrayLength(value);
    trees.m_Instances.resize(count);
    // Three trees copy 3 * 36 = 108 bytes. With no trees the copy is skipped, since an empty
    // vector may have no data pointer to give.
    if (count != 0)
        std::memcpy(trees.m_Instances.data(), GetManagedArrayData<TreeInstance>(value), count * sizeof(TreeInstance));
    // Takes no arguments and works from m_Instances, so it must follow the copy. It is also called
    // for an empty array, so that removing all trees takes effect.
    trees.SetTreeInstances();
}

MonoArray* TerrainData_get_treePrototypes(MonoObject* self)
{
    const std::vector<TreePrototype>& records = DataOf(self).m_TreeDatabase.m_TreePrototypes;
    // Tree prototypes carry only a prefab and a bend factor; the setter below reads the same two
    // fields.
    return PrototypesToScript(records, CommonClass(&CommonManagedClasses::treePrototype, "TreePrototype"),
                              [](MonoObject* element, const TreePrototype& record) {
                                  WriteReference(element, "m_Prefab", record.prefab.GetInstanceID());
                                  WriteField(element, "m_BendFactor", record.bendFactor);
                              });
}

void TerrainData_set_treePrototypes(MonoObject* self, MonoArray* value)
{
    TerrainData& data = DataOf(self);
    // Same order as for the detail prototypes: check all elements, then create the vector, then
    // convert and hand over.
    CheckPrototypeArray(value);
    std::vector<TreePrototype> records;
    ConvertPrototypes(value, records, [](MonoObject* element, TreePrototype& record) {
        record.prefab = PPtr<GameObject>(OptionalReferenceID(element, "m_Prefab", ClassID::GameObject));
        record.bendFactor = ReadField<float>(element, "m_BendFactor");
    });
    data.m_TreeDatabase.SetTreePrototypes(records);
}

ScriptingBool TerrainData_HasTreeInstances(MonoObject* self)
{
    return ToScriptingBool(!DataOf(self).m_TreeDatabase.m_Instances.empty());
}

// ---- Alphamaps ----

MonoArray* TerrainData_GetAlphamaps(MonoObject* self, int32_t x, int32_t y, int32_t width, int32_t height)
{
    SplatDatabase& splats = DataOf(self).m_SplatDatabase;
    CheckAlphamapRectangle(splats, x, y, width, height);
    const int layers = splats.GetLayerCount();
    // The layers form the last dimension, so all weights of one sample lie together. With width 2
    // and 3 layers, element [1, 0, 2] is at flat position (1 * 2 + 0) * 3 + 2 = 8.
    MonoArray* array = CreateManagedArray3D(CommonClass(&CommonManagedClasses::single, "Single"),
                                            static_cast<uintptr_t>(height), static_cast<uintptr_t>(width),
                                            static_cast<uintptr_t>(layers));
    // A terrain without splat layers gives an array whose last dimension is 0, so there is nothing
    // to fill even for a valid rectangle.
    if (array != nullptr && width > 0 && height > 0 && layers > 0)
        splats.GetAlphamaps(x, y, width, height, GetManagedArrayData<float>(array));
    return array;
}

int32_t TerrainData_get_alphamapResolution(MonoObject* self)
{
    return DataOf(self).m_SplatDatabase.m_AlphamapResolution;
}

void TerrainData_Internal_SetAlphamaps(MonoObject* self, int32_t x, int32_t y, int32_t width, int32_t height,
                                       MonoArray* map)
{
    SplatDatabase& splats = DataOf(self).m_SplatDatabase;
    CheckAlphamapRectangle(splats, x, y, width, height);
    // The cast on the first factor makes the whole product 64-bit, as it is evaluated from left to
    // right. A 64 by 64 block with 4 layers needs 16384 values.
    const int64_t count = static_cast<int64_t>(width) * height * splats.GetLayerCount();
    // With no layers the count is 0, so only an empty array is accepted, and the null it yields
    // skips the write.
    const float* values = CheckedBlock<float>(map, count);
    if (values != nullptr)
        splats.SetAlphamaps(x, y, width, height, values);
}

MonoObject* TerrainData_GetAlphamapTexture(MonoObject* self, int32_t index)
{
    SplatDatabase& splats = DataOf(self).m_SplatDatabase;
    // With two alphamaps the indices 0 and 1 pass, and 2 raises with the range given as 0..1.
    if (index < 0 || index >= splats.GetAlphamapCount())
        RaiseIndexOutOfRangeException("Alphamap index %d is outside 0..%d.", index, splats.GetAlphamapCount() - 1);
    return GetManagedWrapper(splats.GetAlphamapTexture(index));
}

MonoArray* TerrainData_get_splatPrototypes(MonoObject* self)
{
    const std::vector<SplatPrototype>& records = DataOf(self).m_SplatDatabase.m_Splats;
    // Only the texture is an object reference; tile size and offset are written as whole
    // two-component values, and the setter reads them back with the same type.
    return PrototypesToScript(records, CommonClass(&CommonManagedClasses::splatPrototype, "SplatPrototype"),
                              [](MonoObject* element, const SplatPrototype& record) {
                                  WriteReference(element, "m_Texture", record.texture.GetInstanceID());
                                  WriteField(element, "m_TileSize", record.tileSize);
                                  WriteField(element, "m_TileOffset", record.tileOffset);
                              });
}

void TerrainData_set_splatPrototypes(MonoObject* self, MonoArray* value)
{
    TerrainData& data = DataOf(self);
    CheckPrototypeArray(value);
    std::vector<SplatPrototype> records;
    ConvertPrototypes(value, records, [](MonoObject* element, SplatPrototype& record) {
        // An unset texture becomes ID 0, so a splat without a texture is still passed on and keeps
        // its place in the list.
        record.texture = PPtr<Texture2D>(OptionalReferenceID(element, "m_Texture", ClassID::Texture2D));
        record.tileSize = ReadField<Vector2f>(element, "m_TileSize");
        record.tileOffset = ReadField<Vector2f>(element, "m_TileOffset");
    });
    // Hands over the complete list after all conversions, so a null element, which raises earlier,
    // leaves the old splats unchanged.
    data.m_SplatDatabase.SetSplatPrototypes(records);
}

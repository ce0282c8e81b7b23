/*
 * Drives the persistent manager end to end: tests write serialized files into a temporary data
 * folder, turn a path and local ID into an instance ID, and let a PPtr conversion or
 * LoadObjectForInstanceID do the read. Giving out an ID and reading its object are separate steps,
 * and many assertions check the state between the two. Exact ID values hold because the manager is
 * fresh when a test starts, so the order of first requests matters. Queries that reach open files,
 * such as GetSerializedFile and IsStreamLoaded, run between Lock and Unlock. The later tests cover
 * streams held in memory or outside the data folder, and the names and stored paths the manager
 * refuses.
 */
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "PlatformDependent/Posix/FileSystem.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Serialize/TransferFunctions/MemoryCacher.h"
#include "Runtime/Serialize/TransferFunctions/PersistentReferenceMapper.h"
#include "Tests/Serialize/PersistentManagerTestSupport.h"

using namespace persistenttest;

namespace
{
// CountOf looks for this text in the captured log, so it has to match the manager's message letter
// for letter, spelling included.
const char* const kAlreadyLoaded = "Tryng to load a stream which is already loaded.";

// A file that cannot be opened gives an empty vector, not a failure.
std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    // Stream-buffer iterators take the raw bytes; formatted extraction would skip those that look
    // like white space.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Replaces an existing file. The parent folder must exist already, and a failed write is not
// reported.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A stream held in memory as the web stream holds it: blocks of MemoryCacher::kBlockSize bytes.
struct MemoryStream
{
    // Blocks hands out pointers into this buffer, so it must not be resized or destroyed while
    // they are in use.
    std::vector<uint8_t> bytes;
    std::vector<const uint8_t*> Blocks() const
    {
        std::vector<const uint8_t*> blocks;
        // The last block may be shorter than kBlockSize and nothing here marks its end, so callers
        // pass the byte count beside the blocks. Empty bytes give no blocks.
        for (size_t offset = 0; offset < bytes.size(); offset += MemoryCacher::kBlockSize)
            blocks.push_back(bytes.data() + offset);
        return blocks;
    }
};

// Adds a one-line load by place and a one-line file writer to the shared fixture.
class PersistentManagerFileTest : public PersistentManagerTest
{
protected:
    // Gives the place an instance ID if it has none yet, then resolves it; a missing file or
    // object comes back as null.
    LoadProbe* Load(const std::string& path, int32_t localID)
    {
        // The return converts the temporary PPtr to a raw pointer, and that conversion reads the
        // object when it is not in memory.
        return PPtr<LoadProbe>(m_Manager->GetInstanceIDForLocalID(path, localID));
    }

    // One probe file, written into the data folder (or beside it) under fileName.
    void WriteProbeFile(const std::string& fileName, const char* name, int32_t value, const std::string& folder = "")
    {
        // The probe is stored under local ID 1, which is why callers follow up with Load(fileName,
        // 1). WriteDataFolder deletes all probes made so far, so a pointer from an earlier
        // MakeProbe is dead after this call.
        DataFolderWriter writer;
        EXPECT_TRUE(writer.AddFile(fileName).AddObject(*MakeProbe(name, value), 1));
        WriteDataFolder(writer, folder);
    }
};

TEST_F(PersistentManagerFileTest, ACrossFileReferenceLoadsItsFileOnDemand)
{
    WriteTwoFileFolder();
    LogCapture log;

    // Asking for the ID loads nothing, as the null lookup two lines down shows; the PPtr
    // conversion after it does the read.
    const int32_t firstID = m_Manager->GetInstanceIDForLocalID(kMainDataFileName, 1);
    EXPECT_EQ(2, firstID) << "the first file object of a fresh manager";
    EXPECT_EQ(nullptr, FindObjectByInstanceID(firstID));

    LoadProbe* a1 = PPtr<LoadProbe>(firstID);
    ASSERT_NE(nullptr, a1);
    EXPECT_STREQ("A1", a1->GetName());
    EXPECT_EQ(11, a1->m_Value);
    EXPECT_TRUE(a1->IsPersistent());
    EXPECT_EQ(std::vector<int>({kAwakeLoadedOnMainThread}), a1->awakeModes);
    // Repaired as the loading thread's objects are, before it woke.
    EXPECT_EQ(1, a1->consistencyChecks);
    // The field starts at -1, so 0 proves both that the check ran and that no wake-up came before
    // it.
    EXPECT_EQ(0, a1->awakeningsBeforeCheck);
    EXPECT_EQ(a1, FindObjectByInstanceID(firstID));

    // Reading A1 gave IDs to the places it references, but opened no other file.
    EXPECT_GT(a1->m_Shared.GetInstanceID(), 0);
    // GetInstanceID reads the stored ID without resolving the reference, which is what keeps the
    // second file closed up to here.
    EXPECT_EQ(kSharedAssets, m_Manager->GetPathNameOfInstanceID(a1->m_Shared.GetInstanceID()));
    m_Manager->Lock();
    EXPECT_FALSE(m_Manager->IsStreamLoaded(kSharedAssets));
    m_Manager->Unlock();
    EXPECT_EQ(nullptr, FindObjectByInstanceID(a1->m_Shared.GetInstanceID()));

    // Converting the reference to a pointer resolves it, and with that opens the second file.
    LoadProbe* b1 = a1->m_Shared;
    ASSERT_NE(nullptr, b1);
    EXPECT_STREQ("B1", b1->GetName());
    EXPECT_EQ(21, b1->m_Value);
    m_Manager->Lock();
    EXPECT_TRUE(m_Manager->IsStreamLoaded(kSharedAssets));
    m_Manager->Unlock();

    // Two hops: A1 -> A2 in its own file, A2 -> B2 across, B2 -> B1 back to the object already read.
    LoadProbe* a2 = a1->m_Other;
    ASSERT_NE(nullptr, a2);
    LoadProbe* b2 = a2->m_Shared;
    ASSERT_NE(nullptr, b2);
    EXPECT_EQ(25, b2->m_Value);
    // The cast forces the PPtr to a pointer, so this compares object identity: B1 was not read a
    // second time.
    EXPECT_EQ(b1, static_cast<LoadProbe*>(b2->m_Other));
    EXPECT_EQ(m_Manager->GetInstanceIDForLocalID(kSharedAssets, 5), b2->GetInstanceID());
    EXPECT_TRUE(log.GetMessages().empty());
}

void SetVariant(SerializedFileWriter& writer);
// The variant travels through these two variables because WriteTwoFileFolder takes a plain
// function pointer, which cannot carry captured state.
uint32_t s_VariantVersion = 8;
bool s_VariantBigEndian = false;
// Applied to the writers of both files, so the test may check byte order on one file and version
// on the other.
void SetVariant(SerializedFileWriter& writer)
{
    EXPECT_TRUE(writer.SetFormatVersion(s_VariantVersion));
    writer.SetBigEndian(s_VariantBigEndian);
}

// Writes the same four objects in nine combinations of format version and byte order, and expects
// identical contents from each.
TEST_F(PersistentManagerFileTest, BigEndianAndOlderFormatVersionsReadTheSameObjects)
{
    const struct
    {
        uint32_t version;
        bool bigEndian;
    } variants[] = {{8, false}, {8, true}, {7, true}, {6, false}, {5, true}, {4, false}, {3, false}, {3, true}, {2, true}};
    for (const auto& variant : variants)
    {
        SCOPED_TRACE("version " + std::to_string(variant.version) + (variant.bigEndian ? " big-endian" : ""));
        // Both variables must be set before WriteTwoFileFolder, which calls SetVariant while it
        // writes.
        s_VariantVersion = variant.version;
        s_VariantBigEndian = variant.bigEndian;
        WriteTwoFileFolder(&SetVariant);
        // Drops the previous round's manager and file objects. Without this, the loads below could
        // return objects still in memory from the variant before.
        StartManager();
        LogCapture log;

        LoadProbe* a1 = Load(kMainDataFileName, 1);
        ASSERT_NE(nullptr, a1);
        LoadProbe* a2 = a1->m_Other;
        ASSERT_NE(nullptr, a2);
        LoadProbe* b1 = a1->m_Shared;
        LoadProbe* b2 = a2->m_Shared;
        ASSERT_NE(nullptr, b1);
        ASSERT_NE(nullptr, b2);
        // One joined string checks four names and four values at once, and a mismatch prints them
        // all together.
        EXPECT_EQ(std::string("A1 11 A2 12 B1 21 B2 25"),
                  std::string(a1->GetName()) + " " + std::to_string(a1->m_Value) + " " + a2->GetName() + " " +
                      std::to_string(a2->m_Value) + " " + b1->GetName() + " " + std::to_string(b1->m_Value) + " " +
                      b2->GetName() + " " + std::to_string(b2->m_Value));
        EXPECT_EQ(b1, static_cast<LoadProbe*>(b2->m_Other));
        m_Manager->Lock();
        // Equating big-endian with swapped assumes the tests run on a little-endian machine.
        EXPECT_EQ(variant.bigEndian, m_Manager->GetSerializedFile(kMainDataFileName)->IsSwapped());
        EXPECT_EQ(variant.version, m_Manager->GetSerializedFile(kSharedAssets)->GetFormatVersion());
        m_Manager->Unlock();
        EXPECT_TRUE(log.GetMessages().empty());
    }
}

// No file is written here: IDs are given out for a path and local ID alone, whether or not the
// file exists.
TEST_F(PersistentManagerFileTest, InstanceIDsCountUpByTwoAndContinueAfterTheReservedBlock)
{
    EXPECT_EQ(2, m_Manager->GetInstanceIDForLocalID("a", 7));
    EXPECT_EQ(4, m_Manager->GetInstanceIDForLocalID("a", 8));
    EXPECT_EQ(2, m_Manager->GetInstanceIDForLocalID("a", 7)) << "a place keeps its ID";
    EXPECT_EQ(0, m_Manager->GetInstanceIDForLocalID("a", 0)) << "local ID 0 never names an object";

    // After 2 and 4 the next ID would be 6; the reservation moves the counter on, so the next
    // place gets 10002.
    m_Manager->ReserveInstanceIDs();
    EXPECT_EQ(10002, m_Manager->GetInstanceIDForLocalID("b", 1));
    // Run-time objects count in negative numbers, and the first one after the reservation mirrors
    // the file side with -10002. It is not in m_Probes, so the test deletes it itself.
    Object* runTime = CreateObjectOfClass(LoadProbe::kClassID);
    EXPECT_EQ(-10002, runTime->GetInstanceID());
    DeleteObject(runTime);

    // Past the reserved block already: reserving again changes nothing.
    m_Manager->ReserveInstanceIDs();
    EXPECT_EQ(10004, m_Manager->GetInstanceIDForLocalID("b", 2));
}

TEST_F(PersistentManagerFileTest, PathsDifferingOnlyInCaseNameOneFileUnderTheFirstSpelling)
{
    // The second argument decides what an unknown path does: true registers it under a new index,
    // false just looks it up and returns -1.
    const int index = m_Manager->GetFileIndexForPath("Level1", true);
    EXPECT_EQ(index, m_Manager->GetFileIndexForPath("LEVEL1", false));
    // Being exactly one higher shows that the lookup of LEVEL1 used up no index.
    EXPECT_EQ(index + 1, m_Manager->GetFileIndexForPath("level2", true));
    EXPECT_EQ(-1, m_Manager->GetFileIndexForPath("level3", false));
    EXPECT_EQ("Level1", m_Manager->GetPathForFileIndex(index));
    EXPECT_EQ(m_Manager->GetInstanceIDForLocalID("level1", 3), m_Manager->GetInstanceIDForLocalID("LeVeL1", 3));
    // The ID was asked for as "level1", yet the path comes back in the spelling registered first.
    EXPECT_EQ("Level1", m_Manager->GetPathNameOfInstanceID(m_Manager->GetInstanceIDForLocalID("level1", 3)));
    // An ID that belongs to no file has an empty path name.
    EXPECT_EQ("", m_Manager->GetPathNameOfInstanceID(-12));
}

TEST_F(PersistentManagerFileTest, ReferencesOutsideTheFilesTablesReadAsNull)
{
    LoadProbe* probe = MakeProbe("Dangling", 1);
    // No object has these IDs. They are keys that MapExternalObject turns into chosen pairs of
    // file ID and local ID, which is how broken references get into the file on purpose.
    probe->m_Other.SetInstanceID(-5000);
    probe->m_Shared.SetInstanceID(-5002);
    DataFolderWriter writer;
    SerializedFileWriter& file = writer.AddFile(kMainDataFileName);
    file.AddObject(*probe, 1);
    FileIdentifier shared;
    shared.pathName = kSharedAssets;
    // File ID 2 is past the one external reference; local ID 0 is the null reference.
    file.MapExternalObject(-5000, file.AddExternalRef(shared) + 1, 3);
    file.MapExternalObject(-5002, 1, 0);
    WriteDataFolder(writer);

    LoadProbe* loaded = Load(kMainDataFileName, 1);
    ASSERT_NE(nullptr, loaded);
    // Checks the stored ID and not the pointer: 0 means the reference was dropped while reading,
    // whereas a null pointer could also come from a failed load.
    EXPECT_EQ(0, loaded->m_Other.GetInstanceID());
    EXPECT_EQ(0, loaded->m_Shared.GetInstanceID());
}

// File references are relative to the active file, so the conversions run between PushActiveFile
// and PopActiveFile, with the lock held throughout.
TEST_F(PersistentManagerFileTest, WritingAReferenceToANewFileAppendsItAsTheNextFileID)
{
    WriteTwoFileFolder();
    const int32_t inShared = m_Manager->GetInstanceIDForLocalID(kSharedAssets, 5);
    // "level3" does not exist on disk; a reference needs just its path and a local ID.
    const int32_t inThird = m_Manager->GetInstanceIDForLocalID("level3", 9);

    m_Manager->Lock();
    ASSERT_TRUE(m_Manager->PushActiveFile(kMainDataFileName));
    // Taken before the conversions because one of them appends to this list.
    const size_t externalsBefore = m_Manager->GetSerializedFile(kMainDataFileName)->GetExternalRefs().size();
    int32_t fileID = -1;
    int32_t localID = -1;
    InstanceIDToFileReference(inShared, fileID, localID);
    EXPECT_EQ(1, fileID);
    EXPECT_EQ(5, localID);
    InstanceIDToFileReference(inThird, fileID, localID);
    // File ID 0 is the active file itself, so external references count from 1. With one entry in
    // the list beforehand, the appended one sits at index 1 and gets file ID 2.
    EXPECT_EQ(static_cast<int32_t>(externalsBefore) + 1, fileID);
    EXPECT_EQ(9, localID);
    EXPECT_EQ("level3", m_Manager->GetSerializedFile(kMainDataFileName)->GetExternalRefs().back().pathName);
    // Reading back through the new number finds the same place.
    EXPECT_EQ(inThird, FileReferenceToInstanceID(fileID, 9));
    // File ID 0 resolves within the active file, without going through the external references.
    EXPECT_EQ(m_Manager->GetInstanceIDForLocalID(kMainDataFileName, 2), FileReferenceToInstanceID(0, 2));
    // An ID without a place sets both outputs to 0, overwriting the numbers left by the call
    // before.
    InstanceIDToFileReference(-12, fileID, localID);
    EXPECT_EQ(0, fileID);
    EXPECT_EQ(0, localID);
    m_Manager->PopActiveFile();
    m_Manager->Unlock();

    // Outside any active file nothing converts.
    InstanceIDToFileReference(inShared, fileID, localID);
    EXPECT_EQ(0, fileID);
    EXPECT_EQ(0, FileReferenceToInstanceID(1, 5));
}

TEST_F(PersistentManagerFileTest, PathRemapsKeepTheFirstEntryAndFallBackToTheDataFolder)
{
    m_Manager->SetPathRemap("a", "x");
    // Differs from the first key in case alone, so it counts as the same entry and the earlier
    // target stays.
    m_Manager->SetPathRemap("A", "y");
    EXPECT_EQ("x", m_Manager->GetRemappedPath("a"));
    EXPECT_EQ("x", m_Manager->GetRemappedPath("A"));
    // With an empty target the path resolves as if it had no remap, which puts it under the data
    // folder.
    m_Manager->SetPathRemap("a", "");
    EXPECT_EQ(m_DataFolder + "/a", m_Manager->GetRemappedPath("a"));
    // An absolute path comes back unchanged and is not joined to the data folder.
    EXPECT_EQ("/abs/file", m_Manager->GetRemappedPath("/abs/file"));
}

TEST_F(PersistentManagerFileTest, TheDefaultResourcesFileIsOpenedThroughItsRemapAndHidesItsObjects)
{
    std::filesystem::create_directories(m_DataFolder + "/Resources");
    WriteProbeFile("Resources/quarn default resources", "Builtin", 3);
    WriteProbeFile("plain.assets", "Plain", 4);
    m_Manager->SetPathRemap(kDefaultResourcesPath, m_DataFolder + "/Resources/quarn default resources");

    // The data folder has no Library folder, so this load can succeed only through the remap set
    // above.
    LoadProbe* builtin = Load("Library/Quarn Default Resources", 1);
    ASSERT_NE(nullptr, builtin);
    EXPECT_EQ(3, builtin->m_Value);
    EXPECT_EQ(0xF, builtin->GetHideFlags());
    LoadProbe* plain = Load("plain.assets", 1);
    ASSERT_NE(nullptr, plain);
    // The control case: an ordinary file written the same way leaves its object's hide flags at 0.
    EXPECT_EQ(0, plain->GetHideFlags());
}

TEST_F(PersistentManagerFileTest, ResourceImagesBesideAFileAreOpenedWithIt)
{
    WriteProbeFile("sharedassets1.assets", "Textured", 1);
    // The images are matched by the file's full name plus a suffix, and have to be in place before
    // the file is opened.
    WriteBytes(m_DataFolder + "/sharedassets1.assets.resourceImage", std::vector<uint8_t>(37, 0xAB));
    WriteBytes(m_DataFolder + "/sharedassets1.assets.streamingResourceImage", std::vector<uint8_t>(5, 1));

    m_Manager->Lock();
    // Nothing has been loaded from this file yet, so this call opens it and picks up the images
    // with it.
    SerializedFile* file = m_Manager->GetSerializedFile("sharedassets1.assets");
    ASSERT_NE(nullptr, file);
    const ResourceImageGroup& images = file->GetResourceImages();
    // No GPU image was written, so its slot stays null and opening the file succeeds all the same.
    EXPECT_EQ(nullptr, images.images[kGPUResourceImage]);
    ASSERT_NE(nullptr, images.images[kResourceImage]);
    EXPECT_EQ(37u, images.images[kResourceImage]->GetSize());
    ASSERT_NE(nullptr, images.images[kStreamingResourceImage]);
    EXPECT_EQ(nullptr, images.images[kStreamingResourceImage]->GetData()) << "a streamed image keeps its path only";
    m_Manager->Unlock();
}

TEST_F(PersistentManagerFileTest, MissingFilesAndObjectsReadAsNullWithoutMessages)
{
    WriteTwoFileFolder();
    LogCapture log;
    EXPECT_EQ(nullptr, Load("no such file", 1));
    // The main file holds local IDs 1 and 2, so 3 is a missing object in a file that does exist.
    EXPECT_EQ(nullptr, Load(kMainDataFileName, 3));
    EXPECT_EQ(nullptr, LoadObjectForInstanceID(4444)) << "an ID no file owns";
    EXPECT_EQ(-1, m_Manager->GetClassIDOfLocalID(kMainDataFileName, 3));
    EXPECT_EQ(LoadProbe::kClassID, m_Manager->GetClassIDOfLocalID(kMainDataFileName, 2));
    EXPECT_TRUE(log.GetMessages().empty());
}

TEST_F(PersistentManagerFileTest, AvailabilityNeedsAListedObjectOfACreatableClass)
{
    WriteTwoFileFolder();
    const int32_t a2 = m_Manager->GetInstanceIDForLocalID(kMainDataFileName, 2);
    EXPECT_TRUE(IsObjectAvailable(a2));
    EXPECT_EQ(nullptr, FindObjectByInstanceID(a2)) << "asking does not load";
    EXPECT_FALSE(IsObjectAvailable(m_Manager->GetInstanceIDForLocalID(kMainDataFileName, 3)));
    EXPECT_FALSE(IsObjectAvailable(m_Manager->GetInstanceIDForLocalID("no such file", 1)));
    // File IDs count up in even steps, so no place can own 31.
    EXPECT_FALSE(IsObjectAvailable(31));

    // A class whose subsystem is not built has a registry row but no factory.
    DataFolderWriter writer;
    // The object is listed in its file, which leaves the class that cannot be created as the
    // reason for the answer below.
    writer.AddFile("other.assets").AddRawObject(1, ClassID::Camera, ClassID::Camera, std::vector<uint8_t>(4, 0));
    WriteDataFolder(writer);
    EXPECT_FALSE(IsObjectAvailable(m_Manager->GetInstanceIDForLocalID("other.assets", 1)));
}

TEST_F(PersistentManagerFileTest, DestroyingAFileObjectMarksItDestroyedInItsFile)
{
    WriteTwoFileFolder();
    LoadProbe* a2 = Load(kMainDataFileName, 2);
    ASSERT_NE(nullptr, a2);
    const int32_t oldID = a2->GetInstanceID();
    // Destroying does two things in the manager: the place loses its ID, and the file's entry
    // counts as destroyed from then on. The first alone would still let a new ID load the object.
    DeleteObject(a2);

    const int32_t newID = m_Manager->GetInstanceIDForLocalID(kMainDataFileName, 2);
    EXPECT_NE(oldID, newID) << "the place was forgotten";
    // The new ID is valid as a number but names a destroyed entry, so it does not bring the object
    // back.
    EXPECT_EQ(nullptr, LoadObjectForInstanceID(newID));
    EXPECT_EQ(nullptr, LoadObjectForInstanceID(oldID));
    EXPECT_FALSE(IsObjectAvailable(newID));
}

TEST_F(PersistentManagerFileTest, AnUnloadedFileObjectCanBeReadAgainUnderANewID)
{
    WriteTwoFileFolder();
    LoadProbe* a2 = Load(kMainDataFileName, 2);
    ASSERT_NE(nullptr, a2);
    const int32_t oldID = a2->GetInstanceID();
    // Unloading also frees the place's ID, but unlike DeleteObject it leaves the entry readable.
    // The old pointer is dead after this.
    UnloadObjectByInstanceID(oldID);
    EXPECT_EQ(nullptr, FindObjectByInstanceID(oldID));

    LoadProbe* again = Load(kMainDataFileName, 2);
    ASSERT_NE(nullptr, again);
    EXPECT_NE(oldID, again->GetInstanceID());
    EXPECT_EQ(12, again->m_Value);
}

TEST_F(PersistentManagerFileTest, ForgettingAnObjectThatIsNotPersistentChangesNothing)
{
    WriteTwoFileFolder();
    LoadProbe* a2 = Load(kMainDataFileName, 2);
    ASSERT_NE(nullptr, a2);
    const int32_t id = a2->GetInstanceID();
    // ForgetObject goes by this flag: with it cleared, even kForgetObjectDestroyed leaves both the
    // ID and the path in place.
    a2->SetIsPersistent(false);
    m_Manager->ForgetObject(id, kForgetObjectDestroyed);
    EXPECT_EQ(id, m_Manager->GetInstanceIDForLocalID(kMainDataFileName, 2));
    EXPECT_EQ(kMainDataFileName, m_Manager->GetPathNameOfInstanceID(id));
}

TEST_F(PersistentManagerFileTest, ForgettingAFileKeepsItsObjectsButNotTheirPlaces)
{
    WriteTwoFileFolder();
    LoadProbe* a1 = Load(kMainDataFileName, 1);
    ASSERT_NE(nullptr, a1);
    EXPECT_FALSE(m_Manager->ForgetFile("never seen"));
    EXPECT_TRUE(m_Manager->ForgetFile(kMainDataFileName));
    EXPECT_EQ(a1, FindObjectByInstanceID(a1->GetInstanceID()));
    EXPECT_EQ("", m_Manager->GetPathNameOfInstanceID(a1->GetInstanceID()));
    // Asking again registers the place afresh, so the object still in memory and the place in the
    // file no longer share an ID.
    EXPECT_NE(a1->GetInstanceID(), m_Manager->GetInstanceIDForLocalID(kMainDataFileName, 1));
    // Forgetting one file leaves the places of other files alone, even those that became known
    // through its references.
    EXPECT_EQ(kSharedAssets, m_Manager->GetPathNameOfInstanceID(a1->m_Shared.GetInstanceID()));
}

TEST_F(PersistentManagerFileTest, ReloadFromDiskRestoresTheStoredState)
{
    WriteTwoFileFolder();
    LogCapture log;
    LoadProbe* a1 = Load(kMainDataFileName, 1);
    ASSERT_NE(nullptr, a1);
    a1->m_Value = 999;
    a1->SetName("Changed");
    // The reload writes into the existing object, so a1 stays valid; it goes through the
    // consistency check and wake-up a second time.
    EXPECT_TRUE(m_Manager->ReloadFromDisk(a1));
    EXPECT_EQ(11, a1->m_Value);
    EXPECT_STREQ("A1", a1->GetName());
    EXPECT_EQ(std::vector<int>({kAwakeLoadedOnMainThread, kAwakeLoadedOnMainThread}), a1->awakeModes);
    EXPECT_EQ(2, a1->consistencyChecks);

    LoadProbe* runTime = MakeProbe("Run time", 1);
    EXPECT_FALSE(m_Manager->ReloadFromDisk(runTime));
    EXPECT_TRUE(log.Contains("Trying to reload asset from disk that is not stored on disk"));

    // Its file gone from disk and closed: the object stays as it is.
    a1->m_Value = 5;
    // Closed first, so that the reload has to go back to the disk and finds the file gone.
    m_Manager->UnloadStream(kMainDataFileName);
    std::filesystem::remove(m_DataFolder + "/" + kMainDataFileName);
    EXPECT_FALSE(m_Manager->ReloadFromDisk(a1));
    EXPECT_TRUE(log.Contains("Trying to reload asset but can't find object on disk"));
    EXPECT_EQ(5, a1->m_Value);
}

TEST_F(PersistentManagerFileTest, CollectsTheLoadedObjectsOfAFile)
{
    WriteTwoFileFolder();
    LoadProbe* a1 = Load(kMainDataFileName, 1);
    ASSERT_NE(nullptr, a1);
    std::set<int32_t> loaded;
    m_Manager->CollectLoadedInstanceIDsOfFile(kMainDataFileName, loaded);
    EXPECT_EQ(std::set<int32_t>({a1->GetInstanceID()}), loaded) << "A2 has an ID but is not loaded";
    // The cast inside the assertion is what loads A2; the second collection then finds two
    // objects.
    ASSERT_NE(nullptr, static_cast<LoadProbe*>(a1->m_Other));
    m_Manager->CollectLoadedInstanceIDsOfFile(kMainDataFileName, loaded);
    EXPECT_EQ(2u, loaded.size());
}

// A free function because CaptureConsole takes a plain function pointer.
void UnloadUnused(PersistentManager& manager)
{
    manager.UnloadUnusedStreams();
}

TEST_F(PersistentManagerFileTest, UnloadingUnusedStreamsKeepsMemoryStreamsAndTheIDsOfClosedFiles)
{
    WriteTwoFileFolder();
    WriteProbeFile("level1", "L", 31);
    MemoryStream stream;
    {
        SerializedFileWriter writer;
        writer.AddObject(*MakeProbe("M", 41), 1);
        ASSERT_TRUE(writer.WriteToVector(stream.bytes));
        // WriteToVector does not go through WriteDataFolder, so the test deletes the probes itself
        // once they are written. Clearing the list keeps the fixture from deleting them again.
        for (Object* probe : m_Probes)
            DeleteObject(probe);
        m_Probes.clear();
    }
    LoadProbe* a1 = Load(kMainDataFileName, 1);
    ASSERT_NE(nullptr, a1);
    ASSERT_NE(nullptr, Load(kSharedAssets, 1));
    ASSERT_NE(nullptr, Load("level1", 1));
    ASSERT_TRUE(m_Manager->LoadStreamFromMemory("CAB-memory", stream.Blocks(), 0, stream.bytes.size()));

    // Four files are open at this point, three from disk and one in memory. The three are closed
    // and one remains, since no file on disk could bring the memory stream back.
    EXPECT_EQ("Unloading 3 Unused Serialized files (Serialized files now loaded: 1 / Dirty serialized files: 0)\n",
              CaptureConsole(&UnloadUnused, *m_Manager));
    m_Manager->Lock();
    EXPECT_FALSE(m_Manager->IsStreamLoaded(kMainDataFileName));
    EXPECT_TRUE(m_Manager->IsStreamLoaded("CAB-memory"));
    m_Manager->Unlock();
    EXPECT_TRUE(m_Manager->IsMemoryOrExternalStream("CAB-memory"));

    // The IDs of the closed file stay valid: its file reopens on the next read.
    LoadProbe* a2 = a1->m_Other;
    ASSERT_NE(nullptr, a2);
    EXPECT_EQ(12, a2->m_Value);
    LoadProbe* inMemory = Load("CAB-memory", 1);
    ASSERT_NE(nullptr, inMemory);
    EXPECT_EQ(41, inMemory->m_Value);
}

TEST_F(PersistentManagerFileTest, AFileInsideAMemoryStreamReadsFromItsBaseOffset)
{
    MemoryStream stream;
    // Filler in front of the file: a reader that ignored the base offset would start in these 100
    // bytes and not at the file's header.
    stream.bytes.assign(100, 0xEE);
    {
        SerializedFileWriter writer;
        LoadProbe* probe = MakeProbe("Streamed", 77);
        probe->m_Shared.SetInstanceID(-7000);
        FileIdentifier sibling;
        sibling.pathName = "CAB-sibling";
        writer.MapExternalObject(-7000, writer.AddExternalRef(sibling), 1);
        writer.AddObject(*probe, 1);
        std::vector<uint8_t> file;
        ASSERT_TRUE(writer.WriteToVector(file));
        stream.bytes.insert(stream.bytes.end(), file.begin(), file.end());
        for (Object* made : m_Probes)
            DeleteObject(made);
        m_Probes.clear();
    }
    // The file starts at 100, while the last argument is the size of the whole stream with the
    // filler counted in.
    ASSERT_TRUE(m_Manager->LoadStreamFromMemory("CAB-main", stream.Blocks(), 100, stream.bytes.size()));
    EXPECT_TRUE(m_Manager->IsMemoryOrExternalStream("cab-MAIN"));
    LoadProbe* probe = Load("CAB-main", 1);
    ASSERT_NE(nullptr, probe);
    EXPECT_EQ(77, probe->m_Value);
    // Its external reference names another file of the same stream.
    EXPECT_EQ("CAB-sibling", m_Manager->GetPathNameOfInstanceID(probe->m_Shared.GetInstanceID()));

    // Unloading closes the file and also drops the name from the registered streams, so both are
    // checked.
    m_Manager->UnloadStream("CAB-main");
    EXPECT_FALSE(m_Manager->IsMemoryOrExternalStream("CAB-main"));
    m_Manager->Lock();
    EXPECT_FALSE(m_Manager->IsStreamLoaded("CAB-main"));
    m_Manager->Unlock();
}

// ---- Paths stored in files are outside input ----

TEST_F(PersistentManagerFileTest, StoredExternalPathsOutsideTheDataFolderAreRefused)
{
    // A real serialized file beside the data folder: the escaping paths below would reach it.
    WriteProbeFile("outside.assets", "Outside", 66, m_Root);
    // Parent steps, absolute paths, a drive letter and backslashes. The last one goes down one
    // folder and up two, so it ends outside although it starts with an ordinary folder name.
    const std::string unsafePaths[] = {"../outside.assets", m_Root + "/outside.assets", "/etc/passwd",
                                       "C:/outside.assets", "..\\outside.assets", "Resources/../../outside.assets"};
    LoadProbe* probe = MakeProbe("Referrer", 1);
    probe->m_Shared.SetInstanceID(-6000);
    DataFolderWriter writer;
    SerializedFileWriter& file = writer.AddFile(kMainDataFileName);
    file.AddObject(*probe, 1);
    // The IDs run from -6000 to -6010 in steps of two, one for each path. The probe refers to the
    // first; the others serve to put their paths in the file's table.
    int32_t fakeID = -6000;
    for (const std::string& path : unsafePaths)
    {
        FileIdentifier identifier;
        identifier.pathName = path;
        file.MapExternalObject(fakeID, file.AddExternalRef(identifier), 1);
        fakeID -= 2;
    }
    WriteDataFolder(writer);

    LogCapture log;
    LoadProbe* loaded = Load(kMainDataFileName, 1);
    ASSERT_NE(nullptr, loaded);
    EXPECT_EQ(0, loaded->m_Shared.GetInstanceID());
    for (const std::string& path : unsafePaths)
    {
        SCOPED_TRACE(path);
        EXPECT_EQ(-1, m_Manager->GetFileIndexForPath(path, false)) << "not even a file index was given out";
        int count = 0;
        // The search includes the quotation marks. Without them "../outside.assets" would also be
        // found in the message about "Resources/../../outside.assets" and be counted twice.
        for (const std::string& message : log.GetMessages())
            count += message.find("\"" + path + "\"") != std::string::npos ? 1 : 0;
        EXPECT_EQ(1, count);
    }
    // Every other file ID of the file still works (none here), and the file itself stays usable.
    EXPECT_EQ(1, loaded->m_Value);
}

TEST_F(PersistentManagerFileTest, ADownloadedStreamCannotTakeTheNameOfAGameFileOrAnUnsafeName)
{
    // Written but not opened, so the refusals below come from the file's presence in the data
    // folder and not from a name already open.
    WriteProbeFile("level1", "Real level", 1);
    MemoryStream stream;
    {
        SerializedFileWriter writer;
        writer.AddObject(*MakeProbe("Impostor", 2), 1);
        ASSERT_TRUE(writer.WriteToVector(stream.bytes));
        for (Object* probe : m_Probes)
            DeleteObject(probe);
        m_Probes.clear();
    }
    // The same bytes as a file on disk, so that both ways of loading a stream are tried with valid
    // content.
    WriteBytes(m_Root + "/download", stream.bytes);

    LogCapture log;
    for (const char* name : {"level1", "LEVEL1", "../level1", "/tmp/x", "C:/x"})
    {
        SCOPED_TRACE(name);
        EXPECT_FALSE(m_Manager->LoadStreamFromMemory(name, stream.Blocks(), 0, stream.bytes.size()));
        EXPECT_FALSE(m_Manager->LoadExternalStream(name, m_Root + "/download"));
        EXPECT_FALSE(m_Manager->IsMemoryOrExternalStream(name));
    }
    // Five names with two refused loads each make ten messages, so every refusal logs exactly
    // once.
    EXPECT_EQ(10u, log.GetMessages().size());
    LoadProbe* level = Load("level1", 1);
    ASSERT_NE(nullptr, level);
    EXPECT_STREQ("Real level", level->GetName());
}

// ---- Loading a stream under a name that is open already ----

TEST_F(PersistentManagerFileTest, LoadingAStreamUnderAnOpenNameIsRefusedAndTheOpenFileStaysIntact)
{
    // Both files go beside the data folder, so the name "CAB-bundle" clashes with no file inside
    // it.
    WriteProbeFile("first", "First", 1, m_Root);
    WriteProbeFile("second", "Second", 2, m_Root);
    MemoryStream stream;
    stream.bytes = ReadBytes(m_Root + "/second");

    ASSERT_TRUE(m_Manager->LoadExternalStream("CAB-bundle", m_Root + "/first"));
    EXPECT_TRUE(m_Manager->IsMemoryOrExternalStream("CAB-bundle"));
    m_Manager->Lock();
    // Kept past Unlock on purpose: the comparison further down shows that the refused loads did
    // not replace this file object.
    SerializedFile* open = m_Manager->GetSerializedFile("CAB-bundle");
    ASSERT_NE(nullptr, open);
    EXPECT_TRUE(open->IsMemoryOrExternalStream());
    m_Manager->Unlock();

    LogCapture log;
    EXPECT_FALSE(m_Manager->LoadExternalStream("CAB-bundle", m_Root + "/second"));
    EXPECT_FALSE(m_Manager->LoadExternalStream("cab-BUNDLE", m_Root + "/second"));
    EXPECT_FALSE(m_Manager->LoadStreamFromMemory("CAB-bundle", stream.Blocks(), 0, stream.bytes.size()));
    // One message for each refusal, the one spelled in a different case included.
    EXPECT_EQ(3, log.CountOf(kAlreadyLoaded));

    // Whoever held the open file still holds a live one, and it is still the one registered.
    m_Manager->Lock();
    EXPECT_EQ(open, m_Manager->GetSerializedFile("CAB-bundle"));
    // Reads through the old pointer, which goes further than comparing addresses: the file must
    // still list its object.
    EXPECT_TRUE(open->IsAvailable(1));
    m_Manager->Unlock();
    EXPECT_TRUE(m_Manager->IsMemoryOrExternalStream("CAB-bundle")) << "registered exactly once";
    LoadProbe* probe = Load("CAB-bundle", 1);
    ASSERT_NE(nullptr, probe);
    EXPECT_STREQ("First", probe->GetName());

    // A file opened from disk under the name is protected the same way.
    WriteProbeFile("sharedassets2.assets", "Disk", 3);
    ASSERT_NE(nullptr, Load("sharedassets2.assets", 1));
    EXPECT_FALSE(m_Manager->LoadExternalStream("sharedassets2.assets", m_Root + "/second"));
    // Three refusals from before plus this one. The file is open by now, so the message is again
    // the one for a loaded stream.
    EXPECT_EQ(4, log.CountOf(kAlreadyLoaded));

    // Once closed, the name can be used again.
    m_Manager->UnloadStream("CAB-bundle");
    EXPECT_FALSE(m_Manager->IsMemoryOrExternalStream("CAB-bundle"));
    EXPECT_TRUE(m_Manager->LoadExternalStream("CAB-bundle", m_Root + "/second"));
    // An unused name is not enough: the file behind it has to exist as well.
    EXPECT_FALSE(m_Manager->LoadExternalStream("CAB-other", m_Root + "/missing"));
}

TEST_F(PersistentManagerFileTest, TheManagerInstallsAndRemovesItsHooks)
{
    EXPECT_EQ(m_Manager.get(), GetPersistentManager());
    EXPECT_NE(nullptr, GetPersistentReferenceMapper());
    // With a manager in place the free function forwards to it and gets 2, the first ID of a fresh
    // manager.
    EXPECT_EQ(2, GetPersistentInstanceIDForLocalID("x", 1));
    // Destroying the manager has to take its hooks along; one left installed would lead the calls
    // below into a deleted object.
    m_Manager.reset();
    EXPECT_EQ(nullptr, GetPersistentManager());
    EXPECT_EQ(nullptr, GetPersistentReferenceMapper());
    EXPECT_EQ(0, GetPersistentInstanceIDForLocalID("x", 1));
    // The ID 2 was given out above, but with no manager there is nothing to load it.
    EXPECT_EQ(nullptr, LoadObjectForInstanceID(2));
}
} // namespace

// A level holding movies, loaded asynchronously while the player loop runs: its shared assets, two
// movie textures, are read on the PreloadManager's loading thread while every frame the main
// thread walks the video-texture list to update a movie already playing. The data folder is
// written by the project's own writer and read by the real persistent manager; the rest of the
// engine above the player is the level tests' stand-ins (Tests/Misc/LevelTestSupport.h).
//
// Under ThreadSanitizer (QUARN_SANITIZE=thread, see the README) this is the check that the
// loading thread never touches the list the main thread walks.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/Graphics/BaseVideoTexture.h"
#include "Runtime/Graphics/Movie/MoviePlayback.h"
#include "Runtime/Graphics/Movie/MovieTexture.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/LevelLoadServices.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Misc/PreloadData.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/Misc/LevelTestSupport.h"
#include "Tests/TestSupport/TestMovieWriter.h"
#include "Tools/SerializedFileWriter/DataFolderWriter.h"

namespace
{
// The movies' clock, stepped by the test a movie frame (1/16 s) at a time.
double gMovieLevelClock = 100.0;

double ReadMovieLevelClock()
{
    return gMovieLevelClock;
}

// Level 0 "Lobby" is "mainData"; level 1 "Cinema" is "level0", whose shared assets
// "sharedassets1.assets" hold the two movies its screens show.
const char* const kMovieLevelNames[] = {"Assets/Lobby.scene", "Assets/Cinema.scene"};

class MovieLevelLoadTest : public leveltest::LevelTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ProvideMovieClasses());
        LevelTest::SetUp();
        // The player's own video-texture services, as the graphics start-up installs them.
        GetPlayerLoopServices().updateAllVideoTextures = &BaseVideoTexture::UpdateVideoTextures;
        GetLevelLoadServices().pauseAllVideoTextures = &BaseVideoTexture::PauseVideoTextures;
        SetMovieRealtimeClock(&ReadMovieLevelClock);
        m_Movie = WriteTestMovie(FlatColourMovie(16, 16, 8));
        ASSERT_NO_FATAL_FAILURE(WriteGame());
        StartPersistentManager();
        ASSERT_EQ("", PlayerLoadGlobalManagers("mainData"));
        LevelLoadOperation* lobby =
            QueueLoadLevelOperation("mainData", GetSharedAssetsFileName(0), 0, LevelLoadOperation::kLoadMainData, true);
        GetPreloadManager().UpdatePreloadingOrWait();
        ASSERT_TRUE(lobby->IsDone());
        ASSERT_FALSE(lobby->HasFailed()) << m_Log.Dump();
        lobby->Release();
    }

    void TearDown() override
    {
        DeletePreloadManager();
        SetMovieRealtimeClock(nullptr);
        LevelTest::TearDown();
    }

    void WriteGame()
    {
        DataFolderWriter writer;
        writer.AddFile(GetSharedAssetsFileName(0));
        SerializedFileWriter& cinemaAssets = writer.AddFile(GetSharedAssetsFileName(1));
        MovieTexture* movies[2];
        std::vector<int32_t> preloaded;
        for (int i = 0; i < 2; ++i)
        {
            movies[i] = &MakeForFile<MovieTexture>();
            movies[i]->SetMovieData(m_Movie.data(), m_Movie.size());
            movies[i]->SetLoop(true);
            EXPECT_TRUE(cinemaAssets.AddObject(*movies[i], 2 + i));
            preloaded.push_back(movies[i]->GetInstanceID());
        }
        PreloadData& preload = MakeForFile<PreloadData>();
        preload.SetAssets(preloaded);
        EXPECT_TRUE(cinemaAssets.AddObject(preload, 1));

        SerializedFileWriter& mainData = writer.AddFile(kMainDataFileName);
        for (int slot = 0; slot < kGlobalManagerSlotCount; ++slot)
        {
            const ClassRTTI* rtti = LookupClassRTTI(GetGameManagerClassID(slot));
            if (rtti == nullptr || rtti->factory == nullptr)
                continue;
            Object* manager = MakeObject(rtti->classID);
            m_Managers.push_back(manager->GetInstanceID());
            if (slot == kBuildSettingsSlot)
                static_cast<BuildSettings*>(manager)->SetLevels(
                    std::vector<std::string>(kMovieLevelNames, kMovieLevelNames + 2));
            EXPECT_TRUE(mainData.AddObject(*manager, slot + 1));
        }
        EXPECT_TRUE(mainData.AddObject(MakeForFile<leveltest::Scene>(), 18));
        AddHierarchy(mainData, MakeGameObjectForFile("Lobby"), 30);

        // Each screen refers to its movie, which keeps it loaded with the level.
        SerializedFileWriter& cinema = writer.AddFile(GetLevelFileName(0));
        EXPECT_TRUE(cinema.AddObject(MakeForFile<leveltest::Scene>(), 1));
        for (int i = 0; i < 2; ++i)
        {
            const std::string name = "Screen" + std::to_string(i);
            GameObject& screen = MakeGameObjectForFile(name);
            FindProbe(name)->m_Asset = movies[i];
            AddHierarchy(cinema, screen, 10 + 10 * i);
        }

        WriteDataFolder(writer);
        for (int32_t instanceID : m_Managers)
            DeleteObject(FindObjectByInstanceID(instanceID));
    }

    // One frame of the player: the movie clock moves a movie frame on.
    static void Frame()
    {
        gMovieLevelClock += 1.0 / 16.0;
        PlayerLoop(true, true);
    }

    std::vector<uint8_t> m_Movie;
    std::vector<int32_t> m_Managers;
};

// The movie's colours as texels: a frame landed in a buffer when it holds one of them throughout.
bool ShowsAMovieFrame(const BaseVideoTexture& texture)
{
    const uint32_t* buffer = texture.GetFrameBuffer();
    if (buffer == nullptr)
        return false;
    for (int row = 0; row < texture.GetVideoHeight(); ++row)
        for (int x = 0; x < texture.GetVideoWidth(); ++x)
            if (buffer[row * texture.GetStride() + x] != buffer[0])
                return false;
    // Opaque black, the buffer before any frame, is not among the movie's colours.
    return buffer[0] != 0xFFu;
}
} // namespace

TEST_F(MovieLevelLoadTest, MoviesOfALevelLoadedAsynchronouslyJoinTheUpdateListOnTheMainThreadAndPlay)
{
    // Playing in the lobby: the player loop walks the list every frame the loading thread reads.
    // A projector kept across the level change refers to it, which keeps it loaded.
    MovieTexture& lobbyMovie = Make<MovieTexture>();
    lobbyMovie.SetMovieData(m_Movie.data(), m_Movie.size());
    lobbyMovie.AwakeAfterLoad(0);
    lobbyMovie.SetLoop(true);
    lobbyMovie.Play();
    GameObject& projector = MakeGameObject("Projector");
    FindProbe("Projector")->m_Asset = &lobbyMovie;
    DontDestroyOnLoad(&projector);
    ASSERT_EQ(1u, BaseVideoTexture::GetVideoTextureCount());
    // One frame first: a fast load can be read and integrated within the first frame, whose level
    // change pauses the lobby's movie before the loop's video pass gave it a frame.
    Frame();
    ASSERT_TRUE(ShowsAMovieFrame(lobbyMovie)) << "the lobby's movie plays before the load";

    LevelLoadOperation* load =
        QueueLoadLevelOperation(GetLevelFileName(0), GetSharedAssetsFileName(1), 1, LevelLoadOperation::kLoadLevel, false);
    ASSERT_NE(nullptr, load);
    for (int frame = 0; frame < 20000 && !load->IsDone(); ++frame)
    {
        Frame();
        // Lets the loading thread read between frames, as a frame's pacing does.
        if (!load->IsDone())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(load->IsDone());
    EXPECT_FALSE(load->HasFailed()) << m_Log.Dump();
    load->Release();
    EXPECT_TRUE(ShowsAMovieFrame(lobbyMovie)) << "the lobby's movie played while the level loaded";
    ASSERT_NE(nullptr, FindGameObject("Screen1"));

    // Both movies arrived, each in the list once; the level change paused the lobby's.
    std::vector<Object*> movies;
    Object::CollectObjectsOfClass(ClassID::MovieTexture, &movies);
    ASSERT_EQ(3u, movies.size());
    EXPECT_EQ(3u, BaseVideoTexture::GetVideoTextureCount());
    EXPECT_FALSE(lobbyMovie.IsPlaying());
    for (Object* movie : movies)
        static_cast<MovieTexture*>(movie)->Play();
    for (int frame = 0; frame < 2; ++frame)
        Frame();
    for (Object* movie : movies)
        EXPECT_TRUE(ShowsAMovieFrame(*static_cast<MovieTexture*>(movie))) << movie->GetInstanceID();
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
}

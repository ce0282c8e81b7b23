#pragma once

// A texture a terrain database makes for itself and owns: the splat database's base map, the
// detail database's atlas. It is held by instance ID, never by address: like every engine object
// it may be destroyed by others first (a script reaches it through Resources.FindObjectsOfTypeAll,
// a level teardown destroys objects one by one), and the owner then finds it gone.
//
// The loading thread may prepare one outside the instance-ID map (a "pending" texture, which
// nothing else can reach, so it is owned outright); the main thread enters it into the map when the
// asset wakes. Everything else runs on the main thread.

#include <cstdint>

class Texture2D;

class TerrainOwnedTexture
{
public:
    TerrainOwnedTexture() = default;
    // Main thread: destroys the texture when it still exists, and any pending one.
    ~TerrainOwnedTexture();
    TerrainOwnedTexture(const TerrainOwnedTexture&) = delete;
    TerrainOwnedTexture& operator=(const TerrainOwnedTexture&) = delete;

    // Main thread. The texture, or null when none was made or it was destroyed since.
    Texture2D* Get() const;
    int32_t GetInstanceID() const { return m_InstanceID; }
    // A new texture in the instance-ID map, reset to its defaults, in place of any earlier one
    // (which is destroyed); null when the class cannot be made.
    Texture2D* Create();
    void Destroy();

    // Any thread (the loading thread): a new texture outside the map, reset to its defaults, in
    // place of an earlier pending one.
    Texture2D* CreatePending();
    Texture2D* GetPending() const { return m_Pending; }
    bool HasPending() const { return m_Pending != nullptr; }
    void DestroyPending();
    // Main thread: the pending texture gets an instance ID and replaces the current one; null
    // when none is pending.
    Texture2D* PublishPending();

private:
    int32_t m_InstanceID = 0;
    Texture2D* m_Pending = nullptr; // owned; in no map
};

// A texture that work run on the loading thread reads (a splat layer, an alphamap, a detail
// texture): there it is found, or read from its file, through the thread-safe path; on the main
// thread (a caller doing the loading thread's part itself) only what is already in the map is
// used. Null for 0, for a missing object and for an object of another class.
Texture2D* FindTextureForLoading(int32_t instanceID);

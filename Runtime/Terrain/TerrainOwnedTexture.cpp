/*
 * Holds up to two textures for a terrain database: a current one, known by its instance ID, and a
 * pending one, known by pointer until PublishPending gives it an ID and makes it current. Both
 * creation paths drop their predecessor first, so a failed creation leaves that slot empty.
 */
#include "Runtime/Terrain/TerrainOwnedTexture.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ObjectAllocator.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Utilities/MainThread.h"

TerrainOwnedTexture::~TerrainOwnedTexture()
{
    Destroy();
    DestroyPending();
}

Texture2D* TerrainOwnedTexture::Get() const
{
    return FindLiveObject<Texture2D>(m_InstanceID);
}

Texture2D* TerrainOwnedTexture::Create()
{
    Destroy();
    Texture2D* texture = static_cast<Texture2D*>(CreateObjectOfClass(Texture2D::kClassID));
    if (texture == nullptr)
        return nullptr;
    texture->ResetToDefaults();
    m_InstanceID = texture->GetInstanceID();
    return texture;
}

// Looks the texture up first because something else may have deleted it; the ID is cleared either
// way.
void TerrainOwnedTexture::Destroy()
{
    if (Texture2D* texture = Get())
        DeleteObject(texture);
    m_InstanceID = 0;
}

Texture2D* TerrainOwnedTexture::CreatePending()
{
    DestroyPending();
    // Through the factory alone: no instance ID, so the map (which the main thread reads without
    // its lock) does not change under it.
    const ClassRTTI* rtti = LookupClassRTTI(Texture2D::kClassID);
    if (rtti == nullptr || rtti->factory == nullptr || rtti->isAbstract)
        return nullptr;
    Object* object = rtti->factory(GetDefaultObjectAllocator(), kCreateObjectFromNonMainThread);
    if (object == nullptr)
        return nullptr;
    m_Pending = static_cast<Texture2D*>(object);
    m_Pending->ResetToDefaults();
    return m_Pending;
}

void TerrainOwnedTexture::DestroyPending()
{
    if (m_Pending == nullptr)
        return;
    DeleteObject(m_Pending);
    m_Pending = nullptr;
}

Texture2D* TerrainOwnedTexture::PublishPending()
{
    // With nothing pending, the current texture stays; it is destroyed only once a replacement
    // exists.
    if (m_Pending == nullptr)
        return nullptr;
    Destroy();
    Texture2D* texture = m_Pending;
    // Ownership passes from the pointer to the ID; a pointer left set would make DestroyPending
    // delete the published texture.
    m_Pending = nullptr;
    Object::AssignNewInstanceID(texture);
    m_InstanceID = texture->GetInstanceID();
    return texture;
}

Texture2D* FindTextureForLoading(int32_t instanceID)
{
    if (instanceID == 0)
        return nullptr;
    Object* object = CurrentThreadIsMainThread() ? FindObjectByInstanceID(instanceID)
                                                 : InstanceIDToObjectThreadSafe(instanceID);
    return DynamicObjectCast<Texture2D>(object);
}

/*
 * Routes the will-render message to each Tree and recomputes its wind from the mesh renderer's
 * current bounds on every message, so no wind value is kept between frames. InitializeClass has to
 * run first, since it makes the connection.
 */
#include "Runtime/Terrain/Tree.h"

#include "External/korvex/Library/FastPropertyName.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Shaders/MaterialPropertyBlock.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Terrain/WindZone.h"

QUARN_IMPLEMENT_OBJECT_CLASS(Tree)

namespace
{
void TreeHearWillRenderObject(Object* receiver, int, const MessageArgument&)
{
    static_cast<Tree*>(receiver)->OnWillRenderObject();
}
} // namespace

void Tree::InitializeClass()
{
    GameObject::RegisterMessageCallback(ClassID::Tree, kWillRenderObject, &TreeHearWillRenderObject,
                                        MessageArgument::kNoParameter);
}

void Tree::OnWillRenderObject()
{
    GameObject* gameObject = GetGameObjectPtr();
    MeshRenderer* renderer = gameObject != nullptr ? gameObject->QueryComponent<MeshRenderer>() : nullptr;
    if (renderer == nullptr)
        return;
    AABB bounds;
    renderer->GetWorldAABB(bounds);
    const Vector4f wind = WindZone::ComputeTotalWind(bounds);
    static const FastPropertyName kWind("_Wind");
    // Clear empties the whole block first, so _Wind stands there once however often the message
    // comes, and other values put into this block earlier do not survive the call.
    MaterialPropertyBlock& block = renderer->GetCustomProperties();
    block.Clear();
    block.AddVector(kWind, wind);
}

template<class TransferFunction>
void Tree::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

QUARN_IMPLEMENT_TRANSFER(Tree)

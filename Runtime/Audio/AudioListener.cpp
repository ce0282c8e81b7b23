/*
 * Follows a game object's Transform and reports its motion to the audio manager as the listening
 * point. Registering notes the starting position, joins the manager's list and puts the object's
 * filters on the FX group. The manager then calls Update and FixedUpdate, and m_VelocityUpdateMode
 * decides which of them sends the position, so the velocity is measured over one kind of step.
 */
#include "Runtime/Audio/AudioListener.h"

#include "Runtime/Audio/AudioFilter.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"

QUARN_IMPLEMENT_OBJECT_CLASS(AudioListener)

namespace
{
void OnListenerDidAddComponent(Object* receiver, int, const MessageArgument&)
{
    // The chain is rebuilt whatever was added, since ApplyFilterChain skips components that are
    // not filters.
    static_cast<AudioListener*>(receiver)->ApplyFilters();
}
} // namespace

void AudioListener::InitializeClass()
{
    GameObject::RegisterMessageCallback(ClassID::AudioListener, kDidAddComponent, &OnListenerDidAddComponent,
                                        ClassID::Component);
}

void AudioListener::ApplyFilters()
{
    AudioManager* manager = GetAudioManagerPtr();
    GameObject* gameObject = GetGameObjectPtr();
    if (manager != nullptr && gameObject != nullptr)
        AudioFilter::ApplyFilterChain(*gameObject, manager->GetChannelGroupFX(), nullptr);
}

void AudioListener::ReleaseFilterDSPs()
{
    if (GameObject* gameObject = GetGameObjectPtr())
        AudioFilter::ReleaseFilterDSPs(*gameObject);
}

AudioListener::AudioListener(ObjectAllocator& allocator, ObjectCreationMode mode)
    : AudioBehaviour(allocator, mode), m_LastPosition(0.0f, 0.0f, 0.0f), m_VelocityUpdateMode(0), m_Node(this)
{
}

AudioListener::~AudioListener()
{
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->RemoveAudioListener(*this);
    // Unlinking directly as well covers the case where the manager is already gone.
    m_Node.Unlink();
}

Vector3f AudioListener::GetWorldPosition() const
{
    GameObject* gameObject = GetGameObjectPtr();
    Transform* transform =
        gameObject != nullptr ? static_cast<Transform*>(gameObject->FindComponentOfClass(ClassID::Transform)) : nullptr;
    return transform != nullptr ? transform->GetPosition() : m_LastPosition;
}

void AudioListener::RegisterWithManager()
{
    // Starting from the current position keeps the first velocity from measuring a jump from an
    // older place, such as the origin set by the constructor.
    m_LastPosition = GetWorldPosition();
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->AddAudioListener(*this);
    ApplyFilters();
}

void AudioListener::UnregisterFromManager()
{
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->RemoveAudioListener(*this);
}

void AudioListener::Update()
{
    // The automatic choice is made once and kept: a rigid body added later has no effect until the
    // mode is set to 0 again.
    if (m_VelocityUpdateMode == 0)
        m_VelocityUpdateMode = AudioManager::GetAutomaticUpdateMode(GetGameObjectPtr());
    if (m_VelocityUpdateMode == 2)
        UpdateListener();
}

void AudioListener::FixedUpdate()
{
    if (m_VelocityUpdateMode == 0)
        m_VelocityUpdateMode = AudioManager::GetAutomaticUpdateMode(GetGameObjectPtr());
    if (m_VelocityUpdateMode == 1)
        UpdateListener();
}

void AudioListener::UpdateListener()
{
    AudioManager* manager = GetAudioManagerPtr();
    GameObject* gameObject = GetGameObjectPtr();
    Transform* transform =
        gameObject != nullptr ? static_cast<Transform*>(gameObject->FindComponentOfClass(ClassID::Transform)) : nullptr;
    if (manager == nullptr || transform == nullptr)
        return;
    const Vector3f position = transform->GetPosition();
    // Moving 0.5 units in a step whose inverse delta time is 50 gives a velocity of 25 units per
    // second. m_LastPosition must still hold the previous position here, so it is updated last.
    const Vector3f velocity = (position - m_LastPosition) * InverseDeltaTimeNow();
    const Vector3f forward = NormalizeOrDefault(transform->TransformDirection(Vector3f(0.0f, 0.0f, 1.0f)));
    const Vector3f up = NormalizeOrDefault(transform->TransformDirection(Vector3f(0.0f, 1.0f, 0.0f)));
    manager->SetListenerAttributes(ToSoundVector(position), ToSoundVector(velocity), ToSoundVector(up), ToSoundVector(forward));
    m_LastPosition = position;
}

template<class TransferFunction>
void AudioListener::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

QUARN_IMPLEMENT_TRANSFER(AudioListener)

/*
 * Keeps a process-wide list of pointers to message identifiers and defines the engine's own ones.
 * The ordinary constructor adds an object to the list and the destructor takes it out, while
 * copies and unlisted identifiers stay outside. CollectMessageIdentifiersByName merges the list
 * into copies keyed by name and reports definitions that disagree; MessageHandler then writes the
 * numbers into the originals through the same list. The list is created on demand, since globals
 * in other units may be constructed first, and it does not own what it points to.
 */
#include "Runtime/BaseClasses/MessageIdentifier.h"

#include <algorithm>
#include <cstring>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Constant-initialised, so an identifier constructed before this unit's dynamic initialisation
// still finds (and creates) the list.
std::vector<MessageIdentifier*>* s_MessageIdentifierList = nullptr;

// Null equals only null, so a definition without a script type name conflicts with one that has
// any, even an empty one. The test also keeps null away from strcmp.
bool SameText(const char* a, const char* b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    return std::strcmp(a, b) == 0;
}
} // namespace

// The number starts at -1, which registration and dispatch treat as not numbered. The name is kept
// as a pointer, so its text must outlive the identifier.
MessageIdentifier::MessageIdentifier(const char* name, uint32_t optionBits, int32_t argumentType,
                                     const char* scriptTypeName)
    : messageName(name), scriptParameterTypeName(scriptTypeName), messageID(-1), parameterType(argumentType),
      options(optionBits), m_Listed(true)
{
    if (s_MessageIdentifierList == nullptr)
        s_MessageIdentifierList = new std::vector<MessageIdentifier*>();
    s_MessageIdentifierList->push_back(this);
}

MessageIdentifier::MessageIdentifier(UnlistedTag, const char* name, uint32_t optionBits, int32_t argumentType,
                                     const char* scriptTypeName)
    : messageName(name), scriptParameterTypeName(scriptTypeName), messageID(-1), parameterType(argumentType),
      options(optionBits), m_Listed(false)
{
}

MessageIdentifier MessageIdentifier::CreateUnlisted(const char* name, uint32_t optionBits, int32_t argumentType,
                                                    const char* scriptTypeName)
{
    return MessageIdentifier(UnlistedTag(), name, optionBits, argumentType, scriptTypeName);
}

// Copies the values but not the place in the list. CollectMessageIdentifiersByName copies
// identifiers while looping over the list, so a copy that added itself would change the vector
// under that loop.
MessageIdentifier::MessageIdentifier(const MessageIdentifier& other)
    : messageName(other.messageName), scriptParameterTypeName(other.scriptParameterTypeName),
      messageID(other.messageID), parameterType(other.parameterType), options(other.options), m_Listed(false)
{
}

// m_Listed is left alone because it says whether this object's own address is in the list, which
// assignment does not change.
MessageIdentifier& MessageIdentifier::operator=(const MessageIdentifier& other)
{
    messageName = other.messageName;
    scriptParameterTypeName = other.scriptParameterTypeName;
    messageID = other.messageID;
    parameterType = other.parameterType;
    options = other.options;
    return *this;
}

// Without the removal, later passes over the list would follow a pointer to a destroyed object.
MessageIdentifier::~MessageIdentifier()
{
    if (!m_Listed || s_MessageIdentifierList == nullptr)
        return;
    std::vector<MessageIdentifier*>& list = *s_MessageIdentifierList;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

// The first listed definition of a name supplies the entry; later ones are only compared with it.
// Disagreements are reported but do not stop the merge. If the first has kNoOptions and a second
// kSendToScripts, the entry keeps kNoOptions and generic handlers are not used for that message.
MessageIdentifierMap CollectMessageIdentifiersByName(bool notifications)
{
    MessageIdentifierMap identifiers;
    for (const MessageIdentifier* identifier : GetMessageIdentifierList())
    {
        // Selects one of the two kinds, so a message and a notification of the same name are not
        // merged or compared. Nameless identifiers are left out, having no key.
        if (identifier->IsNotification() != notifications || identifier->messageName == nullptr)
            continue;
        const std::string name(identifier->messageName);
        MessageIdentifierMap::iterator found = identifiers.find(name);
        if (found == identifiers.end())
        {
            identifiers.insert(std::make_pair(name, *identifier));
            continue;
        }
        const MessageIdentifier& first = found->second;
        if (first.parameterType != identifier->parameterType ||
            !SameText(first.scriptParameterTypeName, identifier->scriptParameterTypeName))
        {
            ErrorString("There are conflicting definitions of the message: " + name +
                        ". The parameter of one message has to be the same across all definitions of that message.");
        }
        if (first.options != identifier->options)
            ErrorString("There are conflicting options of the message: " + name);
    }
    return identifiers;
}

// Returns the live list: the reference ends with ReleaseMessageIdentifierList, and constructing a
// listed identifier during a loop over it would disturb the loop. The empty vector spares callers
// a null check.
const std::vector<MessageIdentifier*>& GetMessageIdentifierList()
{
    static const std::vector<MessageIdentifier*> s_Empty;
    return s_MessageIdentifierList != nullptr ? *s_MessageIdentifierList : s_Empty;
}

void ReleaseMessageIdentifierList()
{
    if (s_MessageIdentifierList == nullptr)
        return;
    // Identifiers destroyed later find no list and leave nothing.
    delete s_MessageIdentifierList;
    // The constructor tests for null too, so an identifier constructed after this starts a new
    // list without the earlier ones.
    s_MessageIdentifierList = nullptr;
}

// The engine's messages. Defined in this one unit, in name order, so the global list starts with
// them in a fixed order whatever other units define.
MessageIdentifier kForceRecreateCollider("ForceRecreateCollider", MessageIdentifier::kNoOptions);
// A handler's registered kind must equal the kind declared here, unless it is 0. A bool travels as
// 1 or 0 in the integer member, which GetBool reads.
MessageIdentifier kApplicationFocus("OnApplicationFocus", MessageIdentifier::kSendToScripts,
                                    MessageArgument::kBoolParameter);
MessageIdentifier kApplicationPause("OnApplicationPause", MessageIdentifier::kSendToScripts,
                                    MessageArgument::kBoolParameter);
MessageIdentifier kApplicationQuit("OnApplicationQuit", MessageIdentifier::kSendToScripts);
MessageIdentifier kBecameInvisible("OnBecameInvisible", MessageIdentifier::kSendToScripts);
MessageIdentifier kBecameVisible("OnBecameVisible", MessageIdentifier::kSendToScripts);
// The argument points to a record that the sender keeps alive for the call, so a handler must copy
// whatever it needs afterwards.
MessageIdentifier kCollisionEnter("OnCollisionEnter", MessageIdentifier::kSendToScripts,
                                  MessageArgument::kCollisionParameter);
MessageIdentifier kCollisionExit("OnCollisionExit", MessageIdentifier::kSendToScripts,
                                 MessageArgument::kCollisionParameter);
MessageIdentifier kCollisionStay("OnCollisionStay", MessageIdentifier::kSendToScripts,
                                 MessageArgument::kCollisionParameter);
MessageIdentifier kConnectedToServer("OnConnectedToServer", MessageIdentifier::kSendToScripts);
MessageIdentifier kControllerColliderHit("OnControllerColliderHit", MessageIdentifier::kSendToScripts,
                                         MessageArgument::kControllerColliderHitParameter);
// Here the kind is a class ID and the data an object pointer. The match is exact: a handler
// registered with the ID of a class derived from Component is rejected by BuildMessageTables.
MessageIdentifier kDidAddComponent("OnDidAddComponent", MessageIdentifier::kNoOptions, ClassID::Component);
// With kNoOptions the generic handler is not considered, so these reach only classes with a
// specific handler, their own or inherited.
MessageIdentifier kDidModifyMesh("OnDidModifyMesh", MessageIdentifier::kNoOptions);
MessageIdentifier kDidModifyMeshBounds("OnDidModifyMeshBounds", MessageIdentifier::kNoOptions);
MessageIdentifier kDidModifyMeshDelete("OnDidModifyMeshDelete", MessageIdentifier::kNoOptions);
MessageIdentifier kDidModifyMeshValidity("OnDidModifyMeshValidity", MessageIdentifier::kNoOptions);
// The data is a plain int. The type name is part of the definition, so another identifier of this
// name must give the same text.
MessageIdentifier kDisconnectedFromMasterServer("OnDisconnectedFromMasterServer", MessageIdentifier::kSendToScripts,
                                                MessageArgument::kIntParameter, "NetworkDisconnection");
MessageIdentifier kDisconnectedFromServer("OnDisconnectedFromServer", MessageIdentifier::kSendToScripts,
                                          MessageArgument::kIntParameter, "NetworkDisconnection");
MessageIdentifier kFailedToConnect("OnFailedToConnect", MessageIdentifier::kSendToScripts,
                                   MessageArgument::kIntParameter, "NetworkConnectionError");
MessageIdentifier kFailedToConnectToMasterServer("OnFailedToConnectToMasterServer", MessageIdentifier::kSendToScripts,
                                                 MessageArgument::kIntParameter, "NetworkConnectionError");
MessageIdentifier kJointBreak("OnJointBreak", MessageIdentifier::kSendToScripts, MessageArgument::kFloatParameter);
MessageIdentifier kLayersChanged("OnLayersChanged", MessageIdentifier::kNoOptions);
MessageIdentifier kLevelWasLoaded("OnLevelWasLoaded", MessageIdentifier::kSendToScripts,
                                  MessageArgument::kIntParameter);
MessageIdentifier kMasterServerEvent("OnMasterServerEvent", MessageIdentifier::kSendToScripts,
                                     MessageArgument::kIntParameter, "MasterServerEvent");
MessageIdentifier kParticleCollision("OnParticleCollision", MessageIdentifier::kSendToScripts, ClassID::GameObject);
MessageIdentifier kPlayerConnected("OnPlayerConnected", MessageIdentifier::kSendToScripts,
                                   MessageArgument::kIntParameter, "NetworkPlayer");
MessageIdentifier kPlayerDisconnected("OnPlayerDisconnected", MessageIdentifier::kSendToScripts,
                                      MessageArgument::kIntParameter, "NetworkPlayer");
// Of these two options only kSendToScripts affects the tables in MessageHandler;
// kDontSendToDisabled leaves the support matrix unchanged.
MessageIdentifier kPostRender("OnPostRender", MessageIdentifier::kSendToScripts | MessageIdentifier::kDontSendToDisabled);
MessageIdentifier kPreCull("OnPreCull", MessageIdentifier::kSendToScripts | MessageIdentifier::kDontSendToDisabled);
MessageIdentifier kPreRender("OnPreRender", MessageIdentifier::kSendToScripts | MessageIdentifier::kDontSendToDisabled);
MessageIdentifier kServerInitialized("OnServerInitialized", MessageIdentifier::kSendToScripts,
                                     MessageArgument::kIntParameter, "NetworkPlayer");
MessageIdentifier kTerrainChanged("OnTerrainChanged", MessageIdentifier::kSendToScripts,
                                  MessageArgument::kIntParameter, "TerrainChangedFlags");
MessageIdentifier kTransformChanged("OnTransformChanged", MessageIdentifier::kNoOptions,
                                    MessageArgument::kIntParameter);
MessageIdentifier kTriggerEnter("OnTriggerEnter", MessageIdentifier::kSendToScripts, ClassID::Collider);
MessageIdentifier kTriggerExit("OnTriggerExit", MessageIdentifier::kSendToScripts, ClassID::Collider);
MessageIdentifier kTriggerStay("OnTriggerStay", MessageIdentifier::kSendToScripts, ClassID::Collider);
MessageIdentifier kWillRenderObject("OnWillRenderObject",
                                    MessageIdentifier::kSendToScripts | MessageIdentifier::kDontSendToDisabled);
MessageIdentifier kSetLightmapIndex("SetLightmapIndex", MessageIdentifier::kSendToScripts,
                                    MessageArgument::kIntParameter);
MessageIdentifier kShiftLightmapIndex("ShiftLightmapIndex", MessageIdentifier::kSendToScripts,
                                      MessageArgument::kIntParameter);
// Gets no message number because it goes through the notification manager. RegisterMessageCallback
// refuses it, and DispatchMessageToObject reports an error and calls nothing.
MessageIdentifier kDestroyedComponent("OnDestroyedComponent", MessageIdentifier::kUseNotificationManager);

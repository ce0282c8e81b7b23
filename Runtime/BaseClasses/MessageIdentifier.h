#pragma once

// Named engine events. A MessageIdentifier is a message name ("OnCollisionEnter"), the kind of
// its one optional argument and option bits. Messages are sent to the components of a game
// object (MessageHandler.h); notifications (option bit 1) go instead to the observers that the
// NotificationManager keeps for a target object.
//
// Every identifier is a process-wide static that lists itself in the global message list when
// constructed; the list pointer is constant-initialised, so identifiers in any translation unit
// may be constructed in any order. At start-up the message handler numbers the messages and the
// notification manager the notifications; until then every ID is -1. Main thread only.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/MessageArgument.h"

class MessageIdentifier
{
public:
    enum Options : uint32_t
    {
        kNoOptions = 0,
        // Scripts may receive the message (through the script behaviour's generic handler).
        kSendToScripts = 1u << 0,
        // Delivered by the NotificationManager to registered observers, not to components.
        kUseNotificationManager = 1u << 1,
        // A disabled script behaviour does not receive it.
        kDontSendToDisabled = 1u << 2,
    };

    // Lists the identifier in the global message list with ID -1. `name` and
    // `scriptParameterTypeName` must outlive the identifier (they are normally literals).
    MessageIdentifier(const char* name, uint32_t options, int32_t parameterType = MessageArgument::kNoParameter,
                      const char* scriptParameterTypeName = nullptr);
    // A value that is not listed (a copy held in a table, a placeholder).
    static MessageIdentifier CreateUnlisted(const char* name, uint32_t options,
                                            int32_t parameterType = MessageArgument::kNoParameter,
                                            const char* scriptParameterTypeName = nullptr);
    // Copies are plain values: they are not listed.
    MessageIdentifier(const MessageIdentifier& other);
    MessageIdentifier& operator=(const MessageIdentifier& other);
    // A listed identifier leaves the list, so the list never names a dead identifier.
    ~MessageIdentifier();

    bool HasOption(uint32_t option) const { return (options & option) != 0; }
    bool IsNotification() const { return HasOption(kUseNotificationManager); }

    const char* messageName;
    // The managed type a script method's parameter must have (int-valued network and terrain
    // messages); null otherwise.
    const char* scriptParameterTypeName;
    int32_t messageID;
    // No parameter, a class ID (an object of that class or a derived one) or a pseudo type of
    // MessageArgument.
    int32_t parameterType;
    uint32_t options;

private:
    struct UnlistedTag
    {
    };
    MessageIdentifier(UnlistedTag, const char* name, uint32_t options, int32_t parameterType,
                      const char* scriptParameterTypeName);

    bool m_Listed;
};

// Names in byte-wise order: std::string compares its characters as unsigned bytes.
typedef std::map<std::string, MessageIdentifier> MessageIdentifierMap;

// Every identifier whose notification bit equals `notifications`, first definition per name.
// A later definition with another parameter type or script parameter type name, or with other
// options, is logged as an error; the first one stays.
MessageIdentifierMap CollectMessageIdentifiersByName(bool notifications);

// The listed identifiers in construction order (empty before the first one and after release).
const std::vector<MessageIdentifier*>& GetMessageIdentifierList();
// At engine shut-down: forgets every listed identifier and frees the list.
void ReleaseMessageIdentifierList();

// The engine's messages, in name order (the order in which the message handler numbers them).
extern MessageIdentifier kForceRecreateCollider;
extern MessageIdentifier kApplicationFocus;
extern MessageIdentifier kApplicationPause;
extern MessageIdentifier kApplicationQuit;
extern MessageIdentifier kBecameInvisible;
extern MessageIdentifier kBecameVisible;
extern MessageIdentifier kCollisionEnter;
extern MessageIdentifier kCollisionExit;
extern MessageIdentifier kCollisionStay;
extern MessageIdentifier kConnectedToServer;
extern MessageIdentifier kControllerColliderHit;
extern MessageIdentifier kDidAddComponent;
extern MessageIdentifier kDidModifyMesh;
extern MessageIdentifier kDidModifyMeshBounds;
extern MessageIdentifier kDidModifyMeshDelete;
extern MessageIdentifier kDidModifyMeshValidity;
extern MessageIdentifier kDisconnectedFromMasterServer;
extern MessageIdentifier kDisconnectedFromServer;
extern MessageIdentifier kFailedToConnect;
extern MessageIdentifier kFailedToConnectToMasterServer;
extern MessageIdentifier kJointBreak;
extern MessageIdentifier kLayersChanged;
extern MessageIdentifier kLevelWasLoaded;
extern MessageIdentifier kMasterServerEvent;
extern MessageIdentifier kParticleCollision;
extern MessageIdentifier kPlayerConnected;
extern MessageIdentifier kPlayerDisconnected;
extern MessageIdentifier kPostRender;
extern MessageIdentifier kPreCull;
extern MessageIdentifier kPreRender;
extern MessageIdentifier kServerInitialized;
extern MessageIdentifier kTerrainChanged;
extern MessageIdentifier kTransformChanged;
extern MessageIdentifier kTriggerEnter;
extern MessageIdentifier kTriggerExit;
extern MessageIdentifier kTriggerStay;
extern MessageIdentifier kWillRenderObject;
extern MessageIdentifier kSetLightmapIndex;
extern MessageIdentifier kShiftLightmapIndex;
// The engine's one notification: posted by a component's destructor about itself.
extern MessageIdentifier kDestroyedComponent;

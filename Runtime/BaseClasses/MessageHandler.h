#pragma once

// The table that maps (message, class) to a handler. Component classes register a handler per
// message in their class initialise functions (GameObject::RegisterMessageCallback); script
// behaviours register one generic handler for every message scripts may receive
// (GameObject::RegisterAllMessagesHandler). At start-up the messages are numbered
// (InitializeMessageIdentifiers), every class inherits its bases' handlers and a bit matrix of
// the supported pairs is built (BuildMessageTables). Sending then costs one bit test per
// component and a call only where the bit is set.
//
// Main thread only; the tables are read-only between the build and shut-down.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/DynamicBitset.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"

class Object;

struct ClassMessageTable
{
    // Indexed by message ID; null = none.
    std::vector<MessageHandlerFunction> handlers;
    // The parameter type each handler expects; 0 = not checked. Same length as handlers.
    std::vector<int32_t> parameterTypes;
    // Handles every message with kSendToScripts that has no own handler.
    MessageHandlerFunction genericHandler = nullptr;
    CanHandleMessageFunction canHandle = nullptr;

    MessageHandlerFunction GetOwnHandler(int messageID) const
    {
        return static_cast<size_t>(messageID) < handlers.size() ? handlers[messageID] : nullptr;
    }
};

class MessageHandler
{
public:
    // Numbers the messages (not the notifications) in byte-wise name order from 0 and writes
    // each number into every listed identifier of that name. Runs before the class initialisers.
    void InitializeMessageIdentifiers();

    // Registration, from class initialise functions; the message IDs must be assigned.
    void RegisterMessageCallback(int32_t classID, const MessageIdentifier& message, MessageHandlerFunction handler,
                                 int32_t parameterType);
    void RegisterAllMessagesHandler(int32_t classID, MessageHandlerFunction genericHandler,
                                    CanHandleMessageFunction canHandle);

    // Completes the class tables with the handlers of the base classes, builds the matrix and
    // empties the registration table. Runs after the class initialisers.
    void BuildMessageTables();

    // Forgets messages, tables and registrations (engine shut-down, tests).
    void Cleanup();

    int GetMessageCount() const { return m_MessageCount; }
    int GetClassCount() const { return m_ClassCount; }
    // Empty text / 0 / an unnumbered copy for an ID outside the numbered messages.
    const char* GetMessageName(int messageID) const;
    int32_t GetMessageParameterType(int messageID) const;
    MessageIdentifier GetMessageIdentifier(int messageID) const;
    // -1 when no numbered message has the name.
    int MessageNameToID(const std::string& name) const;

    // The message's number for sending to components; -1, with an error, for a notification
    // (its number is the notification manager's and would alias a message's).
    static int GetDispatchableMessageID(const MessageIdentifier& message)
    {
        return message.IsNotification() ? RefuseNotification(message) : message.messageID;
    }

    // The matrix bit: whether objects of the class handle the message. Any class ID or message
    // ID outside the tables (a corrupt stored class ID, an unnumbered message) answers false.
    bool HasMessageCallback(int32_t classID, int messageID) const
    {
        if (static_cast<uint32_t>(classID) >= static_cast<uint32_t>(m_ClassCount) ||
            static_cast<uint32_t>(messageID) >= static_cast<uint32_t>(m_MessageCount))
            return false;
        return m_SupportMatrix.Test(static_cast<size_t>(classID) +
                                    static_cast<size_t>(messageID) * static_cast<size_t>(m_ClassCount));
    }

    // The handler that objects of the class run for the message (their own, else the generic
    // one); null wherever the matrix bit is clear, and for IDs outside the tables.
    MessageHandlerFunction GetResolvedHandler(int32_t classID, int messageID) const
    {
        if (static_cast<uint32_t>(classID) >= static_cast<uint32_t>(m_ClassCount) ||
            static_cast<uint32_t>(messageID) >= static_cast<uint32_t>(m_MessageCount))
            return nullptr;
        return m_ResolvedHandlers[static_cast<size_t>(classID) +
                                  static_cast<size_t>(messageID) * static_cast<size_t>(m_ClassCount)];
    }

    // The resolved handlers of one message, indexed by class ID (GetClassCount entries); null for
    // an ID outside the numbered messages. Valid until the tables are built again or cleaned up.
    const MessageHandlerFunction* GetResolvedHandlersOfMessage(int messageID) const
    {
        if (static_cast<uint32_t>(messageID) >= static_cast<uint32_t>(m_MessageCount))
            return nullptr;
        return m_ResolvedHandlers.data() + static_cast<size_t>(messageID) * static_cast<size_t>(m_ClassCount);
    }

    // Calls the class's resolved handler for the message with the receiver. An empty entry is
    // skipped, not called.
    void HandleMessage(Object* receiver, int32_t classID, int messageID, const MessageArgument& argument) const
    {
        if (MessageHandlerFunction handler = GetResolvedHandler(classID, messageID))
            handler(receiver, messageID, argument);
    }

    // True when the class has its own handler; otherwise, for a message scripts may receive,
    // the answer of the class's can-handle test (with the empty argument); otherwise false.
    bool WillHandleMessage(Object* receiver, int32_t classID, int messageID) const;

private:
    static int RefuseNotification(const MessageIdentifier& message);
    ClassMessageTable* GetRegistrationEntry(int32_t classID, const char* what);

    DynamicBitset m_SupportMatrix;
    // Laid out like the matrix: the handler each supported pair calls, so a dispatch reads one
    // entry per component. Null exactly where the matrix bit is clear.
    std::vector<MessageHandlerFunction> m_ResolvedHandlers;
    std::vector<ClassMessageTable> m_ClassTables;
    int m_ClassCount = 0;
    int m_MessageCount = 0;
    std::vector<MessageIdentifier> m_Messages;
    std::map<std::string, int> m_MessageIDsByName;

    // Filled while the class initialisers run; emptied by BuildMessageTables.
    std::vector<ClassMessageTable> m_RegistrationTable;
    // The highest class ID derived from Component, found on the first registration; -1 before.
    int32_t m_HighestComponentClassID = -1;
};

// The one process-wide handler, created on first use.
MessageHandler& GetMessageHandler();

// To one object: its class's handler when the matrix bit of (its class, the message) is set.
void DispatchMessageToObject(Object* object, const MessageIdentifier& message, const MessageArgument& argument);

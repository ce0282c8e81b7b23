/*
 * Turns the listed message identifiers and the handlers that classes register into flat tables
 * that say what to call for a class and a message. The order is fixed: messages are numbered,
 * classes register into m_RegistrationTable, then one build pass inherits, checks and resolves the
 * handlers and empties that table. Registration needs the numbers, and dispatch finds nothing
 * until the build has set the class and message counts. Cleanup zeroes those counts, so later
 * dispatches again find nothing.
 */
#include "Runtime/BaseClasses/MessageHandler.h"

#include <algorithm>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/MessageArgument.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
// The highest registered class ID deriving from `baseClassID`; -1 when there is none.
int32_t HighestDerivedClassID(int32_t baseClassID, bool onlyNonAbstract)
{
    std::vector<int32_t> classIDs;
    Object::CollectDerivedClassIDs(baseClassID, classIDs, onlyNonAbstract);
    // Takes the last entry as the highest, so it relies on CollectDerivedClassIDs filling the
    // vector in ascending order.
    return classIDs.empty() ? -1 : classIDs.back();
}
} // namespace

// Uses each message's position in a name-sorted map as its number, so numbers do not depend on the
// order in which identifiers were constructed. With only OnPreCull, OnPostRender and OnPreRender
// listed, OnPostRender gets 0, OnPreCull 1 and OnPreRender 2. Where several identifiers share a
// name, the table keeps a copy of the first listed one.
void MessageHandler::InitializeMessageIdentifiers()
{
    const MessageIdentifierMap collected = CollectMessageIdentifiersByName(false);

    m_Messages.clear();
    m_MessageIDsByName.clear();
    m_Messages.reserve(collected.size());
    int messageID = 0;
    for (MessageIdentifierMap::const_iterator i = collected.begin(); i != collected.end(); ++i, ++messageID)
    {
        m_MessageIDsByName[i->first] = messageID;
        m_Messages.push_back(i->second);
        m_Messages.back().messageID = messageID;
    }

    // Notifications are numbered by the notification manager; a notification that shares a
    // message's name must not take the message's number.
    for (MessageIdentifier* identifier : GetMessageIdentifierList())
    {
        if (identifier->IsNotification() || identifier->messageName == nullptr)
            continue;
        // Duplicates in other units get the number too. An unlisted copy made earlier is not
        // reached and keeps the number it was copied with.
        std::map<std::string, int>::const_iterator found = m_MessageIDsByName.find(identifier->messageName);
        if (found != m_MessageIDsByName.end())
            identifier->messageID = found->second;
    }
}

// Finds the class's row, growing the table when needed. The returned pointer is good only until
// the next call, since a resize can move the rows. Null means the class is not registered and the
// error has already been reported.
ClassMessageTable* MessageHandler::GetRegistrationEntry(int32_t classID, const char* what)
{
    if (LookupClassRTTI(classID) == nullptr)
    {
        ErrorString(FormatString("Can't register %s for class ID %d: the class is not registered", what, classID));
        return nullptr;
    }
    if (m_HighestComponentClassID < 0)
        m_HighestComponentClassID = HighestDerivedClassID(ClassID::Component, false);
    // A class above the highest component class (a registration for a non-component class)
    // still gets its own row rather than a write past the table.
    const size_t needed = static_cast<size_t>(std::max(m_HighestComponentClassID, classID)) + 1;
    if (m_RegistrationTable.size() < needed)
        m_RegistrationTable.resize(needed);
    return &m_RegistrationTable[classID];
}

void MessageHandler::RegisterMessageCallback(int32_t classID, const MessageIdentifier& message,
                                             MessageHandlerFunction handler, int32_t parameterType)
{
    // A number of -1 would become a huge index below, and a notification's number comes from
    // another numbering, so it could overwrite a real message's slot.
    if (message.messageID < 0 || message.IsNotification())
    {
        ErrorString(FormatString("Can't register a handler of the message %s for class ID %d: the message is not "
                                 "numbered (notifications never are)",
                                 message.messageName != nullptr ? message.messageName : "", classID));
        return;
    }
    ClassMessageTable* table = GetRegistrationEntry(classID, "a message handler");
    if (table == nullptr)
        return;
    const size_t messageID = static_cast<size_t>(message.messageID);
    // Both arrays grow together because they share an index. A first registration for message 5
    // makes six slots, with 0 to 4 holding null and 0. Registering the same message again replaces
    // the earlier handler.
    if (table->handlers.size() < messageID + 1)
    {
        table->handlers.resize(messageID + 1, nullptr);
        table->parameterTypes.resize(messageID + 1, 0);
    }
    table->handlers[messageID] = handler;
    table->parameterTypes[messageID] = parameterType;
}

void MessageHandler::RegisterAllMessagesHandler(int32_t classID, MessageHandlerFunction genericHandler,
                                                CanHandleMessageFunction canHandle)
{
    ClassMessageTable* table = GetRegistrationEntry(classID, "a generic message handler");
    if (table == nullptr)
        return;
    table->genericHandler = genericHandler;
    table->canHandle = canHandle;
}

void MessageHandler::BuildMessageTables()
{
    const int32_t highestClassID = HighestDerivedClassID(ClassID::Object, true);
    // Makes rows for concrete classes that registered nothing themselves, since they may still
    // inherit. With no class found, the highest ID is -1 and the size asked for is 0.
    if (m_RegistrationTable.size() < static_cast<size_t>(highestClassID + 1))
        m_RegistrationTable.resize(static_cast<size_t>(highestClassID + 1));

    // Nearer bases first, so the nearest base that handles a message wins.
    const size_t classCount = m_RegistrationTable.size();
    for (size_t classID = 0; classID < classCount; ++classID)
    {
        const ClassRTTI* rtti = LookupClassRTTI(static_cast<int32_t>(classID));
        if (rtti == nullptr)
            continue;
        ClassMessageTable& table = m_RegistrationTable[classID];
        // Ends before Object, so handlers registered for Object itself are not inherited. Rows are
        // completed in place in ID order, so a base with a lower ID already holds its own bases'
        // handlers and one with a higher ID does not; walking the whole chain gives the same
        // result either way.
        for (const ClassRTTI* base = rtti->base; base != nullptr && base->classID != ClassID::Object; base = base->base)
        {
            // The table may end below an abstract base's ID. Such a base has no registrations, as
            // one would have grown the table to include it.
            if (static_cast<size_t>(base->classID) >= classCount)
                continue;
            const ClassMessageTable& baseTable = m_RegistrationTable[base->classID];
            const size_t length = std::max(table.handlers.size(), baseTable.handlers.size());
            table.handlers.resize(length, nullptr);
            table.parameterTypes.resize(length, 0);
            for (size_t messageID = 0; messageID < baseTable.handlers.size(); ++messageID)
            {
                if (table.handlers[messageID] == nullptr && baseTable.handlers[messageID] != nullptr)
                {
                    table.handlers[messageID] = baseTable.handlers[messageID];
                    table.parameterTypes[messageID] = baseTable.parameterTypes[messageID];
                }
            }
            // Handler and test are taken together, so a class with its own generic handler and no
            // test does not pick up a base's test.
            if (table.genericHandler == nullptr && baseTable.genericHandler != nullptr)
            {
                table.genericHandler = baseTable.genericHandler;
                table.canHandle = baseTable.canHandle;
            }
        }
    }

    m_ClassTables = m_RegistrationTable;
    m_ClassCount = static_cast<int>(m_ClassTables.size());
    m_MessageCount = static_cast<int>(m_Messages.size());
    const size_t pairCount = static_cast<size_t>(m_ClassCount) * static_cast<size_t>(m_MessageCount);
    m_SupportMatrix.Resize(pairCount);
    m_SupportMatrix.SetAll(false);
    m_ResolvedHandlers.assign(pairCount, nullptr);

    for (int classID = 0; classID < m_ClassCount; ++classID)
    {
        const ClassMessageTable& table = m_ClassTables[classID];
        for (int messageID = 0; messageID < m_MessageCount; ++messageID)
        {
            const MessageIdentifier& message = m_Messages[messageID];
            MessageHandlerFunction handler = table.GetOwnHandler(messageID);
            if (handler == nullptr && message.HasOption(MessageIdentifier::kSendToScripts))
                handler = table.genericHandler;
            bool supported = handler != nullptr;
            const int32_t parameterType =
                static_cast<size_t>(messageID) < table.parameterTypes.size() ? table.parameterTypes[messageID] : 0;
            // A handler registered with kBoolParameter (100001) for a message declared with
            // kIntParameter (100000) is reported and left unresolved. Slots that were only padded
            // hold 0 and pass unchecked, which is how a generic handler gets through.
            if (supported && parameterType != 0 && parameterType != message.parameterType)
            {
                ErrorString(FormatString("The message: %s in the class with classID: %d uses a parameter type that is "
                                         "different from the message's parameter type: %d != %d.",
                                         message.messageName, classID, parameterType, message.parameterType));
                supported = false;
            }
            // All classes of one message lie side by side, which GetResolvedHandlersOfMessage
            // depends on. With 300 classes, class 54 and message 2 land at 54 + 2 * 300 = 654.
            const size_t pair = static_cast<size_t>(classID) +
                                static_cast<size_t>(messageID) * static_cast<size_t>(m_ClassCount);
            m_SupportMatrix.Set(pair, supported);
            m_ResolvedHandlers[pair] = supported ? handler : nullptr;
        }
    }

    std::vector<ClassMessageTable>().swap(m_RegistrationTable);
}

void MessageHandler::Cleanup()
{
    m_SupportMatrix.Clear();
    std::vector<MessageHandlerFunction>().swap(m_ResolvedHandlers);
    std::vector<ClassMessageTable>().swap(m_ClassTables);
    m_ClassCount = 0;
    m_MessageCount = 0;
    std::vector<MessageIdentifier>().swap(m_Messages);
    m_MessageIDsByName.clear();
    std::vector<ClassMessageTable>().swap(m_RegistrationTable);
    // Back to -1 so that the next registration looks up the highest component class again.
    m_HighestComponentClassID = -1;
}

const char* MessageHandler::GetMessageName(int messageID) const
{
    // The cast turns -1 into a value above the size, so one comparison rejects both ends.
    // m_Messages is filled at numbering, so names can be read before the build sets
    // m_MessageCount.
    if (static_cast<size_t>(messageID) >= m_Messages.size())
        return "";
    return m_Messages[messageID].messageName;
}

int32_t MessageHandler::GetMessageParameterType(int messageID) const
{
    if (static_cast<size_t>(messageID) >= m_Messages.size())
        return MessageArgument::kNoParameter;
    return m_Messages[messageID].parameterType;
}

MessageIdentifier MessageHandler::GetMessageIdentifier(int messageID) const
{
    if (static_cast<size_t>(messageID) >= m_Messages.size())
        return MessageIdentifier::CreateUnlisted("", MessageIdentifier::kNoOptions);
    return m_Messages[messageID];
}

int MessageHandler::MessageNameToID(const std::string& name) const
{
    std::map<std::string, int>::const_iterator found = m_MessageIDsByName.find(name);
    return found != m_MessageIDsByName.end() ? found->second : -1;
}

// The matrix is built without asking the can-handle test, so a class with a generic handler can
// have its bit set while this returns false for a particular receiver. Use this for the answer per
// object and the matrix for the answer per class.
bool MessageHandler::WillHandleMessage(Object* receiver, int32_t classID, int messageID) const
{
    if (static_cast<uint32_t>(classID) >= static_cast<uint32_t>(m_ClassCount) ||
        static_cast<uint32_t>(messageID) >= static_cast<uint32_t>(m_MessageCount))
        return false;
    const ClassMessageTable& table = m_ClassTables[classID];
    if (table.GetOwnHandler(messageID) != nullptr)
        return true;
    if (table.genericHandler == nullptr || !m_Messages[messageID].HasOption(MessageIdentifier::kSendToScripts))
        return false;
    // Without a test there is nothing to ask; the generic handler takes every such message.
    if (table.canHandle == nullptr)
        return true;
    return table.canHandle(receiver, messageID, MessageArgument());
}

// The -1 lies outside the tables, so passing it on to HandleMessage calls nothing.
int MessageHandler::RefuseNotification(const MessageIdentifier& message)
{
    ErrorString(FormatString("%s is a notification; it is posted through the notification manager, not sent to "
                             "game objects",
                             message.messageName != nullptr ? message.messageName : ""));
    return -1;
}

MessageHandler& GetMessageHandler()
{
    static MessageHandler s_MessageHandler;
    return s_MessageHandler;
}

void DispatchMessageToObject(Object* object, const MessageIdentifier& message, const MessageArgument& argument)
{
    if (object == nullptr)
        return;
    const MessageHandler& handler = GetMessageHandler();
    handler.HandleMessage(object, object->GetClassIDOfInstance(), MessageHandler::GetDispatchableMessageID(message),
                          argument);
}

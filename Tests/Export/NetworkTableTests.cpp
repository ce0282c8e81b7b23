// The network classes' rows of the Network table: every member in its order (scripts bind by name,
// and the module keeps its classes' members together), and the members that must not be shared
// stubs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tests/Export/InternalCallTableLookup.h"

namespace
{
using bindingtest::ClassMembers;
using bindingtest::FindModule;
using bindingtest::FirstRowOf;
using bindingtest::FunctionOf;
} // namespace

// Holds the Network table to an exact list. Each class's rows are compared by name and order, then
// the classes' first rows are compared, and last the row count of the whole module, so that a row
// outside the listed classes also fails the test.
TEST(NetworkTable, EachNetworkClassRegistersItsMembersInOrder)
{
    const InternalCallModule* module = FindModule("Network");
    // FindModule returns null for a name no module carries. The fatal check leaves the test here,
    // because the code below dereferences the pointer.
    ASSERT_NE(nullptr, module);
    struct ClassCase
    {
        const char* className;
        // Names without the "Namespace.Class::" part, since ClassMembers cuts that prefix off
        // before returning them.
        std::vector<std::string> members;
    };
    // The order counts twice: members stand in registration order within a class, and the classes
    // stand in the order of their first rows. A member added to the table has to be added here at
    // the same place.
    const ClassCase cases[] = {
        {"QuarnEngine.NetworkPlayer",
         {"Internal_GetIPAddress", "Internal_GetPort", "Internal_GetExternalIP", "Internal_GetExternalPort",
          "Internal_GetLocalIP", "Internal_GetLocalPort", "Internal_GetPlayerIndex", "Internal_GetGUID",
          "Internal_GetLocalGUID"}},
        {"QuarnEngine.NetworkViewID",
         {"get_unassigned", "INTERNAL_CALL_Internal_IsMine", "INTERNAL_CALL_Internal_GetOwner",
          "INTERNAL_CALL_Internal_GetString", "INTERNAL_CALL_Internal_Compare"}},
        {"QuarnEngine.Ping", {".ctor", "DestroyPing", "get_isDone", "get_time", "get_ip"}},
        {"QuarnEngine.NetworkView",
         {"Internal_RPC", "Internal_RPC_Target", "get_observed", "set_observed", "get_stateSynchronization",
          "set_stateSynchronization", "Internal_GetViewID", "INTERNAL_CALL_Internal_SetViewID", "get_group",
          "set_group", "SetScope", "INTERNAL_CALL_Find"}},
        {"QuarnEngine.Network",
         {"InitializeServer", "Internal_InitializeServerDeprecated", "get_incomingPassword", "set_incomingPassword",
          "get_logLevel", "set_logLevel", "InitializeSecurity", "Internal_ConnectToSingleIP", "Internal_ConnectToGuid",
          "Internal_ConnectToIPs", "Disconnect", "CloseConnection", "get_connections", "Internal_GetPlayer",
          "Internal_AllocateViewID", "INTERNAL_CALL_Instantiate", "INTERNAL_CALL_Destroy", "DestroyPlayerObjects",
          "INTERNAL_CALL_Internal_RemoveRPCs", "get_isClient", "get_isServer", "get_peerType", "SetLevelPrefix",
          "GetLastPing", "GetAveragePing", "get_sendRate", "set_sendRate", "get_isMessageQueueRunning",
          "set_isMessageQueueRunning", "SetReceivingEnabled", "Internal_SetSendingGlobal",
          "Internal_SetSendingSpecific", "Internal_GetTime", "get_minimumAllocatableViewIDs",
          "set_minimumAllocatableViewIDs", "get_useNat", "set_useNat", "get_natFacilitatorIP", "set_natFacilitatorIP",
          "get_natFacilitatorPort", "set_natFacilitatorPort", "TestConnection", "TestConnectionNAT",
          "get_connectionTesterIP", "set_connectionTesterIP", "get_connectionTesterPort", "set_connectionTesterPort",
          "HavePublicAddress", "get_maxConnections", "set_maxConnections", "get_proxyIP", "set_proxyIP",
          "get_proxyPort", "set_proxyPort", "get_useProxy", "set_useProxy", "get_proxyPassword",
          "set_proxyPassword"}},
        {"QuarnEngine.BitStream",
         {"Serializeb", "Serializec", "Serializes", "Serializei", "Serializef", "INTERNAL_CALL_Serializeq",
          "INTERNAL_CALL_Serializev", "INTERNAL_CALL_Serializen", "get_isReading", "get_isWriting", "Serialize"}},
        {"QuarnEngine.MasterServer",
         {"get_ipAddress", "set_ipAddress", "get_port", "set_port", "RequestHostList", "PollHostList",
          "RegisterHost", "UnregisterHost", "ClearHostList", "get_updateRate", "set_updateRate",
          "get_dedicatedServer", "set_dedicatedServer"}},
    };
    size_t total = 0;
    // Starting at -1 lets the first class begin at row 0, while a class without rows, for which
    // FirstRowOf also gives -1, still fails the strict comparison.
    int previousFirstRow = -1;
    for (const ClassCase& c : cases)
    {
        // Vector equality covers the count, the names and their order, so a missing, extra,
        // repeated or swapped member fails. The "::" that ClassMembers adds to the prefix keeps
        // "QuarnEngine.Network" from also picking up the rows of NetworkPlayer or NetworkView.
        EXPECT_EQ(c.members, ClassMembers(*module, c.className)) << c.className;
        // The classes follow one another in the module's class order.
        const int firstRow = FirstRowOf(*module, c.className);
        // With NetworkPlayer's 9 rows starting at row 0 and NetworkViewID's 5 right after them,
        // the first rows run 0, 9, 14, each greater than the one before.
        EXPECT_GT(firstRow, previousFirstRow) << c.className;
        previousFirstRow = firstRow;
        total += c.members.size();
    }
    int registered = 0;
    // The names array carries no length; a null entry ends it, so the index that stops the loop is
    // the number of rows.
    while (module->table->names[registered] != nullptr)
        ++registered;
    // Once every listed class has matched its list, an equal sum means no row is left over for a
    // class that isn't listed. The cast keeps the comparison between two signed values.
    EXPECT_EQ(static_cast<int>(total), registered);
}

// Compares the listed functions with one another: a stub serving two of them would show up as the
// same address under both names.
TEST(NetworkTable, HandWrittenMembersHaveFunctionsOfTheirOwn)
{
    const InternalCallModule* module = FindModule("Network");
    ASSERT_NE(nullptr, module);
    // The hand-written members have functions of their own: none may fall back to a shared stub.
    const char* const handWritten[] = {
        "QuarnEngine.NetworkView::Internal_RPC",  "QuarnEngine.NetworkView::Internal_RPC_Target",
        "QuarnEngine.Network::INTERNAL_CALL_Instantiate", "QuarnEngine.Network::get_connections",
        "QuarnEngine.MasterServer::PollHostList", "QuarnEngine.BitStream::Serialize",
        "QuarnEngine.BitStream::Serializeb", "QuarnEngine.Ping::.ctor",
        "QuarnEngine.Ping::DestroyPing",
    };
    for (const char* name : handWritten)
    {
        const void* function = FunctionOf(*module, name);
        // FunctionOf gives null for a name that isn't in the table, so this also proves that the
        // member is registered.
        ASSERT_NE(nullptr, function) << name;
        // Every name meets every other one. The inner test compares pointers, not text, which is
        // enough to skip the entry itself because both loops walk the same array.
        for (const char* other : handWritten)
            if (other != name)
            {
                // An unregistered partner yields null and passes here as different; it is caught
                // by the null check when the outer loop reaches that name.
                EXPECT_NE(function, FunctionOf(*module, other)) << name << " and " << other;
            }
    }
}

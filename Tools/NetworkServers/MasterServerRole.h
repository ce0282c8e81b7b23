#pragma once

// The master server's role of the network servers: one table of host rows per game type, kept
// through the lightweight database's requests that games send over the peer layer. An update
// adds a row (answered with 200 and the row's identifier) or changes the sender's own row; a
// removal drops the sender's own row; a query is answered with the table (78: the eight host
// columns, then the registering peer's GUID) or 79 for a game type nobody registered. Told to, it
// sends a redirect (201) or a text message (202) to every peer that connects, and in its stand-in
// modes it answers with rows or messages that are malformed on purpose.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "External/NetworkPeer/LightweightDatabase.h"
#include "External/NetworkPeer/NetworkPeer.h"

enum MasterServerStandInMode
{
    kMasterWellFormed,
    kMasterRowWithoutPort,   // every row's "Port" left empty
    kMasterBadAddressCell,   // every "IP address" cell 20 bytes long
    kMasterTruncatedTable,   // the query result cut off halfway
    kMasterHugeTextLength,   // a text message claiming 2^32 - 1 bytes
};

class MasterServerRole
{
public:
    // The peer stays the caller's, started and serviced by it.
    explicit MasterServerRole(NetworkPeer& peer);

    // Handles one packet the peer received; false when it was not the master's.
    bool HandlePacket(const NetworkPacket& packet);

    // The bytes a request must carry, the protocol prefix games send unless set.
    void SetPassword(const std::string& password) { m_Password = password; }
    void SetStandInMode(MasterServerStandInMode mode) { m_Mode = mode; }
    // Sent to every peer that connects from now on.
    void SetRedirect(const NetworkAddress& master, const NetworkAddress& facilitator);
    void SetGreeting(const std::string& text);

    // The command line's forms: a mode's name ("none", "row-without-port", "bad-address-cell",
    // "truncated-table", "huge-text-length"), and "a.b.c.d:port" addresses. False for anything else.
    static bool ParseStandInMode(const std::string& name, MasterServerStandInMode& mode);
    static bool ParseAddress(const std::string& text, NetworkAddress& address);

    bool SendRedirect(const NetworkAddress& to, const NetworkAddress& master, const NetworkAddress& facilitator);
    bool SendText(const NetworkAddress& to, const std::string& text);

    size_t GetRowCount(const std::string& gameType) const;
    // The table a query of the game type answers with (the stand-in modes aside).
    DatabaseTable GetTable(const std::string& gameType) const;

private:
    struct HostRow
    {
        uint32_t rowId = 0;
        NetworkAddress owner;
        std::string guid;
        std::vector<DatabaseNamedCell> cells;
    };

    void HandleUpdate(const NetworkPacket& packet);
    void HandleRemove(const NetworkPacket& packet);
    void HandleQuery(const NetworkPacket& packet);
    void HandleNewConnection(const NetworkPacket& packet);
    bool Send(const NetworkBitStream& stream, const NetworkAddress& to);

    NetworkPeer& m_Peer;
    std::string m_Password;
    MasterServerStandInMode m_Mode = kMasterWellFormed;
    bool m_HasRedirect = false;
    NetworkAddress m_RedirectMaster;
    NetworkAddress m_RedirectFacilitator;
    bool m_HasGreeting = false;
    std::string m_Greeting;
    uint32_t m_NextRowId = 1;
    std::map<std::string, std::vector<HostRow>> m_Tables;
};

// The columns of a host row as the master server answers them, in order.
const std::vector<DatabaseColumn>& MasterServerColumns();

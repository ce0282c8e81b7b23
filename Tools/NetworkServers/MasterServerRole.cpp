#include "Tools/NetworkServers/MasterServerRole.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "External/NetworkPeer/NetworkBitStream.h"

namespace
{
const uint8_t kRegistered = 200;
const uint8_t kRedirect = 201;
const uint8_t kText = 202;
const char kProtocolPrefix[3] = {2, 0, 0};

// Decimal text, as the GUID column is a text column. A 64-bit value needs at most 20 digits, so 32
// bytes suffice.
std::string GuidText(uint64_t guid)
{
    char text[32];
    snprintf(text, sizeof(text), "%llu", (unsigned long long)guid);
    return text;
}
} // namespace

// GUID must stay last: GetTable fills the final column itself and takes the others from the host's
// cells. HandleQuery looks up "Port" and "IP address" by name and indexes with the result, so
// those names must stay too.
const std::vector<DatabaseColumn>& MasterServerColumns()
{
    static const std::vector<DatabaseColumn> columns = {
        {"NAT", kDatabaseNumber},          {"Game name", kDatabaseText},     {"Connected players", kDatabaseNumber},
        {"Player limit", kDatabaseNumber}, {"Password protected", kDatabaseNumber},
        {"IP address", kDatabaseBinary},   {"Port", kDatabaseNumber},        {"Comment", kDatabaseText},
        {"GUID", kDatabaseText},
    };
    return columns;
}

// The length is passed explicitly because the prefix contains zero bytes, at which a C string
// would end.
MasterServerRole::MasterServerRole(NetworkPeer& peer) : m_Peer(peer), m_Password(kProtocolPrefix, 3)
{
}

// Leaves mode untouched when the name is unknown.
bool MasterServerRole::ParseStandInMode(const std::string& name, MasterServerStandInMode& mode)
{
    const struct
    {
        const char* name;
        MasterServerStandInMode mode;
    } modes[] = {{"none", kMasterWellFormed},
                 {"row-without-port", kMasterRowWithoutPort},
                 {"bad-address-cell", kMasterBadAddressCell},
                 {"truncated-table", kMasterTruncatedTable},
                 {"huge-text-length", kMasterHugeTextLength}};
    for (const auto& entry : modes)
        if (name == entry.name)
        {
            mode = entry.mode;
            return true;
        }
    return false;
}

bool MasterServerRole::ParseAddress(const std::string& text, NetworkAddress& address)
{
    size_t colon = text.rfind(':');
    if (colon == std::string::npos)
        return false;
    in_addr ip;
    if (inet_pton(AF_INET, text.substr(0, colon).c_str(), &ip) != 1)
        return false;
    char* end = nullptr;
    long port = strtol(text.c_str() + colon + 1, &end, 10);
    // Rejects a missing number, trailing characters as in "80x", and ports outside 1 to 65535.
    if (end == text.c_str() + colon + 1 || *end != '\0' || port <= 0 || port > 65535)
        return false;
    memcpy(address.ip, &ip, 4);
    address.port = (uint16_t)port;
    return true;
}

void MasterServerRole::SetRedirect(const NetworkAddress& master, const NetworkAddress& facilitator)
{
    m_HasRedirect = true;
    m_RedirectMaster = master;
    m_RedirectFacilitator = facilitator;
}

void MasterServerRole::SetGreeting(const std::string& text)
{
    m_HasGreeting = true;
    m_Greeting = text;
}

bool MasterServerRole::HandlePacket(const NetworkPacket& packet)
{
    if (packet.data.empty())
        return false;
    switch (packet.data[0])
    {
    case kDatabaseUpdateRowRequest:
        HandleUpdate(packet);
        return true;
    case kDatabaseRemoveRowRequest:
        HandleRemove(packet);
        return true;
    case kDatabaseQueryRequest:
        HandleQuery(packet);
        return true;
    case kNetworkNewIncomingConnection:
        HandleNewConnection(packet);
        return true;
    case kNetworkDisconnectionNotification:
    case kNetworkConnectionLost:
        // Counted as handled, but the peer's rows stay. A row goes only when its owner's address
        // removes it or registers again under the same game type.
        return true;
    default:
        return false;
    }
}

void MasterServerRole::HandleNewConnection(const NetworkPacket& packet)
{
    // With both set, the redirect is sent before the greeting.
    if (m_HasRedirect)
        SendRedirect(packet.sender, m_RedirectMaster, m_RedirectFacilitator);
    if (m_HasGreeting)
        SendText(packet.sender, m_Greeting);
}

// Tries to change the row with the given identifier first, and otherwise registers a new one. Only
// a new registration is answered with an identifier; a successful change gets no reply.
void MasterServerRole::HandleUpdate(const NetworkPacket& packet)
{
    NetworkBitStream stream(packet.data.data(), packet.data.size());
    DatabaseUpdateRequest request;
    if (!ReadDatabaseUpdateRequest(stream, request) || request.table.empty())
    {
        fprintf(stderr, "master: malformed update from %s ignored\n", packet.sender.ToString().c_str());
        return;
    }
    if (request.password != m_Password)
    {
        NetworkBitStream reply;
        WriteDatabaseTableReply(reply, kDatabaseIncorrectPassword, request.table);
        Send(reply, packet.sender);
        return;
    }
    // Creates the table on the first use of this game type.
    std::vector<HostRow>& rows = m_Tables[request.table];
    if (request.hasRowId)
        for (HostRow& row : rows)
            if (row.rowId == request.rowId)
            {
                // A row is changed only by the peer that registered it.
                if (row.owner != packet.sender)
                {
                    fprintf(stderr, "master: update of row %u by %s, which does not own it, ignored\n", row.rowId,
                            packet.sender.ToString().c_str());
                    return;
                }
                // Replaces the whole set of cells, so a column left out of the update becomes
                // empty in later answers.
                row.cells = request.cells;
                return;
            }
    // No row had the requested identifier. A request limited to existing rows ends here; others go
    // on to register under a fresh identifier, not the requested one.
    if (request.mode == kDatabaseUpdateExistingRow)
        return;
    // One row per registering peer and game type: registering again replaces the old row.
    for (auto it = rows.begin(); it != rows.end(); ++it)
        if (it->owner == packet.sender)
        {
            // If the sender's row 3 is replaced while m_NextRowId is 4, row 3 goes and the reply
            // carries 4. The break is needed because erase invalidates the iterator.
            rows.erase(it);
            break;
        }
    HostRow row;
    row.rowId = m_NextRowId++;
    row.owner = packet.sender;
    // Taken from the connection, not from the cells the host sent.
    row.guid = GuidText(packet.guid);
    row.cells = request.cells;
    rows.push_back(row);
    NetworkBitStream reply;
    reply.WriteUInt8(kRegistered);
    reply.WriteUInt32(row.rowId);
    Send(reply, packet.sender);
}

void MasterServerRole::HandleRemove(const NetworkPacket& packet)
{
    NetworkBitStream stream(packet.data.data(), packet.data.size());
    DatabaseRemoveRequest request;
    // Unlike updates and queries, a removal with the wrong password gets no reply, only a log
    // line.
    if (!ReadDatabaseRemoveRequest(stream, request) || request.password != m_Password)
    {
        fprintf(stderr, "master: malformed removal from %s ignored\n", packet.sender.ToString().c_str());
        return;
    }
    auto table = m_Tables.find(request.table);
    if (table == m_Tables.end())
        return;
    std::vector<HostRow>& rows = table->second;
    // Both identifier and owner must match; otherwise nothing is removed and the sender is not
    // told.
    for (auto it = rows.begin(); it != rows.end(); ++it)
        if (it->rowId == request.rowId && it->owner == packet.sender)
        {
            rows.erase(it);
            return;
        }
}

// Builds a fresh copy, so callers may alter it freely. An unknown game type gives the columns with
// no rows.
DatabaseTable MasterServerRole::GetTable(const std::string& gameType) const
{
    DatabaseTable table;
    table.name = gameType;
    table.columns = MasterServerColumns();
    auto found = m_Tables.find(gameType);
    if (found == m_Tables.end())
        return table;
    for (const HostRow& host : found->second)
    {
        DatabaseRow row;
        row.rowId = host.rowId;
        // Starts with an empty cell per column, so each row has full width even if the host sent
        // few cells.
        row.cells.assign(table.columns.size(), DatabaseCell());
        for (const DatabaseNamedCell& cell : host.cells)
        {
            int column = table.FindColumn(cell.column);
            // Drops cells with an unknown name or the wrong kind. The upper bound also shuts out
            // the last column: with nine columns, GUID is index 8 and 8 + 1 < 9 is false, so a
            // host cannot supply its own GUID.
            if (column >= 0 && column + 1 < (int)table.columns.size() && cell.cell.kind == table.columns[column].kind)
                row.cells[column] = cell.cell;
        }
        row.cells.back() = DatabaseCell::Text(host.guid);
        table.rows.push_back(row);
    }
    return table;
}

void MasterServerRole::HandleQuery(const NetworkPacket& packet)
{
    NetworkBitStream stream(packet.data.data(), packet.data.size());
    DatabaseQueryRequest request;
    if (!ReadDatabaseQueryRequest(stream, request))
    {
        fprintf(stderr, "master: malformed query from %s ignored\n", packet.sender.ToString().c_str());
        return;
    }
    NetworkBitStream reply;
    if (request.password != m_Password)
    {
        WriteDatabaseTableReply(reply, kDatabaseIncorrectPassword, request.table);
        Send(reply, packet.sender);
        return;
    }
    // A table whose rows were all removed still exists and is answered with zero rows, not as
    // unknown.
    if (m_Tables.find(request.table) == m_Tables.end())
    {
        WriteDatabaseTableReply(reply, kDatabaseUnknownTable, request.table);
        Send(reply, packet.sender);
        return;
    }
    DatabaseTable table = GetTable(request.table);
    // Works on the copy from GetTable, so GetRowCount and the stored cells are unaffected.
    for (DatabaseRow& row : table.rows)
    {
        if (m_Mode == kMasterRowWithoutPort)
            row.cells[table.FindColumn("Port")] = DatabaseCell();
        if (m_Mode == kMasterBadAddressCell)
            row.cells[table.FindColumn("IP address")] = DatabaseCell::Binary(std::string(20, '1'));
    }
    WriteDatabaseTable(reply, table);
    if (m_Mode == kMasterTruncatedTable)
    {
        // The division rounds down: a 101-byte reply is cut to its first 50 bytes.
        NetworkBitStream cut(reply.GetData(), reply.GetNumberOfBytesUsed() / 2);
        Send(cut, packet.sender);
        return;
    }
    Send(reply, packet.sender);
}

bool MasterServerRole::SendRedirect(const NetworkAddress& to, const NetworkAddress& master,
                                    const NetworkAddress& facilitator)
{
    NetworkBitStream stream;
    stream.WriteUInt8(kRedirect);
    stream.WriteAddress(master);
    stream.WriteAddress(facilitator);
    return Send(stream, to);
}

bool MasterServerRole::SendText(const NetworkAddress& to, const std::string& text)
{
    NetworkBitStream stream;
    stream.WriteUInt8(kText);
    // In the huge-length mode only the length field is false; the bytes that follow are still the
    // real text.
    stream.WriteUInt32(m_Mode == kMasterHugeTextLength ? 0xFFFFFFFFu : (uint32_t)text.size());
    stream.WriteBytes((const uint8_t*)text.data(), text.size());
    return Send(stream, to);
}

size_t MasterServerRole::GetRowCount(const std::string& gameType) const
{
    auto found = m_Tables.find(gameType);
    return found == m_Tables.end() ? 0 : found->second.size();
}

bool MasterServerRole::Send(const NetworkBitStream& stream, const NetworkAddress& to)
{
    return m_Peer.Send(stream.GetData(), stream.GetNumberOfBytesUsed(), NetworkReliability::ReliableOrdered, to);
}

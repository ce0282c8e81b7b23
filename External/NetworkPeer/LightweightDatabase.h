#pragma once

// The lightweight database's messages, in a format of ours: a client asks a database server (the
// master server) to update, add or remove a row of a named table, or for a whole table; the server
// answers a query with the table (78), or says the table is unknown (79) or the password wrong
// (80). Tables are rows of typed cells under named, typed columns; every row has an identifier.
//
// Requests: 75 query (table, password), 76 update (table, password, mode, optional row id, cells),
// 77 remove (table, password, row id). Texts are the string compressor's; a password is a UInt8
// length and its bytes; a cell is a UInt8 kind, then a SInt32 number, or a UInt32 length and that
// many bytes of text or binary. A table (78) is its name, a UInt16 column count, each column's name
// and kind, a UInt32 row count, and each row's UInt32 identifier and, per column, a UInt8 presence
// flag followed by the value when present. Every count is checked against the bytes left before
// anything is allocated.

#include <cstdint>
#include <string>
#include <vector>

#include "External/NetworkPeer/NetworkAddress.h"
#include "External/NetworkPeer/NetworkPeer.h"

class NetworkBitStream;

enum LightweightDatabaseMessageId : uint8_t
{
    kDatabaseQueryRequest = 75,
    kDatabaseUpdateRowRequest = 76,
    kDatabaseRemoveRowRequest = 77,
    kDatabaseQueryResult = 78,
    kDatabaseUnknownTable = 79,
    kDatabaseIncorrectPassword = 80,
};

enum DatabaseCellKind : uint8_t
{
    kDatabaseNumber = 0,
    kDatabaseText = 1,
    kDatabaseBinary = 2,
};

enum DatabaseUpdateMode : uint8_t
{
    kDatabaseUpdateExistingRow = 0,
    kDatabaseUpdateOrAddRow = 1,
    kDatabaseAddNewRow = 2,
};

struct DatabaseCell
{
    bool isEmpty = true;
    uint8_t kind = kDatabaseNumber;
    int32_t number = 0;
    std::string bytes; // text or binary

    static DatabaseCell Number(int32_t value);
    static DatabaseCell Text(const std::string& value);
    static DatabaseCell Binary(const std::string& value);
    bool operator==(const DatabaseCell& other) const;
    bool operator!=(const DatabaseCell& other) const { return !(*this == other); }
};

struct DatabaseColumn
{
    std::string name;
    uint8_t kind = kDatabaseNumber;
};

struct DatabaseRow
{
    uint32_t rowId = 0;
    std::vector<DatabaseCell> cells; // one per column
};

struct DatabaseTable
{
    std::string name;
    std::vector<DatabaseColumn> columns;
    std::vector<DatabaseRow> rows;
    // The column's index, or -1.
    int FindColumn(const std::string& column) const;
};

struct DatabaseNamedCell
{
    std::string column;
    DatabaseCell cell;
};

struct DatabaseUpdateRequest
{
    std::string table;
    std::string password;
    uint8_t mode = kDatabaseUpdateOrAddRow;
    bool hasRowId = false;
    uint32_t rowId = 0;
    std::vector<DatabaseNamedCell> cells;
};

struct DatabaseRemoveRequest
{
    std::string table;
    std::string password;
    uint32_t rowId = 0;
};

struct DatabaseQueryRequest
{
    std::string table;
    std::string password;
};

void WriteDatabaseQueryRequest(NetworkBitStream& stream, const DatabaseQueryRequest& request);
bool ReadDatabaseQueryRequest(NetworkBitStream& stream, DatabaseQueryRequest& request);
void WriteDatabaseUpdateRequest(NetworkBitStream& stream, const DatabaseUpdateRequest& request);
bool ReadDatabaseUpdateRequest(NetworkBitStream& stream, DatabaseUpdateRequest& request);
void WriteDatabaseRemoveRequest(NetworkBitStream& stream, const DatabaseRemoveRequest& request);
bool ReadDatabaseRemoveRequest(NetworkBitStream& stream, DatabaseRemoveRequest& request);

// 78. A cell whose kind differs from its column's is written as empty.
void WriteDatabaseTable(NetworkBitStream& stream, const DatabaseTable& table);
bool ReadDatabaseTable(NetworkBitStream& stream, DatabaseTable& table);
// 79 and 80 name the table asked for.
void WriteDatabaseTableReply(NetworkBitStream& stream, uint8_t id, const std::string& table);
bool ReadDatabaseTableReply(NetworkBitStream& stream, uint8_t& id, std::string& table);

// The client side, attached to the peer it sends from: writes the requests to a database server
// the peer is connected to. The replies (78 to 80) are not claimed; they reach whoever drains the
// peer. It keeps no pointer to the peer, which may go before it does.
class LightweightDatabaseClient : public NetworkPeerPlugin
{
public:
    bool QueryTable(NetworkPeer& peer, const DatabaseQueryRequest& request, const NetworkAddress& server);
    bool UpdateRow(NetworkPeer& peer, const DatabaseUpdateRequest& request, const NetworkAddress& server);
    bool RemoveRow(NetworkPeer& peer, const DatabaseRemoveRequest& request, const NetworkAddress& server);
};

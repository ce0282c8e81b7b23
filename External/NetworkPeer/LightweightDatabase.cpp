/*
 * Turns database requests, tables and refusals into byte streams and back, and sends the requests
 * to a server. Each writer has a matching reader that must take the same fields in the same order,
 * since nothing in the stream names a field. The message readers check the id first and stop with
 * false at the first short or invalid field; they fill the output as they go, so use it only after
 * true. The client methods keep no state: each builds a local stream, calls the writer and hands
 * the bytes to the given peer.
 */
#include "External/NetworkPeer/LightweightDatabase.h"

#include "External/NetworkPeer/NetworkBitStream.h"

namespace
{
// The length travels in one UInt8, so 255 is the most it can state.
const size_t kMaxDatabasePasswordBytes = 255;

// The id byte is consumed even when it does not match, so a stream refused here is no longer at
// its start.
bool ReadDatabaseId(NetworkBitStream& stream, uint8_t expected)
{
    uint8_t id;
    return stream.ReadUInt8(id) && id == expected;
}

void WriteDatabasePassword(NetworkBitStream& stream, const std::string& password)
{
    // A 300-byte password goes out as its first 255 bytes. Without the limit the cast would turn
    // 300 into 44, and the stated length would disagree with the bytes that follow.
    size_t length = password.size() < kMaxDatabasePasswordBytes ? password.size() : kMaxDatabasePasswordBytes;
    stream.WriteUInt8((uint8_t)length);
    stream.WriteBytes((const uint8_t*)password.data(), length);
}

bool ReadDatabasePassword(NetworkBitStream& stream, std::string& password)
{
    uint8_t length;
    // The division rounds down to whole bytes: with 83 bits left, a length of 11 is refused before
    // anything is resized.
    if (!stream.ReadUInt8(length) || length > stream.GetNumberOfUnreadBits() / 8)
        return false;
    password.resize(length);
    // An empty password has no bytes to read and succeeds at once.
    return length == 0 || stream.ReadBytes((uint8_t*)&password[0], length);
}

// The kind is not written here, because its place differs: an update request puts it before each
// value, a table states it once per column.
void WriteDatabaseValue(NetworkBitStream& stream, const DatabaseCell& cell)
{
    if (cell.kind == kDatabaseNumber)
    {
        stream.WriteSInt32(cell.number);
        return;
    }
    stream.WriteUInt32((uint32_t)cell.bytes.size());
    stream.WriteBytes((const uint8_t*)cell.bytes.data(), cell.bytes.size());
}

// The caller supplies the kind, as it decides the layout. The cell is marked as filled before its
// value is read, so after a false return it must not be used.
bool ReadDatabaseValue(NetworkBitStream& stream, uint8_t kind, DatabaseCell& cell)
{
    cell.isEmpty = false;
    cell.kind = kind;
    if (kind == kDatabaseNumber)
        return stream.ReadSInt32(cell.number);
    // An unknown kind has no known layout, so nothing after it could be read.
    // ReadDatabaseUpdateRequest relies on this check, having none of its own for the kind.
    if (kind != kDatabaseText && kind != kDatabaseBinary)
        return false;
    uint32_t length;
    // A UInt32 can claim about 4 GB, so it is held to the bytes really left before the resize.
    if (!stream.ReadUInt32(length) || length > stream.GetNumberOfUnreadBits() / 8)
        return false;
    cell.bytes.resize(length);
    return length == 0 || stream.ReadBytes((uint8_t*)&cell.bytes[0], length);
}

// ReadDatabaseTable needs this for its columns: a column whose cells are all absent never reaches
// the kind check in ReadDatabaseValue.
bool IsKnownDatabaseKind(uint8_t kind)
{
    return kind == kDatabaseNumber || kind == kDatabaseText || kind == kDatabaseBinary;
}
} // namespace

DatabaseCell DatabaseCell::Number(int32_t value)
{
    DatabaseCell cell;
    cell.isEmpty = false;
    cell.kind = kDatabaseNumber;
    cell.number = value;
    return cell;
}

DatabaseCell DatabaseCell::Text(const std::string& value)
{
    DatabaseCell cell;
    cell.isEmpty = false;
    cell.kind = kDatabaseText;
    cell.bytes = value;
    return cell;
}

// Text and binary share the same storage and differ only in kind.
DatabaseCell DatabaseCell::Binary(const std::string& value)
{
    DatabaseCell cell = Text(value);
    cell.kind = kDatabaseBinary;
    return cell;
}

// Two empty cells are equal whatever kind or value they still hold, and an empty cell never equals
// a filled one, not even the number 0. Otherwise only the field that the kind uses is compared.
bool DatabaseCell::operator==(const DatabaseCell& other) const
{
    if (isEmpty || other.isEmpty)
        return isEmpty == other.isEmpty;
    if (kind != other.kind)
        return false;
    return kind == kDatabaseNumber ? number == other.number : bytes == other.bytes;
}

// Names must match exactly, case included; with duplicate names the first column wins.
int DatabaseTable::FindColumn(const std::string& column) const
{
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i].name == column)
            return (int)i;
    return -1;
}

void WriteDatabaseQueryRequest(NetworkBitStream& stream, const DatabaseQueryRequest& request)
{
    stream.WriteUInt8(kDatabaseQueryRequest);
    stream.WriteCompressedString(request.table);
    WriteDatabasePassword(stream, request.password);
}

bool ReadDatabaseQueryRequest(NetworkBitStream& stream, DatabaseQueryRequest& request)
{
    return ReadDatabaseId(stream, kDatabaseQueryRequest) && stream.ReadCompressedString(request.table) &&
           ReadDatabasePassword(stream, request.password);
}

void WriteDatabaseUpdateRequest(NetworkBitStream& stream, const DatabaseUpdateRequest& request)
{
    stream.WriteUInt8(kDatabaseUpdateRowRequest);
    stream.WriteCompressedString(request.table);
    WriteDatabasePassword(stream, request.password);
    stream.WriteUInt8(request.mode);
    stream.WriteUInt8(request.hasRowId ? 1 : 0);
    // The row id takes space only when the flag is 1, so the reader has to test the flag before it
    // reads on.
    if (request.hasRowId)
        stream.WriteUInt32(request.rowId);
    // The count field holds 16 bits: of 70000 cells the first 65535 are sent. The loop uses this
    // same count, so the stated number and the cells written agree.
    uint16_t count = request.cells.size() < 0xFFFF ? (uint16_t)request.cells.size() : 0xFFFF;
    stream.WriteUInt16(count);
    for (uint16_t i = 0; i < count; ++i)
    {
        const DatabaseNamedCell& cell = request.cells[i];
        stream.WriteCompressedString(cell.column);
        stream.WriteUInt8(cell.cell.kind);
        WriteDatabaseValue(stream, cell.cell);
    }
}

bool ReadDatabaseUpdateRequest(NetworkBitStream& stream, DatabaseUpdateRequest& request)
{
    uint8_t hasRowId;
    uint16_t count;
    if (!ReadDatabaseId(stream, kDatabaseUpdateRowRequest) || !stream.ReadCompressedString(request.table) ||
        !ReadDatabasePassword(stream, request.password) || !stream.ReadUInt8(request.mode) || !stream.ReadUInt8(hasRowId) ||
        hasRowId > 1)
        return false;
    // Flags above 1 were refused above. With 0, the caller's rowId is left as it was and means
    // nothing.
    request.hasRowId = hasRowId == 1;
    if (request.hasRowId && !stream.ReadUInt32(request.rowId))
        return false;
    // A cell takes at least its name's length, its kind and a 4-byte value.
    if (!stream.ReadUInt16(count) || count > stream.GetNumberOfUnreadBits() / 8 / 7)
        return false;
    // The 7 bytes are 2 + 1 + 4, so 20 bytes left admit at most 2 cells. Assigning also drops any
    // cells the caller's request already held.
    request.cells.assign(count, DatabaseNamedCell());
    for (DatabaseNamedCell& cell : request.cells)
    {
        uint8_t kind;
        if (!stream.ReadCompressedString(cell.column) || !stream.ReadUInt8(kind) || !ReadDatabaseValue(stream, kind, cell.cell))
            return false;
    }
    return true;
}

void WriteDatabaseRemoveRequest(NetworkBitStream& stream, const DatabaseRemoveRequest& request)
{
    stream.WriteUInt8(kDatabaseRemoveRowRequest);
    stream.WriteCompressedString(request.table);
    WriteDatabasePassword(stream, request.password);
    stream.WriteUInt32(request.rowId);
}

bool ReadDatabaseRemoveRequest(NetworkBitStream& stream, DatabaseRemoveRequest& request)
{
    return ReadDatabaseId(stream, kDatabaseRemoveRowRequest) && stream.ReadCompressedString(request.table) &&
           ReadDatabasePassword(stream, request.password) && stream.ReadUInt32(request.rowId);
}

void WriteDatabaseTable(NetworkBitStream& stream, const DatabaseTable& table)
{
    stream.WriteUInt8(kDatabaseQueryResult);
    stream.WriteCompressedString(table.name);
    stream.WriteUInt16((uint16_t)table.columns.size());
    for (const DatabaseColumn& column : table.columns)
    {
        stream.WriteCompressedString(column.name);
        stream.WriteUInt8(column.kind);
    }
    stream.WriteUInt32((uint32_t)table.rows.size());
    for (const DatabaseRow& row : table.rows)
    {
        stream.WriteUInt32(row.rowId);
        for (size_t i = 0; i < table.columns.size(); ++i)
        {
            // A row shorter than the column list gives null here and its missing cells are sent as
            // absent; cells beyond the last column are not sent.
            const DatabaseCell* cell = i < row.cells.size() ? &row.cells[i] : nullptr;
            // The reader decodes by the column's kind, as no kind follows the flag. A text cell
            // sent under a number column would be misread and shift everything after it.
            bool present = cell != nullptr && !cell->isEmpty && cell->kind == table.columns[i].kind;
            stream.WriteUInt8(present ? 1 : 0);
            if (present)
                WriteDatabaseValue(stream, *cell);
        }
    }
}

// Columns must be read before rows, because their number and kinds decide how each row is decoded.
bool ReadDatabaseTable(NetworkBitStream& stream, DatabaseTable& table)
{
    uint16_t columnCount;
    uint32_t rowCount;
    // A column takes at least its name's length and its kind.
    if (!ReadDatabaseId(stream, kDatabaseQueryResult) || !stream.ReadCompressedString(table.name) ||
        !stream.ReadUInt16(columnCount) || columnCount > stream.GetNumberOfUnreadBits() / 8 / 3)
        return false;
    table.columns.assign(columnCount, DatabaseColumn());
    for (DatabaseColumn& column : table.columns)
        if (!stream.ReadCompressedString(column.name) || !stream.ReadUInt8(column.kind) || !IsKnownDatabaseKind(column.kind))
            return false;
    // A row takes at least its identifier and a presence flag per column.
    if (!stream.ReadUInt32(rowCount) || rowCount > stream.GetNumberOfUnreadBits() / 8 / (4 + (size_t)columnCount))
        return false;
    // With 3 columns a row takes at least 4 + 3 = 7 bytes, so 70 bytes left admit at most 10 rows.
    // The fixed 4 also keeps the divisor above zero for a table without columns.
    table.rows.assign(rowCount, DatabaseRow());
    for (DatabaseRow& row : table.rows)
    {
        if (!stream.ReadUInt32(row.rowId))
            return false;
        // New cells start out empty, so an absent one needs no further work, and each row read in
        // full has one cell per column, in column order.
        row.cells.assign(columnCount, DatabaseCell());
        for (size_t i = 0; i < columnCount; ++i)
        {
            uint8_t present;
            if (!stream.ReadUInt8(present) || present > 1)
                return false;
            if (present == 1 && !ReadDatabaseValue(stream, table.columns[i].kind, row.cells[i]))
                return false;
        }
    }
    return true;
}

void WriteDatabaseTableReply(NetworkBitStream& stream, uint8_t id, const std::string& table)
{
    stream.WriteUInt8(id);
    stream.WriteCompressedString(table);
}

// Only the two refusals are accepted; a table (78) goes to ReadDatabaseTable. The id is set even
// when it is refused.
bool ReadDatabaseTableReply(NetworkBitStream& stream, uint8_t& id, std::string& table)
{
    return stream.ReadUInt8(id) && (id == kDatabaseUnknownTable || id == kDatabaseIncorrectPassword) &&
           stream.ReadCompressedString(table);
}

namespace
{
// The result is only what the peer's Send returns; the server's own answer arrives later as a
// separate packet. Ordered delivery keeps an update ahead of a query sent after it.
bool SendDatabaseRequest(NetworkPeer& peer, const NetworkBitStream& stream, const NetworkAddress& server)
{
    return peer.Send(stream.GetData(), stream.GetNumberOfBytesUsed(), NetworkReliability::ReliableOrdered, server);
}
} // namespace

bool LightweightDatabaseClient::QueryTable(NetworkPeer& peer, const DatabaseQueryRequest& request,
                                           const NetworkAddress& server)
{
    NetworkBitStream stream;
    WriteDatabaseQueryRequest(stream, request);
    return SendDatabaseRequest(peer, stream, server);
}

bool LightweightDatabaseClient::UpdateRow(NetworkPeer& peer, const DatabaseUpdateRequest& request,
                                          const NetworkAddress& server)
{
    NetworkBitStream stream;
    WriteDatabaseUpdateRequest(stream, request);
    return SendDatabaseRequest(peer, stream, server);
}

bool LightweightDatabaseClient::RemoveRow(NetworkPeer& peer, const DatabaseRemoveRequest& request,
                                          const NetworkAddress& server)
{
    NetworkBitStream stream;
    WriteDatabaseRemoveRequest(stream, request);
    return SendDatabaseRequest(peer, stream, server);
}

/*
 * Walks the type tree and the source bytes in step, copying each primitive to the output, reversed
 * when the target is big-endian. Array counts come from the source itself, and alignment flags
 * move the read position whether or not padding is written. The data is accepted only if the tree
 * uses up exactly all of it.
 */
#include "Tools/SerializedFileWriter/ObjectDataTranscoder.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "Runtime/Serialize/TransferFunctions/TransferFlags.h"
#include "Runtime/Serialize/TransferFunctions/TypeTree.h"

namespace
{
// Keeps m_Position at or below the source size, so the unsigned subtractions in Peek and Copy
// cannot wrap.
class Transcoder
{
public:
    Transcoder(const std::vector<uint8_t>& source, bool bigEndian, bool keepAlignment, std::vector<uint8_t>& out)
        : m_Source(source), m_Position(0), m_BigEndian(bigEndian), m_KeepAlignment(keepAlignment), m_Out(out)
    {
    }

    bool Node(const TypeTree& node)
    {
        bool ok = true;
        // Tested before the children, because an array node has children too, but they are its
        // count and its element pattern and not two fields in a row.
        if (node.m_IsArray != 0)
            ok = Array(node);
        else if (!node.m_Children.empty())
        {
            for (const TypeTree& child : node.m_Children)
            {
                if (!Node(child))
                    return false;
            }
        }
        else
            ok = Primitive(node.m_ByteSize);
        if (ok && (node.m_MetaFlags & kAlignAfterMask) != 0)
            Align();
        return ok;
    }

    bool AtEnd() const { return m_Position == m_Source.size(); }

private:
    bool Array(const TypeTree& node)
    {
        if (node.m_Children.size() != 2)
            return false;
        const TypeTree& element = node.m_Children.back();
        int32_t count = 0;
        // The count is peeked from the little-endian source before Primitive copies it, since the
        // copy in the output may already be reversed.
        if (!Peek(&count, 4) || !Primitive(4) || count < 0)
            return false;
        // Single bytes without alignment have no byte order, so strings and byte arrays are copied
        // in one block.
        if (element.m_Children.empty() && element.m_ByteSize == 1 && (element.m_MetaFlags & kAlignAfterMask) == 0)
            return Copy(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i)
        {
            if (!Node(element))
                return false;
        }
        return true;
    }

    bool Peek(void* value, size_t size) const
    {
        if (m_Source.size() - m_Position < size)
            return false;
        std::memcpy(value, m_Source.data() + m_Position, size);
        return true;
    }

    // One value; only the widths of the primitive types have a byte order.
    bool Primitive(int32_t byteSize)
    {
        if (byteSize < 0)
            return false;
        const size_t start = m_Out.size();
        if (!Copy(static_cast<size_t>(byteSize)))
            return false;
        if (m_BigEndian && (byteSize == 2 || byteSize == 4 || byteSize == 8))
            std::reverse(m_Out.begin() + static_cast<ptrdiff_t>(start), m_Out.end());
        return true;
    }

    bool Copy(size_t size)
    {
        if (m_Source.size() - m_Position < size)
            return false;
        m_Out.insert(m_Out.end(), m_Source.begin() + static_cast<ptrdiff_t>(m_Position),
                     m_Source.begin() + static_cast<ptrdiff_t>(m_Position + size));
        m_Position += size;
        return true;
    }

    // Source and output are aligned separately, as their lengths differ once padding has been
    // dropped. After 5 bytes the source moves to 8, while the output grows to 8 or stays at 5.
    void Align()
    {
        m_Position = std::min(m_Source.size(), (m_Position + 3) & ~static_cast<size_t>(3));
        if (m_KeepAlignment)
            m_Out.resize((m_Out.size() + 3) & ~static_cast<size_t>(3), 0);
    }

    const std::vector<uint8_t>& m_Source;
    size_t m_Position;
    bool m_BigEndian;
    bool m_KeepAlignment;
    std::vector<uint8_t>& m_Out;
};
} // namespace

bool TranscodeObjectData(const TypeTree& tree, const std::vector<uint8_t>& source, bool bigEndian,
                         bool keepAlignment, std::vector<uint8_t>& out)
{
    out.clear();
    out.reserve(source.size());
    Transcoder transcoder(source, bigEndian, keepAlignment, out);
    // Bytes left over mean the tree does not describe this data, so they count as a failure.
    return transcoder.Node(tree) && transcoder.AtEnd();
}

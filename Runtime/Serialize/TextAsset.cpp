/*
 * Holds an asset's text and path name, and screens text on its way in. Text set as non-binary is
 * stored first, then tested by the installed check or, without one, by a trial UTF-8 decode, and
 * is rebuilt from its plain bytes if it fails. Binary data and SetScriptText skip that test.
 */
#include "Runtime/Serialize/TextAsset.h"

#include <cstring>
#include <vector>

#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Utilities/UTF8.h"

QUARN_IMPLEMENT_OBJECT_CLASS(TextAsset)

namespace
{
TextAsset::ManagedStringCheck s_ManagedStringCheck;

bool IsConvertibleUTF8(const char* text, size_t length)
{
    const void* terminator = std::memchr(text, 0, length);
    if (terminator != nullptr)
        length = static_cast<size_t>(static_cast<const char*>(terminator) - text);
    const uint8_t* source = reinterpret_cast<const uint8_t*>(text);
    const uint8_t* sourceEnd = source + length;
    uint16_t units[256];
    while (source < sourceEnd)
    {
        uint16_t* target = units;
        // The decoded units are discarded; only the result counts. A full buffer is no failure:
        // source has moved on, so the next pass reuses the buffer from there.
        const UTFConversionResult result = DecodeUTF8ToUTF16(source, sourceEnd, target, units + 256, false);
        // Exhausted means a sequence cut off by the end or the first NUL, such as a lone 0xE2 as
        // last byte.
        if (result == kUTFSourceIllegal || result == kUTFSourceExhausted)
            return false;
    }
    return true;
}
} // namespace

TextAsset::TextAsset(ObjectAllocator& allocator, ObjectCreationMode mode)
    : NamedObject(allocator, mode), m_PathName(LabelAllocator<char>(allocator)),
      m_Script(LabelAllocator<char>(allocator))
{
}

void TextAsset::SetManagedStringCheck(ManagedStringCheck check)
{
    s_ManagedStringCheck = check;
}

void TextAsset::SetScript(const std::string& text)
{
    // A virtual call, so a subclass overriding the two-argument form also receives text set here.
    SetScript(text, false);
}

void TextAsset::SetScript(const std::string& text, bool isBinary)
{
    m_Script.assign(text.data(), text.size());
    if (isBinary)
        return;
    const bool convertible = s_ManagedStringCheck != nullptr ? s_ManagedStringCheck(text.data(), text.size())
                                                             : IsConvertibleUTF8(text.data(), text.size());
    if (convertible)
        return;
    m_Script.clear();
    for (char c : text)
    {
        // One bad byte costs every non-ASCII character: C3 A9 41 FF keeps only 41. The cast stops
        // bytes from 128 up counting as negative where char is signed, which would let them
        // through.
        if (static_cast<unsigned char>(c) < 127)
            m_Script.push_back(c);
    }
}

void TextAsset::SetScriptText(const std::string& text)
{
    m_Script.assign(text.data(), text.size());
}

void TextAsset::SetPathName(const std::string& pathName)
{
    m_PathName.assign(pathName.data(), pathName.size());
}

template<class TransferFunction>
void TextAsset::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Script, "m_Script", kHideInEditorMask);
    transfer.Transfer(m_PathName, "m_PathName", kHideInEditorMask);
}

QUARN_IMPLEMENT_TRANSFER(TextAsset)

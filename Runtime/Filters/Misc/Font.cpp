/*
 * Reads and writes a font's stored record, turns it into lookup tables and answers glyph queries
 * from them. Transfer fills the public fields, with the plain-record arrays passing through
 * FontArrayTransfer, which checks their bounds when they lie in a resource image. AwakeAfterLoad
 * must run next, because the queries read the tables it builds and not the stored arrays. A query
 * turns a character into an index with CharacterToIndex. Grid fonts then compute the answer from
 * the cell layout, while other fonts normalise the size and style and search the glyph tables.
 */
#include "Runtime/Filters/Misc/Font.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>

#include "PlatformDependent/FontServices/FontFace.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Filters/Misc/TextMesh.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Serialize/TransferFunctions/ResourceImage.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTraitsMath.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Utilities/LogAssert.h"

QUARN_IMPLEMENT_OBJECT_CLASS(Font)

namespace
{
const uint32_t kFontMetaFlagHide = 1;
const uint32_t kFontPerCharacterKerningFlags = 0x40000;
// A dynamic font stored without a size rasterises at this one.
const int kFontFallbackPixelSize = 16;
int32_t g_FontFrameCounter = 0;

void FontError(const char* message, const Object* context)
{
    QUARN_LOG_AT(kLogModeError, message, context != nullptr ? context->GetInstanceID() : 0);
}

// A stored size: truncated toward zero; NaN and sizes outside the integers read as 0 instead of
// an undefined conversion.
int32_t FontSizeFromStored(float stored)
{
    // The test is negated so that NaN, which fails every comparison, also takes the zero path. The
    // bound is the largest float below 2^31 and is itself excluded. For example 16.9 reads as 16
    // and -3.5 as -3, while 3e9 reads as 0.
    if (!(std::fabs(stored) < 2147483520.0f))
        return 0;
    return static_cast<int32_t>(stored);
}

// The four arrays of plain records as the reader holds them: inline for every visitor but the
// native reader of a file that has a resource image, which holds each as its count and the offset
// of its records in the image.
template<class TransferFunction>
class FontArrayTransfer
{
public:
    // The font is not needed here. It is accepted so that Font::Transfer can construct either form
    // of this template with the same arguments.
    FontArrayTransfer(TransferFunction& transfer, const Font&) : m_Transfer(transfer) {}
    template<class Container>
    void Transfer(Container& data, const char* name, uint32_t metaFlags)
    {
        m_Transfer.Transfer(data, name, metaFlags);
    }
    // What refused the font's arrays; empty when nothing did.
    const std::string& GetRefusal() const { return m_Refusal; }

private:
    TransferFunction& m_Transfer;
    // Nothing in this form sets it, so the refusal branch in Font::Transfer runs only for the
    // native reader.
    std::string m_Refusal;
};

// The native reader's form. Font::Transfer looks at GetRefusal once all four arrays have been
// through, so a bad array does not stop the reading of the fields behind it.
template<>
class FontArrayTransfer<BinaryReadTransfer>
{
public:
    FontArrayTransfer(BinaryReadTransfer& transfer, const Font& font)
        : m_Transfer(transfer), m_Font(font), m_Image(transfer.GetCache().GetResourceImage(kResourceImage))
    {
    }

    template<class Container>
    void Transfer(Container& data, const char* name, uint32_t metaFlags)
    {
        // Without an image the arrays are inline, exactly as in the general form.
        if (m_Image == nullptr)
        {
            m_Transfer.Transfer(data, name, metaFlags);
            return;
        }
        int32_t count = 0;
        int32_t offset = 0;
        m_Transfer.TransferBasicData(count);
        m_Transfer.TransferBasicData(offset);
        // Emptied before the bounds check, so a refused array is left empty and does not keep its
        // earlier contents.
        data.clear();
        const uint8_t* records = Span(name, count, offset, RecordSize(data));
        if (records != nullptr)
            Decode(records, static_cast<size_t>(count), name, data);
    }
    const std::string& GetRefusal() const { return m_Refusal; }

private:
    static size_t RecordSize(const std::vector<std::pair<int32_t, float>>&) { return 8; }
    // 4 bytes of index, 16 of uv, 16 of vert and 4 of width. The size, style, frame stamp and
    // flipped members of CharacterInfo are not stored. Decode's offsets must stay in step with
    // these sizes, since the bounds check relies on them.
    static size_t RecordSize(const std::vector<CharacterInfo>&) { return 40; }
    static size_t RecordSize(const Font::KerningValues&) { return 8; }
    static size_t RecordSize(const std::vector<char>&) { return 1; }

    void Refuse(const std::string& why)
    {
        // The first reason is kept. Later arrays may fail too, but one error is logged per font.
        if (m_Refusal.empty())
            m_Refusal = "The font \"" + std::string(m_Font.GetName()) + "\" is refused: " + why;
    }

    // The records in the image; null, after noting why, when they do not all lie inside it.
    const uint8_t* Span(const char* name, int32_t count, int32_t offset, size_t recordSize)
    {
        if (count < 0 || offset < 0)
        {
            Refuse(std::string("its ") + name + " in the resource image has a negative count or offset (count " +
                   std::to_string(count) + ", offset " + std::to_string(offset) + ")");
            return nullptr;
        }
        // Tested before the count matters, so even an array of 0 records refuses the font when the
        // image has no data.
        if (m_Image->GetData() == nullptr)
        {
            Refuse("its resource image \"" + m_Image->GetPath() + "\" could not be loaded");
            return nullptr;
        }
        // Widened to 64 bits before multiplying: the largest count times 40 bytes is about 86
        // billion, which would not fit in 32 bits.
        const uint64_t bytes = static_cast<uint64_t>(count) * recordSize;
        const uint64_t size = m_Image->GetSize();
        // The offset is compared first so that the subtraction cannot wrap below zero. In an image
        // of 100 bytes, one 40-byte record at offset 60 just fits, as 40 is not more than 100 -
        // 60, while two need 80 and are refused. Offset 100 passes only with a count of 0.
        if (static_cast<uint64_t>(offset) > size || bytes > size - static_cast<uint64_t>(offset))
        {
            Refuse(std::string("its ") + name + " (" + std::to_string(count) + " records of " +
                   std::to_string(recordSize) + " bytes at offset " + std::to_string(offset) +
                   ") does not lie inside the resource image \"" + m_Image->GetPath() + "\" of " +
                   std::to_string(size) + " bytes");
            return nullptr;
        }
        return m_Image->GetData() + offset;
    }

    template<class T>
    static T Read(const uint8_t* at)
    {
        // Copied byte by byte because an offset may be any number, so a record need not be aligned
        // for its type.
        T value;
        std::memcpy(&value, at, sizeof(T));
        return value;
    }
    static Rectf ReadRect(const uint8_t* at)
    {
        return Rectf(Read<float>(at), Read<float>(at + 4), Read<float>(at + 8), Read<float>(at + 12));
    }

    void Decode(const uint8_t* records, size_t count, const char*, std::vector<std::pair<int32_t, float>>& data)
    {
        data.resize(count);
        for (size_t i = 0; i < count; ++i)
            data[i] = std::make_pair(Read<int32_t>(records + 8 * i), Read<float>(records + 8 * i + 4));
    }
    void Decode(const uint8_t* records, size_t count, const char*, std::vector<CharacterInfo>& data)
    {
        data.resize(count);
        for (size_t i = 0; i < count; ++i)
        {
            // Field offsets within a record: index at 0, uv at 4, vert at 20, width at 36.
            const uint8_t* record = records + 40 * i;
            data[i].index = Read<uint32_t>(record);
            data[i].uv = ReadRect(record + 4);
            data[i].vert = ReadRect(record + 20);
            data[i].width = Read<float>(record + 36);
        }
    }
    // The pairs lie in the image as the lookup searches them: each after the one before.
    void Decode(const uint8_t* records, size_t count, const char* name, Font::KerningValues& data)
    {
        for (size_t i = 0; i < count; ++i)
        {
            const uint8_t* record = records + 8 * i;
            const Font::KerningPair pair(Read<uint16_t>(record), Read<uint16_t>(record + 2));
            // Each pair must be strictly greater than the last, so duplicates are refused as well.
            // (65, 86) then (66, 65) is accepted; (65, 86) twice is not. The first record has
            // nothing to be compared with.
            if (!data.empty() && !(std::prev(data.end())->first < pair))
            {
                data.clear();
                Refuse(std::string("its ") + name + " in the resource image are not in ascending order of their "
                       "character pairs (record " + std::to_string(i) + ")");
                return;
            }
            // The check above proves that the pair belongs at the end, so the hint spares a tree
            // search for each record.
            data.emplace_hint(data.end(), pair, Read<float>(record + 4));
        }
    }
    void Decode(const uint8_t* records, size_t count, const char*, std::vector<char>& data)
    {
        data.assign(records, records + count);
    }

    BinaryReadTransfer& m_Transfer;
    const Font& m_Font;
    const ResourceImage* m_Image;
    std::string m_Refusal;
};
} // namespace

int32_t GetFontFrameCounter()
{
    return g_FontFrameCounter;
}

void IncrementFontFrameCounter()
{
    ++g_FontFrameCounter;
}

// Orders by index, then size, then style. The binary searches over m_SortedList and the
// m_FailedGlyphs set depend on this being a strict order over all three fields.
bool Font::LookupKey::operator<(const LookupKey& o) const
{
    if (index != o.index)
        return index < o.index;
    if (size != o.size)
        return size < o.size;
    return style < o.style;
}

// The packer is created with the same 256 by 256 as m_TexWidth and m_TexHeight; the two must
// agree, or glyphs would be placed outside the texture or leave part of it unused.
Font::Font(ObjectAllocator& allocator, ObjectCreationMode mode)
    : NamedObject(allocator, mode), m_AsciiStartOffset(0), m_FontCountX(16), m_FontCountY(16), m_Kerning(1.0f),
      m_LineSpacing(0.1f), m_ConvertCase(0), m_GridFont(true), m_FontSize(0), m_Ascent(0), m_DefaultStyle(0),
      m_TexWidth(256), m_TexHeight(256), m_GlyphPadding(1), m_Packer(new GlyphPacker(256, 256)),
      m_CurrentFace(nullptr), m_WarnedFontSize(false)
{
}

// Defined here, where FontFace is a complete type, because the unique_ptr members need that to
// delete their faces.
Font::~Font()
{
    ReleaseGDIFont();
}

// Touches only the layout settings and leaves the lookup tables alone. The kerning lookup's keys
// depend on m_AsciiStartOffset, so they match the reset value only after AwakeAfterLoad has
// rebuilt them.
void Font::ResetToDefaults()
{
    m_Kerning = 1.0f;
    m_LineSpacing = 0.1f;
    m_AsciiStartOffset = 0;
    m_FontCountX = 16;
    m_FontCountY = 16;
    m_ConvertCase = 0;
}

template<class TransferFunction>
void Font::Transfer(TransferFunction& transfer)
{
    // The calls below run in stored order. Moving one would change the inline layout and misread
    // existing data.
    Super::Transfer(transfer);
    FontArrayTransfer<TransferFunction> arrays(transfer, *this);
    transfer.SetFieldVersion(3);
    transfer.Transfer(m_AsciiStartOffset, "m_AsciiStartOffset");
    transfer.Transfer(m_FontCountX, "m_FontCountX");
    transfer.Transfer(m_FontCountY, "m_FontCountY");
    transfer.Transfer(m_Kerning, "m_Kerning");
    transfer.Transfer(m_LineSpacing, "m_LineSpacing");
    arrays.Transfer(m_PerCharacterKerning, "m_PerCharacterKerning", kFontPerCharacterKerningFlags);
    transfer.Transfer(m_ConvertCase, "m_ConvertCase");
    transfer.Transfer(m_DefaultMaterial, "m_DefaultMaterial");
    // m_ConvertCase has already been transferred above, so when reading this tests the stored
    // value, not the one from before the load.
    if (m_ConvertCase == kDynamicFont)
    {
        // A dynamic font's glyphs live only in its texture: none are stored, stored ones are dropped.
        std::vector<CharacterInfo> none;
        // The empty vector still goes through the transfer, so a reader moves past any stored
        // records and a writer puts out an empty array in their place.
        arrays.Transfer(none, "m_CharacterRects", kFontMetaFlagHide);
    }
    else
        arrays.Transfer(m_CharacterRects, "m_CharacterRects", kFontMetaFlagHide);
    transfer.Transfer(m_Texture, "m_Texture", kFontMetaFlagHide);
    arrays.Transfer(m_KerningValues, "m_KerningValues", kFontMetaFlagHide);
    transfer.Transfer(m_GridFont, "m_GridFont", kFontMetaFlagHide);
    transfer.AlignStream();
    // Version 1 stored the spacing as the amount beyond one line, so 0.1 becomes 1.1.
    if (transfer.IsStoredVersion(1))
        m_LineSpacing += 1.0f;
    arrays.Transfer(m_FontData, "m_FontData", kFontMetaFlagHide);
    transfer.AlignStream();
    if (!arrays.GetRefusal().empty())
    {
        // Arrays that do not fit the image say the font's stored form is damaged: none of them
        // is kept, so nothing half-read is drawn.
        FontError(arrays.GetRefusal().c_str(), this);
        m_PerCharacterKerning.clear();
        m_CharacterRects.clear();
        m_KerningValues.clear();
        m_FontData.clear();
    }
    // The size is stored as a float but held as an integer. The local carries the current value
    // out to a writer and the stored one in from a reader.
    float storedSize = static_cast<float>(m_FontSize);
    transfer.Transfer(storedSize, "m_FontSize", kFontMetaFlagHide);
    // Only a reader assigns the member, so writing a font leaves it untouched.
    if (TransferFunction::IsReading())
        m_FontSize = FontSizeFromStored(storedSize);
    transfer.Transfer(m_Ascent, "m_Ascent", kFontMetaFlagHide);
    transfer.Transfer(m_DefaultStyle, "m_DefaultStyle", kFontMetaFlagHide);
    transfer.Transfer(m_FontNames, "m_FontNames", kFontMetaFlagHide);
}

QUARN_IMPLEMENT_TRANSFER(Font)

void Font::AwakeAfterLoad(int mode)
{
    Super::AwakeAfterLoad(mode);
    // The tables are derived data, so they are emptied and refilled on each awake; entries from an
    // earlier load must not survive.
    m_PerCharacterKerningLookup.clear();
    for (const std::pair<int32_t, float>& entry : m_PerCharacterKerning)
    {
        // Shifted by the start offset so that the key equals what CharacterToIndex returns: with
        // an offset of 32, the entry for code 65 gets key 33. Subtracting as unsigned lets extreme
        // stored values wrap instead of overflowing a signed integer.
        const int32_t key = static_cast<int32_t>(static_cast<uint32_t>(entry.first) - static_cast<uint32_t>(m_AsciiStartOffset));
        auto at = std::lower_bound(m_PerCharacterKerningLookup.begin(), m_PerCharacterKerningLookup.end(), key,
                                   [](const std::pair<int32_t, float>& e, int32_t k) { return e.first < k; });
        // Inserting at the lower bound keeps the vector sorted for the search in
        // GetCharacterWidth. When two entries share a key, the first one stands.
        if (at == m_PerCharacterKerningLookup.end() || at->first != key)
            m_PerCharacterKerningLookup.insert(at, std::make_pair(key, entry.second));
    }
    RebuildCharacterLookup();
    // Loading carries on after this error. The grid queries test the counts themselves and answer
    // with empty rectangles or no character.
    if (m_GridFont && (m_FontCountX <= 0 || m_FontCountY <= 0))
        FontError("Font grid has no cells: m_FontCountX and m_FontCountY must be positive.", this);
    if ((mode & 1) == 0)
        RefreshAllTextMeshes();
    if (IsDynamic())
    {
        if (m_FontNames.empty())
        {
            FontError("Font does not contain font names!", this);
            m_FontNames.push_back("Arial");
        }
        // The order matters: the list of names is settled first, then the faces are replaced, and
        // the texture is reset last so that new glyphs come from the new faces.
        ReleaseGDIFont();
        SetupGDIFont();
        ResetCachedTexture();
    }
}

void Font::RebuildCharacterLookup()
{
    // All 256 slots are blanked, since a slot left from an earlier set of records would still
    // answer queries.
    for (CharacterInfo& entry : m_AsciiTable)
        entry = CharacterInfo();
    m_SortedList.clear();
    for (size_t i = 0; i < m_CharacterRects.size(); ++i)
    {
        CharacterInfo& info = m_CharacterRects[i];
        // Written back into m_CharacterRects as well, so the record carries its real index from
        // here on. Record 33 stored with -1 gets index 33, which is 'A' when the start offset is
        // 32.
        if (info.index == 0xFFFFFFFFu)
            info.index = static_cast<uint32_t>(i);
        InsertCharacterLookup(info);
    }
}

// Copies the record into one of two stores: a directly indexed table for indices below 256 in the
// default size and style, and a sorted list for the rest. LookupCharacter splits on the same test,
// and the two must stay alike or glyphs could not be found.
void Font::InsertCharacterLookup(CharacterInfo& info)
{
    if (info.index < 256 && info.size == 0 && info.style == 0)
    {
        // A later record for the same index replaces the earlier one here, whereas the sorted list
        // below keeps the first.
        m_AsciiTable[info.index] = info;
        return;
    }
    const LookupKey key = {info.index, info.size, static_cast<uint32_t>(info.style)};
    auto at = std::lower_bound(m_SortedList.begin(), m_SortedList.end(), key,
                               [](const std::pair<LookupKey, CharacterInfo>& e, const LookupKey& k) { return e.first < k; });
    if (at == m_SortedList.end() || key < at->first)
        m_SortedList.insert(at, std::make_pair(key, info));
}

int Font::CharacterToIndex(int ch) const
{
    if (m_ConvertCase == kUpperCase || m_ConvertCase == kLowerCase)
    {
        // Case conversion keeps only the low byte and reads it as signed, so 0xE9 becomes -23.
        // Only the ASCII letters are then changed.
        int c = static_cast<int8_t>(static_cast<uint8_t>(ch & 0xFF));
        if (m_ConvertCase == kUpperCase && c >= 'a' && c <= 'z')
            c -= 'a' - 'A';
        else if (m_ConvertCase == kLowerCase && c >= 'A' && c <= 'Z')
            c += 'a' - 'A';
        ch = c;
    }
    // May be negative: with a start offset of 32, code 10 gives -22. Callers view the index as
    // unsigned, which makes such a value huge, so it fails the tests for the table and the grid.
    return static_cast<int>(static_cast<uint32_t>(ch) - static_cast<uint32_t>(m_AsciiStartOffset));
}

void Font::NormalizeRequest(int& size, int& style) const
{
    // The font's own size becomes 0, the key under which default glyphs are stored. This comes
    // before the test for a dynamic font, so asking a font of size 16 for size 16 is not reported
    // as an override.
    if (size == m_FontSize)
        size = 0;
    if (IsDynamic())
        return;
    if (size != 0 || style != 0)
    {
        FontError("Font size and style overrides are only supported for dynamic fonts.", this);
        size = 0;
        style = 0;
    }
}

// Returns a pointer into the table or the sorted list. One into the list is valid only until the
// next insertion or rebuild, which may move its elements.
CharacterInfo* Font::LookupCharacter(int index, int size, int style)
{
    // Never null on this path, even for a character the font lacks: an unfilled slot is a blank
    // record of width 0. HasCachedCharacter tells the two apart by the width.
    if (static_cast<uint32_t>(index) < 256 && size == 0 && style == 0)
        return &m_AsciiTable[index];
    const LookupKey key = {static_cast<uint32_t>(index), size, static_cast<uint32_t>(style)};
    auto at = std::lower_bound(m_SortedList.begin(), m_SortedList.end(), key,
                               [](const std::pair<LookupKey, CharacterInfo>& e, const LookupKey& k) { return e.first < k; });
    // The lower bound is the first entry not less than the key. If the key is less than that
    // entry, there is no exact match.
    if (at == m_SortedList.end() || key < at->first)
        return nullptr;
    return &at->second;
}

void Font::GetCharacterRenderInfo(int ch, int size, int style, Rectf& vert, Rectf& uv, bool& flipped)
{
    const int index = CharacterToIndex(ch);
    flipped = false;
    if (m_GridFont)
    {
        // Guards the divisions below against a count of zero.
        if (m_FontCountX <= 0 || m_FontCountY <= 0)
        {
            vert = Rectf();
            uv = Rectf();
            return;
        }
        // Cells run left to right, then down from the top, while v grows upward. In a 16 by 16
        // grid, index 33 is column 1, row 2: top is 1 - 2/16 = 0.875, y is 0.8125, and uv becomes
        // (0.0625, 0.8125, 0.0625, 0.0625).
        const int column = static_cast<int16_t>(static_cast<uint32_t>(index) % static_cast<uint32_t>(m_FontCountX));
        const int row = static_cast<int16_t>(static_cast<uint32_t>(index) / static_cast<uint32_t>(m_FontCountX));
        const float cellW = 1.0f / static_cast<float>(m_FontCountX);
        const float cellH = 1.0f / static_cast<float>(m_FontCountY);
        // Each grid character gets the same quad, one unit wide with a height of -1, so it extends
        // downward. Size and style play no part.
        vert = Rectf(0, 0, 1, -1);
        const float x = static_cast<float>(column) * cellW;
        const float top = 1.0f - static_cast<float>(row) * cellH;
        const float y = top - cellH;
        uv = Rectf(x, y, (x + cellW) - x, top - y);
        return;
    }
    NormalizeRequest(size, style);
    const CharacterInfo* info = LookupCharacter(index, size, style);
    // A missing glyph yields empty rectangles, the same result as a blank table slot.
    if (info == nullptr)
    {
        vert = Rectf();
        uv = Rectf();
        return;
    }
    vert = info->vert;
    uv = info->uv;
    flipped = info->flipped;
}

const CharacterInfo* Font::FindCharacterInfo(int ch, int size, int style)
{
    NormalizeRequest(size, style);
    return LookupCharacter(CharacterToIndex(ch), size, style);
}

float Font::GetCharacterWidth(int ch, int size, int style)
{
    const int index = CharacterToIndex(ch);
    if (m_GridFont)
    {
        // A grid character advances by m_Kerning, multiplied by its own entry if it has one: with
        // m_Kerning 2, an entry of 0.5 gives 1.
        auto at = std::lower_bound(m_PerCharacterKerningLookup.begin(), m_PerCharacterKerningLookup.end(), index,
                                   [](const std::pair<int32_t, float>& e, int32_t k) { return e.first < k; });
        if (at != m_PerCharacterKerningLookup.end() && at->first == index)
            return m_Kerning * at->second;
        return m_Kerning;
    }
    NormalizeRequest(size, style);
    const CharacterInfo* info = LookupCharacter(index, size, style);
    return info != nullptr ? info->width * m_Kerning : 0.0f;
}

bool Font::HasCachedCharacter(int ch, int size, int style)
{
    const int index = CharacterToIndex(ch);
    // Each cell counts as a character, so a 16 by 16 grid has indices 0 to 255. The product is
    // taken in 64 bits to avoid overflow, and a negative count is raised to 0, which leaves no
    // characters at all.
    if (m_GridFont)
        return static_cast<int64_t>(static_cast<uint32_t>(index)) <
               static_cast<int64_t>(std::max(m_FontCountX, 0)) * std::max(m_FontCountY, 0);
    NormalizeRequest(size, style);
    if (static_cast<uint32_t>(index) < 256 && size == 0 && style == 0 && m_AsciiTable[index].width != 0)
    {
        // Asking has an effect: the stamp marks the glyph as used in the current frame, which
        // protects it when the texture fills up. That is why this method is not const.
        m_AsciiTable[index].lastUsedInFrame = g_FontFrameCounter;
        return true;
    }
    const LookupKey key = {static_cast<uint32_t>(index), size, static_cast<uint32_t>(style)};
    auto at = std::lower_bound(m_SortedList.begin(), m_SortedList.end(), key,
                               [](const std::pair<LookupKey, CharacterInfo>& e, const LookupKey& k) { return e.first < k; });
    if (at == m_SortedList.end() || key < at->first)
        return false;
    at->second.lastUsedInFrame = g_FontFrameCounter;
    return true;
}

bool Font::HasCharacter(int ch, int size, int style)
{
    // For a dynamic font this asks about the font itself and not the texture, so true does not
    // mean the glyph is cached, and size and style are ignored.
    if (IsDynamic())
        return HasCharacterInDynamicFont(ch);
    return HasCachedCharacter(ch, size, style);
}

float Font::GetLineSpacing(int size) const
{
    // A font without a size of its own (grid fonts) treats every size as its default.
    if (size == 0 || m_FontSize == 0)
        return m_LineSpacing;
    // Scales in proportion to the requested size: a spacing of 18 at font size 16 becomes 36 at
    // size 32.
    return m_LineSpacing * static_cast<float>(size) / static_cast<float>(m_FontSize);
}

float Font::GetTabUnitWidth()
{
    // A grid font uses the advance of its tab cell (9), so a kerning entry for that character sets
    // the tab width. Other fonts use the space (32).
    return GetCharacterWidth(m_GridFont ? 9 : 32, 0, 0);
}

// The share of a grid cell's width taken by one texel: a texture 256 wide with 16 columns has
// cells of 16 texels, giving 0.0625. The texture is the font's own or else the _MainTex of its
// material. It falls back to 1.
float Font::GetGridTexelScale() const
{
    if (!m_GridFont)
        return 1.0f;
    Texture* texture = m_Texture;
    if (texture == nullptr)
    {
        Material* material = m_DefaultMaterial;
        if (material != nullptr)
            texture = material->GetTexture(FastPropertyName("_MainTex"));
    }
    if (texture == nullptr)
    {
        FontError("Unable to find texture for font", this);
        return 1.0f;
    }
    // Integer division gives 0 when there are more columns than texels; the next line then returns
    // 1 instead of dividing by zero.
    const int cellWidth = m_FontCountX > 0 ? texture->GetDataWidth() / m_FontCountX : 0;
    return cellWidth > 0 ? 1.0f / static_cast<float>(cellWidth) : 1.0f;
}

// Order counts: a record for ('A', 'V') does not answer for ('V', 'A'). The codes are used as
// given, without case conversion or start offset. The pointer aims into m_KerningValues and lasts
// only while that record does.
const float* Font::FindKerningPair(uint16_t left, uint16_t right) const
{
    auto at = m_KerningValues.find(KerningPair(left, right));
    return at != m_KerningValues.end() ? &at->second : nullptr;
}

int Font::EffectiveFontSize() const
{
    // A negative size also takes the fallback, so the result is always positive.
    return m_FontSize > 0 ? m_FontSize : kFontFallbackPixelSize;
}

bool ProvideFontClass()
{
    bool provided = ProvideEngineClassImplementation(ClassID::Font, &Font::RegisterClass, nullptr, nullptr);
    // The compound assignment does not short-circuit, so TextMesh is provided even when Font was
    // not.
    provided &= ProvideTextMeshClass();
    return provided;
}

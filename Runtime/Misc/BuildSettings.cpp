#include "Runtime/Misc/BuildSettings.h"

#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/TextUtility.h"

QUARN_IMPLEMENT_OBJECT_CLASS(BuildSettings)

namespace
{
// The content version assumed when a file names none.
const char* const kDefaultVersion = "1.6.0";
// GetNumericVersion("1.6.0"), so the default number agrees with the default text before the
// first load.
const int32_t kDefaultNumericVersion = 0x01608000;

bool IsIndexIn(int index, size_t count)
{
    return index >= 0 && static_cast<size_t>(index) < count;
}

int DigitValue(char c)
{
    return static_cast<int>(static_cast<unsigned char>(c)) - '0';
}

bool IsDecimalDigit(char c)
{
    return c >= '0' && c <= '9';
}

int LetterWeight(char letter)
{
    switch (letter)
    {
    case 'd':
    case 'D':
        return 0x2000;
    case 'a':
    case 'A':
        return 0x4000;
    case 'b':
    case 'B':
        return 0x6000;
    case 'f':
    case 'F':
    case 'r':
    case 'R':
        return 0x8000;
    default:
        return 0;
    }
}

// The value's last decimal digit in its nibble. Characters that are not digits can make a part
// negative; masking keeps such a part inside its own nibble instead of spilling into the others.
uint32_t Nibble(int value, int shift)
{
    return (static_cast<uint32_t>(value % 10) & 0xFu) << shift;
}
} // namespace

BuildSettings* GetBuildSettings()
{
    return DynamicObjectCast<BuildSettings>(GetGameManager(kBuildSettingsSlot));
}

BuildSettings::BuildSettings(ObjectAllocator& allocator, ObjectCreationMode mode)
    : GlobalGameManager(allocator, mode),
      enableDynamicBatching(true),
      isDebugBuild(true),
      m_Version(kDefaultVersion),
      m_NumericVersion(kDefaultNumericVersion)
{
}

// The level file names and the version number are derived after loading, so only the levels, the
// two switches and the version text are stored.
template<class TransferFunction>
void BuildSettings::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetFieldVersion(2);
    transfer.Transfer(levels, "levels");
    transfer.Transfer(enableDynamicBatching, "enableDynamicBatching");
    transfer.Transfer(isDebugBuild, "isDebugBuild");
    transfer.AlignStream();
    transfer.Transfer(m_Version, "m_Version");
}

QUARN_IMPLEMENT_TRANSFER(BuildSettings)

void BuildSettings::AwakeAfterLoad(int mode)
{
    m_LevelPathNames = levels;
    if (!levels.empty())
    {
        m_LevelPathNames[0] = "mainData";
        for (size_t i = 1; i < m_LevelPathNames.size(); ++i)
            m_LevelPathNames[i] = FormatString("level%d", static_cast<int>(i - 1));
    }
    else
    {
        m_LevelPathNames.push_back("mainData");
        levels.push_back(std::string());
    }
    m_NumericVersion = ::GetNumericVersion(m_Version);
}

std::string BuildSettings::GetLevelName(int index) const
{
    if (!IsIndexIn(index, levels.size()))
        return std::string();
    return RemovePathExtension(GetLastPathComponent(levels[static_cast<size_t>(index)]));
}

std::string BuildSettings::GetLevelPathName(int index) const
{
    if (!IsIndexIn(index, m_LevelPathNames.size()))
        return std::string();
    return m_LevelPathNames[static_cast<size_t>(index)];
}

int BuildSettings::GetLevelIndexByName(const std::string& name) const
{
    for (int i = 0; i < GetLevelCount(); ++i)
    {
        if (CompareStringsCaseInsensitive(GetLevelName(i), name) == 0)
            return i;
    }
    return -1;
}

int32_t GetNumericVersion(const std::string& text)
{
    if (text.empty())
        return 0;

    const size_t length = text.size();
    size_t position = 1;
    int major = DigitValue(text[0]);
    if (length > 1 && IsDecimalDigit(text[1]))
    {
        major = major * 10 + DigitValue(text[1]);
        position = 2;
    }

    // Minor and patch are one character each, after a "."; a "." that ends the text ends the
    // reading, and anything else leaves the part 0 and the position where it is.
    int dottedParts[2] = {0, 0};
    for (int& part : dottedParts)
    {
        if (position < length && text[position] == '.')
        {
            if (position + 1 < length)
            {
                part = DigitValue(text[position + 1]);
                position += 2;
            }
            else
                position = length;
        }
    }

    const char letter = position < length ? text[position++] : 'r';
    int build = 0;
    for (int i = 0; i < 3 && position < length; ++i, ++position)
        build = build * 10 + DigitValue(text[position]);

    const uint32_t number = Nibble(major / 10, 28) | Nibble(major, 24) | Nibble(dottedParts[0], 20) |
                            Nibble(dottedParts[1], 16) | static_cast<uint32_t>(LetterWeight(letter)) |
                            Nibble(build / 100, 8) | Nibble(build / 10, 4) | Nibble(build, 0);
    return static_cast<int32_t>(number);
}

int CompareStringsCaseInsensitive(const std::string& a, const std::string& b)
{
    // CompareCaseInsensitive's order, over the strings' whole lengths: a name from a script may
    // hold a zero byte, and must not equal the shorter name that ends there.
    const size_t length = a.size() > b.size() ? a.size() : b.size();
    for (size_t i = 0; i < length; ++i)
    {
        const char left = i < a.size() ? ToLowerASCIIChar(a[i]) : '\0';
        const char right = i < b.size() ? ToLowerASCIIChar(b[i]) : '\0';
        if (left != right)
            return static_cast<signed char>(left) - static_cast<signed char>(right);
    }
    return 0;
}

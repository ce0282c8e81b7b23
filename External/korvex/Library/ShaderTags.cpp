#include "External/korvex/Library/ShaderTags.h"

#include <map>
#include <memory>
#include <vector>

namespace
{
char LowerASCII(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only ASCII letters fold: tag texts are ASCII in practice, and bytes beyond it must stay
// distinct rather than fold by a locale.
struct LessIgnoringASCIICase
{
    bool operator()(const std::string& a, const std::string& b) const
    {
        const size_t length = a.size() < b.size() ? a.size() : b.size();
        for (size_t i = 0; i < length; ++i)
        {
            const unsigned char ca = static_cast<unsigned char>(LowerASCII(a[i]));
            const unsigned char cb = static_cast<unsigned char>(LowerASCII(b[i]));
            if (ca != cb)
                return ca < cb;
        }
        return a.size() < b.size();
    }
};

struct ShaderTagRegistry
{
    std::map<std::string, int, LessIgnoringASCIICase> ids;
    std::vector<const std::string*> names; // by ID: the keys of `ids`
};

// Created on first use, deleted by CleanupShaderTags; nothing runs before main.
ShaderTagRegistry* s_Registry = nullptr;

const std::string kUnknownTag = "<unknown tag>";
} // namespace

int GetShaderTagID(const std::string& text)
{
    if (s_Registry == nullptr)
        s_Registry = new ShaderTagRegistry();
    auto found = s_Registry->ids.find(text);
    if (found != s_Registry->ids.end())
        return found->second;
    const int id = static_cast<int>(s_Registry->names.size());
    auto inserted = s_Registry->ids.emplace(text, id).first;
    s_Registry->names.push_back(&inserted->first);
    return id;
}

const std::string& GetShaderTagName(int tagID)
{
    if (s_Registry == nullptr || tagID < 0 || tagID >= static_cast<int>(s_Registry->names.size()))
        return kUnknownTag;
    return *s_Registry->names[tagID];
}

void CleanupShaderTags()
{
    delete s_Registry;
    s_Registry = nullptr;
}

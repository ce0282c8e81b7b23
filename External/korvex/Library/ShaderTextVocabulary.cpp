/*
 * Turns shader text into render queue numbers and vertex channel numbers. Both parsers first make
 * an upper-case copy of the text and then scan a fixed table, so the table entries must be in
 * upper case themselves. A null text becomes an empty one, which matches no entry.
 */
#include "External/korvex/Library/ShaderTextVocabulary.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
std::string ToUpperAscii(const char* text)
{
    std::string upper = text != nullptr ? text : "";
    for (char& c : upper)
    {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

struct NamedQueue
{
    const char* name;
    int queue;
};
const NamedQueue kNamedQueues[] = {
    {"BACKGROUND", kQueueBackground}, {"GEOMETRY", kQueueGeometry},   {"ALPHATEST", kQueueAlphaTest},
    {"TRANSPARENT", kQueueTransparent}, {"OVERLAY", kQueueOverlay},
};

// The position in this table is the channel number returned, so entries must not be reordered.
const char* const kVertexChannelNames[] = {"VERTEX", "NORMAL", "COLOR", "TEXCOORD", "TEXCOORD1", "TANGENT"};
} // namespace

bool ParseRenderQueue(const char* text, int& outQueue)
{
    const std::string upper = ToUpperAscii(text);
    for (const NamedQueue& named : kNamedQueues)
    {
        const size_t nameLength = std::strlen(named.name);
        if (upper.compare(0, nameLength, named.name) != 0)
            continue;
        if (upper.size() == nameLength)
        {
            outQueue = named.queue;
            return true;
        }
        const char* offsetText = upper.c_str() + nameLength;
        char* end = nullptr;
        // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
        // reject a good offset.
        errno = 0;
        const long offset = std::strtol(offsetText, &end, 10);
        if (end == offsetText)
            continue; // no digit: maybe a longer name matches
        // An offset that does not fit a queue number is no queue.
        if (errno == ERANGE || offset > 1000000000L || offset < -1000000000L)
            continue;
        // The limit above keeps this sum inside int; "TRANSPARENT-10" gives 3000 - 10 = 2990.
        outQueue = named.queue + static_cast<int>(offset);
        return true;
    }
    return false;
}

int ParseVertexChannelName(const char* text)
{
    const std::string upper = ToUpperAscii(text);
    for (int channel = 0; channel < static_cast<int>(sizeof(kVertexChannelNames) / sizeof(kVertexChannelNames[0]));
         ++channel)
    {
        if (upper == kVertexChannelNames[channel])
            return channel;
    }
    return -1;
}

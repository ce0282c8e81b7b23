#include "External/prcore/LuminanceTables.h"

namespace prcore
{
namespace
{
constexpr LuminanceTables MakeLuminanceTables()
{
    LuminanceTables tables = {};
    for (int i = 0; i < 256; ++i)
    {
        tables.red[i] = static_cast<uint8_t>(i * 299 / 1000);
        tables.green[i] = static_cast<uint8_t>(i * 587 / 1000);
        tables.blue[i] = static_cast<uint8_t>(i * 114 / 1000);
    }
    return tables;
}

// Made by the compiler: no start-up work, and safe to read from any thread.
constexpr LuminanceTables kLuminanceTables = MakeLuminanceTables();
} // namespace

const LuminanceTables& GetLuminanceTables()
{
    return kLuminanceTables;
}
} // namespace prcore

#pragma once

// The fonts the font tests use: Debian's fonts-dejavu-core (Tools/install-deps.sh), and a
// fontconfig configuration that lists only them, so matching, full-name search and linking give
// the same answers on every machine whatever else is installed.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "PlatformDependent/FontServices/FontFace.h"
#include "Tests/TestSupport/TemporaryFolder.h"

namespace dejavu
{
inline const char* FontFolder()
{
    return "/usr/share/fonts/truetype/dejavu";
}

inline std::string FontPath(const char* file)
{
    return std::string(FontFolder()) + "/" + file;
}

inline std::vector<uint8_t> ReadFontFile(const char* file)
{
    std::ifstream in(FontPath(file), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Installs the DejaVu-only configuration for the rest of the process; false (the caller skips)
// when the package is missing. The configuration's folder is left for the process's lifetime.
inline bool UseOnlyDejaVuFonts()
{
    if (ReadFontFile("DejaVuSans.ttf").empty())
        return false;
    static bool installed = false;
    if (installed)
        return true;
    const std::string folder = testfolder::MakeTemporaryFolder("quarn-fonts");
    if (folder.empty())
        return false;
    const std::string path = folder + "/fonts.conf";
    std::ofstream out(path);
    out << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
        << "<dir>" << FontFolder() << "</dir>\n<cachedir>" << folder << "/cache</cachedir>\n"
        << "</fontconfig>\n";
    out.close();
    installed = FontFace::SetConfigurationFile(path);
    return installed;
}
} // namespace dejavu

#define QUARN_REQUIRE_DEJAVU_FONTS()                                                                 \
    do                                                                                               \
    {                                                                                                \
        if (!dejavu::UseOnlyDejaVuFonts())                                                           \
            GTEST_SKIP() << "fonts-dejavu-core is not installed (Tools/install-deps.sh installs it)"; \
    } while (0)

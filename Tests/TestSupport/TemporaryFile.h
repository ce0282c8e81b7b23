#pragma once

// A unique, empty file for a test to point something at and read back, removed when the test ends.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "Tests/TestSupport/TemporaryFolder.h"

namespace testfolder
{
class TemporaryFile
{
public:
    // The file is "<TemporaryBase()>/<prefix>-XXXXXX".
    explicit TemporaryFile(const char* prefix)
    {
        std::string pattern = TemporaryBase() + "/" + prefix + "-XXXXXX";
        int descriptor = mkstemp(&pattern[0]);
        EXPECT_GE(descriptor, 0);
        if (descriptor >= 0)
            close(descriptor);
        m_Path = pattern;
    }
    ~TemporaryFile() { unlink(m_Path.c_str()); }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::string& Path() const { return m_Path; }
    const char* CPath() const { return m_Path.c_str(); }

    // The whole file, or "<missing>" when it is gone.
    std::string Read() const
    {
        std::string bytes;
        FILE* file = fopen(m_Path.c_str(), "rb");
        if (file == nullptr)
            return "<missing>";
        char buffer[4096];
        size_t count;
        while ((count = fread(buffer, 1, sizeof(buffer), file)) > 0)
            bytes.append(buffer, count);
        fclose(file);
        return bytes;
    }

    void Write(const std::string& bytes) const
    {
        FILE* file = fopen(m_Path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), file);
        fclose(file);
    }

private:
    std::string m_Path;
};
} // namespace testfolder

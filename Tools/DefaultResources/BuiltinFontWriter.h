#pragma once

// The built-in font rows of the built-in resources file: "Arial.ttf" as a dynamic Font (10102)
// whose embedded font file is DejaVu Sans, read from the installed fonts-dejavu-core package when
// the file is written, with its material (10100) on "Font.shader" (10101, which
// DefaultResourcesWriter::AddTo writes) and its glyph texture (10103). Needs the font classes
// besides the shader and material classes. Objects made for writing are destroyed with the writer.

#include <string>

class DefaultResourcesWriter;
class Font;
class Material;
class SerializedFileWriter;
class Texture2D;

class BuiltinFontWriter
{
public:
    BuiltinFontWriter() = default;
    ~BuiltinFontWriter();
    BuiltinFontWriter(const BuiltinFontWriter&) = delete;
    BuiltinFontWriter& operator=(const BuiltinFontWriter&) = delete;

    // The installed DejaVu Sans this writer embeds.
    static const char* GetFontFilePath();
    // False, after an error message, when the font file cannot be read or a class is missing.
    bool AddTo(DefaultResourcesWriter& resources, SerializedFileWriter& resourcesFile);

    Font* GetFont() const { return m_Font; }

private:
    Font* m_Font = nullptr;
    Material* m_Material = nullptr;
    Texture2D* m_Texture = nullptr;
};

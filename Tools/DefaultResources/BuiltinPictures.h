#pragma once

// The pictures of the built-in resources file that no other writer draws, at the local IDs the
// built-in resource table gives their names: the default particle ("Default-Particle.psd", a soft
// white disc), the quit notice's back and text ("EscToExit_back.png", "EscToExit_text.png") and
// the two build marks ("QuarnWaterMark-beta.png", "QuarnWaterMark-dev.png"), which the player loop
// draws in the window's lower right corner of a development build.
//
// A text picture is its text in a small pixel font of capitals, white, with a translucent black
// outline one pixel round every stroke, right-aligned in the picture and transparent elsewhere;
// sampled texel by texel, so the marks stay sharp on the screen. Tests compute the same pixels
// with ComputeBuiltinPicturePixel.
//
// Needs the texture class. Objects made for writing are destroyed with the writer.

#include <cstdint>
#include <vector>

#include "Runtime/Math/Color.h"

class SerializedFileWriter;
class Texture2D;

enum BuiltinPictureKind
{
    kBuiltinPictureSoftDisc = 0,
    kBuiltinPicturePanel = 1,
    kBuiltinPictureText = 2,
};

struct BuiltinPicture
{
    const char* resourceName; // the row of the built-in resource table
    int32_t localID;
    const char* textureName;
    int width;
    int height;
    BuiltinPictureKind kind;
    const char* text; // the text of a text picture
};

// The build marks' size; the player loop draws the development mark 1 pixel in from the window's
// right edge and 3 up from its bottom.
const int kBuildMarkWidth = 128;
const int kBuildMarkHeight = 16;

// Every picture, in local ID order.
const std::vector<BuiltinPicture>& GetBuiltinPictures();
// The picture of that resource name; null for a name that is not one of them.
const BuiltinPicture* FindBuiltinPicture(const char* resourceName);
// The picture's pixel at (x, y), y counted from the first row stored (the picture's bottom row).
ColorRGBA32 ComputeBuiltinPicturePixel(const BuiltinPicture& picture, int x, int y);

class BuiltinPicturesWriter
{
public:
    BuiltinPicturesWriter() = default;
    ~BuiltinPicturesWriter();
    BuiltinPicturesWriter(const BuiltinPicturesWriter&) = delete;
    BuiltinPicturesWriter& operator=(const BuiltinPicturesWriter&) = delete;

    // False, after an error message, when the texture class is missing.
    bool AddTo(SerializedFileWriter& resourcesFile);

private:
    std::vector<Texture2D*> m_Pictures;
};

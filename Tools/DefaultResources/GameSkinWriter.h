#pragma once

// The built-in GUI skin rows of the built-in resources file: the "GameSkin/…" pictures (11001 to
// 11026, as the built-in resource table numbers them), drawn here, the "GUISkin" script
// (12001, the engine assembly's QuarnEngine.GUISkin) and "GameSkin/GameSkin.guiskin" (11000), a
// script behaviour of that script whose fields are the skin's styles, stored as the engine stores
// script fields. The skin's font is the built-in font (10102, BuiltinFontWriter).
//
// The pictures are small bordered boxes: each pixel is transparent at a rounded corner, the edge
// colour within the edge width of a side, light grey inside the centre half when the picture
// has a mark (the toggles that are on), the fill colour elsewhere. Tests compute the same pixels
// with ComputeGameSkinPixel.
//
// Needs the texture and script classes. Objects made for writing are destroyed with the writer.

#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/Math/Color.h"

class MonoScript;
class SerializedFileWriter;
class Texture2D;

struct GameSkinPicture
{
    const char* resourceName; // the row of the built-in resource table
    int32_t localID;
    int width;
    int height;
    ColorRGBA32 fill;
    ColorRGBA32 edge;
    int edgeWidth;
    bool hasMark;
};

// Every picture of the skin, in local ID order.
const std::vector<GameSkinPicture>& GetGameSkinPictures();
// The picture's pixel at (x, y), y counted from the first row stored.
ColorRGBA32 ComputeGameSkinPixel(const GameSkinPicture& picture, int x, int y);

// The built-in skin's local IDs.
extern const int32_t kGameSkinLocalID;
extern const int32_t kGUISkinScriptLocalID;
// The terrain component's script (QuarnEngine.Terrain), which scenes' terrains run; written with
// the skin's script, the other built-in script of the engine assembly.
extern const int32_t kTerrainScriptLocalID;

class GameSkinWriter
{
public:
    GameSkinWriter() = default;
    ~GameSkinWriter();
    GameSkinWriter(const GameSkinWriter&) = delete;
    GameSkinWriter& operator=(const GameSkinWriter&) = delete;

    // False, after an error message, when a class is missing or the skin cannot be stored.
    bool AddTo(SerializedFileWriter& resourcesFile);

private:
    std::vector<Texture2D*> m_Pictures;
    MonoScript* m_Script = nullptr;
    MonoScript* m_TerrainScript = nullptr;
};

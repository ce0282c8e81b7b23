#pragma once

// DXT1 and DXT5 block compression of RGBA32 pixels (bytes r, g, b, a), for textures compressed at
// run time: by scripts and by image loading with compression. The block encoder is stb_dxt.
// Main thread only: the encoder builds its tables on first use.

#include <cstdint>

// Compresses width x height RGBA32 pixels (rows packed, row 0 first) into (width + 3) / 4 by
// (height + 3) / 4 blocks written consecutively, block row by block row: 8 bytes each for DXT1
// (colour only), 16 for DXT5 (the alpha block, then the colour block). Blocks at the right and top
// edges repeat pixels from inside the block. Sizes that are not positive write nothing.
// `highQuality` (a script's high-quality compression, and image loading's dithered mode) refines
// each block's end points twice: a lower error for some more time.
void CompressDXT(int width, int height, const uint8_t* pixels, uint8_t* destination, bool dxt5, bool highQuality);

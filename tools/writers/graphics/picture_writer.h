// Pictures for the sample disc, described by small text sources and drawn by
// the tool: filled rectangles, outlines and text in the project's typeface.
// One statement per line, '#' starts a comment; colours are 0xAABBGGRR with
// the GS's alpha (0x80 opaque):
//
//   size W H                        the picture (first; W and H powers of two)
//   fill COLOUR                     every pixel
//   rect X Y W H COLOUR             a filled rectangle
//   outline X Y W H COLOUR          a one-pixel outline
//   blobs CELL COLOUR               a soft round blob of COLOUR in every
//                                   CELL x CELL cell, fading to clear at
//                                   the cell's sides (particle sheets)
//   text X Y SX SY COLOUR WORDS...  text at a scale (the rest of the line;
//                                   "\n" starts a new line)
//   centre Y SX SY COLOUR WORDS...  the same, centred across the picture
//
// The resource is paletted and holds the picture's two fields one above the
// other, as the game's supersampled 2D drawing reads pictures.
#pragma once

#include <string>

#include "tools/writers/bytes.h"
#include "tools/writers/graphics/texture_writer.h"

namespace toolwriters {

// The 32-bit picture a source describes. Throws WriterError naming the line.
TexturePixels pictureFromSource(const std::string& source);
// A full-screen picture of any size up to 1024 x 1024 from the same kind of
// source (the front end's loading pictures, 640 x 448).
TexturePixels screenFromSource(const std::string& source);
// Its pixels as the front end's ".16" files hold them: 16 bits each, little
// endian, red in the low five bits, then green and blue, and the top bit set
// where the pixel is opaque (alpha 0x40 or more).
Bytes screen16Bytes(const TexturePixels& picture);
// A ".tex" resource of a picture as the game's 2D drawing reads it.
Bytes pictureResource(const TexturePixels& picture);

// The nine pieces of an interface frame style ("%stopleft.tex" ... "%scenter.tex")
// with corner and edge pieces of size x size: a bevelled edge; the centre is a
// translucent 64 x 64 piece.
struct FramePiece {
  std::string name;
  Bytes resource;
};
std::vector<FramePiece> framePieces(const std::string& prefix, int size);

}  // namespace toolwriters

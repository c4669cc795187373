// Writes ".vif" models: the header, per level of detail the chunk offset
// table, the chunk records, the tables the header reaches by unit offset
// (chunk groups, attachment points, glow points, weapon-trail points,
// collision entries, the shadow block) and the chunk streams.
//
// Layout (offsets from the resource's start):
//   0     header (40 bytes); bytes 0-7 and 20-23 are left 0
//   40    per level of detail, N + 1 u32 offsets: chunk i's stream runs from
//         entry i to entry i + 1
//   ...   N chunk records {s8 min x, y, z, max x, y, z; s8 primary bone; 0;
//         s16 triangle count}
//   ...   the tables, each on a 16-byte boundary inside the first 4,080 bytes
//         (their unit offsets are bytes): chunk groups, attachments, glows,
//         trail points, collision, the shadow block (last: its stream may run
//         past 4,080)
//   ...   the chunk streams of every level of detail, 16-byte aligned
//
// Chunk streams are VIF code for the character renderer of vector unit 1
// (gamecore/graphics/vu1.h):
//   STCYCL 1,1
//   per batch of n vertices (a triangle list, n a multiple of 3, at most 42):
//     UNPACK V4-32, 1 row to +0 (relative to the buffer top): {n, 0, 0, 0}
//     UNPACK V4-32, n rows to +1: position x, y, z (model space, bind pose)
//                   and the vertex's bone as a float
//     UNPACK V4-8,  n rows to +1+n: normal x, y, z in 1/127, 0
//     UNPACK V4-16, n rows to +1+2n: texture s, t in 1/4096, 0, 0
//     MSCNT         (the renderer draws the batch)
//   NOPs to the next 16-byte boundary
//
// The shadow block: {u32 stream quadwords, u32 point count, 8 zero bytes},
// then the stream: per group of up to 45 points a 16-byte head
//   {MSCNT (NOP for the first group), ITOP count, STCYCL 1,1,
//    UNPACK V4-16 count rows to +0}
// and the points {s16 x, y, z in 1/16 units, s16 radius | bone x 4}, so that
// point i lies at byte 32 + 8 i + 16 (i / 45) of the block; after the last
// group an MSCNT and NOPs to a 16-byte boundary.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/writers/bytes.h"

namespace toolwriters {

struct ModelVertex {
  std::array<float, 3> p{0, 0, 0};
  std::array<float, 3> n{0, 0, 1};
  float s = 0.0f;
  float t = 0.0f;
  int bone = 0;
};
using ModelTriangle = std::array<ModelVertex, 3>;

struct ModelAttachment {
  int bone = 0;
  // Axis rows x, y, z and the position row, as the game's Matrix34.
  std::array<std::array<float, 3>, 4> m{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
};

struct ModelGlow {
  std::array<float, 3> position{0, 0, 0};  // units, written in 1/16
  std::array<float, 3> direction{0, 0, 1}; // written in 1/128
  int bone = 0;
};

// The fourth value of a shadow point is radius with its low byte replaced
// by bone x 4: the game reads the bone from the low byte and the whole value
// as the radius.
struct ModelShadowPoint {
  std::array<float, 3> p{0, 0, 0};
  int radius = 0x0A00;
  int bone = 0;
};

class ModelWriter {
 public:
  // chunkCount 0 to 63; -1 writes a model without chunks.
  explicit ModelWriter(int chunkCount, int lodCount = 1);

  void setChunk(int lod, int chunk, const std::vector<ModelTriangle>& triangles);
  // The chunk record's primary bone (default: the bone of most vertices).
  void setPrimaryBone(int chunk, int bone);
  void setHiddenMask(uint64_t mask) { hiddenMask_ = mask; }
  // Flags other than those the tables set (0x2 and 0x40): 0x10 second blend,
  // 0x20 may carry halos.
  void setFlags(uint16_t flags) { flags_ = flags; }
  void setAlpha(uint64_t alpha) { alpha_ = alpha; }
  void setFixAlpha(uint8_t fix) { fixAlpha_ = fix; }
  void setAttachPoint(int8_t point) { attachPoint_ = point; }
  // Writes the level-of-detail count byte as given (the game takes < 1 as 1).
  void setLodByte(int8_t lods) { lodByte_ = lods; lodByteSet_ = true; }
  void addChunkGroup(uint64_t show, uint64_t hide);
  void addAttachment(const ModelAttachment& a);
  void addGlow(const ModelGlow& g);
  void setTrailPoints(const std::array<float, 3>& hilt, const std::array<float, 3>& tip);
  void addCollision(const std::array<uint8_t, 24>& entry);
  void setShadowPoints(const std::vector<ModelShadowPoint>& points);

  // The resource. Throws WriterError when a table does not fit the unit
  // offsets, a chunk lacks a level's data or a value leaves its field.
  Bytes build() const;

  // A chunk stream on its own, as build() writes it.
  static Bytes chunkStream(const std::vector<ModelTriangle>& triangles);
  static Bytes shadowBlock(const std::vector<ModelShadowPoint>& points);

 private:
  int chunkCount_;
  int lodCount_;
  std::vector<std::vector<std::vector<ModelTriangle>>> chunks_;  // [lod][chunk]
  std::vector<std::vector<bool>> chunkSet_;
  std::vector<int> primaryBone_;
  uint64_t hiddenMask_ = 0;
  uint16_t flags_ = 0;
  uint64_t alpha_ = 0x44;
  uint8_t fixAlpha_ = 0x80;
  int8_t attachPoint_ = -1;
  int8_t lodByte_ = 1;
  bool lodByteSet_ = false;
  std::vector<std::pair<uint64_t, uint64_t>> groups_;
  std::vector<ModelAttachment> attachments_;
  std::vector<ModelGlow> glows_;
  bool hasTrail_ = false;
  std::array<float, 6> trail_{};
  std::vector<std::array<uint8_t, 24>> collision_;
  std::vector<ModelShadowPoint> shadow_;
};

// A box of the given half sizes around a centre, every vertex on one bone,
// texture coordinates 0 to 1 over each face; `divisions` splits each face
// into that many strips (2 triangles each).
std::vector<ModelTriangle> modelBox(const std::array<float, 3>& centre, const std::array<float, 3>& half, int bone,
                                    int divisions = 1);

}  // namespace toolwriters

/*
 * Collects a model's triangles, tables and flags in memory, then serialises them into one byte
 * buffer. The setters mostly just store, so bone ranges and field widths are checked while the
 * bytes are written. Each chunk must be given at every level of detail before the build. The build
 * reserves the header and offset table as zeros, appends records, tables and streams in file
 * order, and fills the reserved bytes once positions are known. Stream encoders are static and
 * usable alone, and a separate helper makes box geometry to feed in.
 */
#include "tools/writers/graphics/model_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace toolwriters {

namespace {

constexpr int kHeaderBytes = 40;
// Must stay a multiple of 3 so that no triangle is split between batches. A full batch fills 1 + 3
// x 42 = 127 rows.
constexpr int kBatch = 42;
constexpr int kShadowGroup = 45;
// The largest offset whose sixteenth still fits a byte: 4080 / 16 = 255.
constexpr uint32_t kUnitLimit = 255 * 16;

uint32_t vif(uint32_t cmd, uint32_t num, uint32_t imm) { return cmd << 24 | (num & 0xFF) << 16 | (imm & 0xFFFF); }
constexpr uint32_t kStcycl11 = 0x01000101;
constexpr uint32_t kMscnt = 0x17000000;
// UNPACK with the address relative to the buffer top.
uint32_t unpack(uint32_t cmd, uint32_t num, uint32_t addr) { return vif(cmd, num, 0x8000 | addr); }

void putF32(Bytes& out, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  putU32(out, v);
}
// Throws instead of wrapping. A texture coordinate of 8.0 becomes 8 x 4096 = 32768 and is refused,
// while -8.0 gives -32768 and passes.
void putS16(Bytes& out, int v) {
  if (v < -32768 || v > 32767) throw WriterError("model value does not fit 16 bits");
  putU16(out, static_cast<uint16_t>(static_cast<int16_t>(v)));
}
void putS8(Bytes& out, int v) {
  if (v < -128 || v > 127) throw WriterError("model value does not fit 8 bits");
  putU8(out, static_cast<uint8_t>(static_cast<int8_t>(v)));
}
// A zero word is a VIF NOP. The size must already be a multiple of 4, or the loop would step past
// every 16-byte boundary and not end.
void padWithNops(Bytes& out) {
  while (out.size() % 16) putU32(out, 0);
}
// Rounds to nearest, halves away from zero.
int q(float v, float scale) { return static_cast<int>(std::lround(v * scale)); }
int clampS8(int v) { return std::clamp(v, -128, 127); }

}  // namespace

// A count of -1 sizes the vectors like 0 but is kept in chunkCount_, because build() writes it to
// the header as given.
ModelWriter::ModelWriter(int chunkCount, int lodCount) : chunkCount_(chunkCount), lodCount_(lodCount) {
  if (chunkCount < -1 || chunkCount > 63) throw WriterError("a model has 0 to 63 chunks");
  if (lodCount < 1 || lodCount > 127) throw WriterError("a model has 1 to 127 levels of detail");
  int n = std::max(chunkCount, 0);
  chunks_.assign(static_cast<size_t>(lodCount), std::vector<std::vector<ModelTriangle>>(static_cast<size_t>(n)));
  chunkSet_.assign(static_cast<size_t>(lodCount), std::vector<bool>(static_cast<size_t>(n), false));
  // -1 marks a bone that build() is to derive from the vertices.
  primaryBone_.assign(static_cast<size_t>(n), -1);
  lodByte_ = static_cast<int8_t>(lodCount);
}

void ModelWriter::setChunk(int lod, int chunk, const std::vector<ModelTriangle>& triangles) {
  if (lod < 0 || lod >= lodCount_ || chunk < 0 || chunk >= chunkCount_) throw WriterError("no such chunk");
  chunks_[static_cast<size_t>(lod)][static_cast<size_t>(chunk)] = triangles;
  // Recorded apart from the triangles so that a chunk deliberately left empty still counts as
  // given.
  chunkSet_[static_cast<size_t>(lod)][static_cast<size_t>(chunk)] = true;
}

void ModelWriter::setPrimaryBone(int chunk, int bone) {
  if (chunk < 0 || chunk >= chunkCount_) throw WriterError("no such chunk");
  primaryBone_[static_cast<size_t>(chunk)] = bone;
}

void ModelWriter::addChunkGroup(uint64_t show, uint64_t hide) { groups_.emplace_back(show, hide); }
void ModelWriter::addAttachment(const ModelAttachment& a) { attachments_.push_back(a); }
void ModelWriter::addGlow(const ModelGlow& g) { glows_.push_back(g); }
void ModelWriter::setTrailPoints(const std::array<float, 3>& hilt, const std::array<float, 3>& tip) {
  hasTrail_ = true;
  trail_ = {hilt[0], hilt[1], hilt[2], tip[0], tip[1], tip[2]};
}
void ModelWriter::addCollision(const std::array<uint8_t, 24>& entry) { collision_.push_back(entry); }
void ModelWriter::setShadowPoints(const std::vector<ModelShadowPoint>& points) { shadow_ = points; }

// Flattens the triangles into a vertex list and cuts it into batches: 15 triangles are 45
// vertices, sent as 42 and 3. One triangle takes 124 bytes, padded to 128. An empty list still
// yields a 16-byte stream.
Bytes ModelWriter::chunkStream(const std::vector<ModelTriangle>& triangles) {
  Bytes out;
  putU32(out, kStcycl11);
  std::vector<ModelVertex> verts;
  for (const ModelTriangle& t : triangles) verts.insert(verts.end(), t.begin(), t.end());
  for (size_t first = 0; first < verts.size(); first += kBatch) {
    uint32_t n = static_cast<uint32_t>(std::min<size_t>(kBatch, verts.size() - first));
    putU32(out, unpack(0x6C, 1, 0));
    for (uint32_t v : {n, 0u, 0u, 0u}) putU32(out, v);
    putU32(out, unpack(0x6C, n, 1));
    for (uint32_t i = 0; i < n; ++i) {
      const ModelVertex& v = verts[first + i];
      if (v.bone < 0 || v.bone > 63) throw WriterError("vertex bone outside 0 to 63");
      for (float c : v.p) putF32(out, c);
      putF32(out, static_cast<float>(v.bone));
    }
    // The three arrays lie one after another, n rows each; with n = 42 they start at rows 1, 43
    // and 85.
    putU32(out, unpack(0x6E, n, 1 + n));
    for (uint32_t i = 0; i < n; ++i) {
      const ModelVertex& v = verts[first + i];
      float len = std::sqrt(v.n[0] * v.n[0] + v.n[1] * v.n[1] + v.n[2] * v.n[2]);
      // Normals are rescaled to unit length first, so the result stays within -127 to 127; a zero
      // normal is written as zeros instead of dividing by zero.
      for (float c : v.n) putS8(out, q(len > 0 ? c / len : 0.0f, 127.0f));
      putU8(out, 0);
    }
    putU32(out, unpack(0x6D, n, 1 + 2 * n));
    for (uint32_t i = 0; i < n; ++i) {
      const ModelVertex& v = verts[first + i];
      putS16(out, q(v.s, 4096.0f));
      putS16(out, q(v.t, 4096.0f));
      putS16(out, 0);
      putS16(out, 0);
    }
    putU32(out, kMscnt);
  }
  padWithNops(out);
  return out;
}

Bytes ModelWriter::shadowBlock(const std::vector<ModelShadowPoint>& points) {
  Bytes stream;
  for (size_t first = 0; first < points.size(); first += kShadowGroup) {
    uint32_t n = static_cast<uint32_t>(std::min<size_t>(kShadowGroup, points.size() - first));
    // Each later group's head starts the program on the group before it. The first has nothing to
    // run, but keeps a word there so every head is 16 bytes.
    putU32(stream, first == 0 ? 0 : kMscnt);
    putU32(stream, vif(0x04, 0, n));  // ITOP: the group's point count
    putU32(stream, kStcycl11);
    putU32(stream, unpack(0x6D, n, 0));
    for (uint32_t i = 0; i < n; ++i) {
      const ModelShadowPoint& p = points[first + i];
      if (p.bone < 0 || p.bone > 63) throw WriterError("shadow point bone outside 0 to 63");
      for (float c : p.p) putS16(stream, q(c, 16.0f));
      // Radius 0x0A00 with bone 3 gives 0x0A0C. Bone 63 gives 252, the most the low byte has to
      // hold.
      putS16(stream, (p.radius & ~0xFF) | (p.bone * 4));
    }
  }
  // Runs the last group, which has no following head to do it.
  if (!points.empty()) putU32(stream, kMscnt);
  padWithNops(stream);
  Bytes out;
  putU32(out, static_cast<uint32_t>(stream.size() / 16));
  putU32(out, static_cast<uint32_t>(points.size()));
  putU32(out, 0);
  putU32(out, 0);
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

Bytes ModelWriter::build() const {
  const int n = std::max(chunkCount_, 0);
  for (int l = 0; l < lodCount_; ++l)
    for (int c = 0; c < n; ++c)
      if (!chunkSet_[static_cast<size_t>(l)][static_cast<size_t>(c)]) throw WriterError("a chunk lacks a level's data");

  Bytes out(kHeaderBytes, 0);
  // Offsets are patched in once the streams are placed.
  const size_t offsetsAt = out.size();
  // Two chunks at two levels take 6 entries, 24 bytes, so the records start at 64.
  out.resize(out.size() + 4 * static_cast<size_t>((n + 1) * lodCount_), 0);
  for (int c = 0; c < n; ++c) {
    // Bounds, bone and triangle count come from level 0 alone; other levels do not affect the
    // record.
    const auto& tris = chunks_[0][static_cast<size_t>(c)];
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    std::map<int, int> boneUse;
    for (const ModelTriangle& t : tris)
      for (const ModelVertex& v : t) {
        for (int k = 0; k < 3; ++k) {
          lo[k] = std::min(lo[k], v.p[k]);
          hi[k] = std::max(hi[k], v.p[k]);
        }
        ++boneUse[v.bone];
      }
    // Without this an empty chunk would keep the 1e9 starting bounds.
    if (tris.empty())
      for (int k = 0; k < 3; ++k) lo[k] = hi[k] = 0.0f;
    // Minimum rounds down and maximum up so the box encloses the vertices: -1.2 to 1.2 becomes -2
    // to 2. Values outside a signed byte saturate.
    for (int k = 0; k < 3; ++k) putS8(out, clampS8(static_cast<int>(std::floor(lo[k]))));
    for (int k = 0; k < 3; ++k) putS8(out, clampS8(static_cast<int>(std::ceil(hi[k]))));
    int bone = primaryBone_[static_cast<size_t>(c)];
    if (bone < 0) {
      bone = 0;
      int most = -1;
      // The map runs in ascending bone order and the test is strict, so a tie goes to the lowest
      // bone; an empty chunk gets 0.
      for (const auto& [b, count] : boneUse)
        if (count > most) {
          most = count;
          bone = b;
        }
    }
    putS8(out, bone);
    putU8(out, 0);
    putS16(out, static_cast<int>(tris.size()));
  }

  uint16_t flags = flags_;
  // Starts a table and records its offset in 16-byte units. Only the start is checked against the
  // limit. Unit 0 would be the header itself, so a field left at 0 means no table.
  auto table = [&](uint8_t& unit) {
    padTo(out, 16);
    if (out.size() > kUnitLimit) throw WriterError("model tables do not fit the unit offsets");
    unit = static_cast<uint8_t>(out.size() / 16);
  };
  uint8_t groupUnit = 0, attachUnit = 0, glowUnit = 0, trailUnit = 0, collisionUnit = 0, shadowUnit = 0;
  if (!groups_.empty()) {
    table(groupUnit);
    flags |= 0x2;
    for (const auto& [show, hide] : groups_) {
      putU32(out, static_cast<uint32_t>(show));
      putU32(out, static_cast<uint32_t>(show >> 32));
      putU32(out, static_cast<uint32_t>(hide));
      putU32(out, static_cast<uint32_t>(hide >> 32));
    }
  }
  if (!attachments_.empty()) {
    table(attachUnit);
    for (const ModelAttachment& a : attachments_) {
      putU32(out, static_cast<uint32_t>(a.bone));
      for (const auto& r : a.m)
        for (float v : r) putF32(out, v);
    }
  }
  if (!glows_.empty()) {
    table(glowUnit);
    flags |= 0x40;
    for (const ModelGlow& g : glows_) {
      putU16(out, 0);
      for (float v : g.position) putS16(out, q(v, 16.0f));
      // A component of 1.0 scales to 128, which the clamp brings to 127; -1.0 fits exactly.
      for (float v : g.direction) putS8(out, clampS8(q(v, 128.0f)));
      for (int i = 0; i < 4; ++i) putU8(out, 0);
      putS8(out, g.bone);
    }
    // A 16-byte end entry, told apart by its first byte, which is 0 in real entries.
    putU8(out, 0xFF);
    for (int i = 0; i < 15; ++i) putU8(out, 0);
  }
  if (hasTrail_) {
    table(trailUnit);
    for (float v : trail_) putF32(out, v);
  }
  if (!collision_.empty()) {
    table(collisionUnit);
    for (const auto& e : collision_) out.insert(out.end(), e.begin(), e.end());
  }
  if (!shadow_.empty()) {
    // Keep this table last: its stream can be long, and any table after it would have to pass the
    // start check.
    table(shadowUnit);
    Bytes block = shadowBlock(shadow_);
    out.insert(out.end(), block.begin(), block.end());
  }
  padTo(out, 16);

  for (int l = 0; l < lodCount_; ++l) {
    // The extra pass at c == n stores where the level's last stream ends, which is also where the
    // next level begins.
    for (int c = 0; c <= n; ++c) {
      setU32(out, offsetsAt + 4 * static_cast<size_t>(l * (n + 1) + c), static_cast<uint32_t>(out.size()));
      if (c == n) break;
      Bytes s = chunkStream(chunks_[static_cast<size_t>(l)][static_cast<size_t>(c)]);
      out.insert(out.end(), s.begin(), s.end());
    }
  }

  auto put64 = [&](size_t at, uint64_t v) {
    setU32(out, at, static_cast<uint32_t>(v));
    setU32(out, at + 4, static_cast<uint32_t>(v >> 32));
  };
  put64(8, hiddenMask_);
  out[16] = static_cast<uint8_t>(flags);
  out[17] = static_cast<uint8_t>(flags >> 8);
  out[18] = static_cast<uint8_t>(static_cast<int8_t>(chunkCount_));
  out[19] = static_cast<uint8_t>(attachPoint_);
  put64(24, alpha_);
  out[32] = fixAlpha_;
  out[33] = groupUnit;
  out[34] = attachUnit;
  out[35] = glowUnit;
  out[36] = shadowUnit;
  out[37] = collisionUnit;
  // An override changes this byte only; the number of offset tables still follows lodCount_.
  out[38] = static_cast<uint8_t>(lodByteSet_ ? lodByte_ : static_cast<int8_t>(lodCount_));
  out[39] = trailUnit;
  return out;
}

// Each strip gives two triangles per face, so 4 divisions make 6 x 4 x 2 = 48.
std::vector<ModelTriangle> modelBox(const std::array<float, 3>& c, const std::array<float, 3>& h, int bone,
                                    int divisions) {
  std::vector<ModelTriangle> out;
  divisions = std::max(divisions, 1);
  // Each face: its normal axis and sign, and the two axes it spans.
  for (int axis = 0; axis < 3; ++axis) {
    for (int sign : {-1, 1}) {
      int u = (axis + 1) % 3, v = (axis + 2) % 3;
      auto corner = [&](float a, float b) {
        ModelVertex vert;
        vert.p[axis] = c[axis] + sign * h[axis];
        // Multiplying by sign mirrors this axis on negative faces, which keeps the winding
        // counter-clockwise seen from outside on all six.
        vert.p[u] = c[u] + (2 * a - 1) * h[u] * sign;
        vert.p[v] = c[v] + (2 * b - 1) * h[v];
        vert.n = {0, 0, 0};
        vert.n[axis] = static_cast<float>(sign);
        vert.s = a;
        vert.t = b;
        vert.bone = bone;
        return vert;
      };
      for (int d = 0; d < divisions; ++d) {
        // Neighbouring strips compute their shared edge from the same fraction, so no gap opens
        // between them.
        float b0 = static_cast<float>(d) / divisions, b1 = static_cast<float>(d + 1) / divisions;
        out.push_back({corner(0, b0), corner(1, b0), corner(1, b1)});
        out.push_back({corner(0, b0), corner(1, b1), corner(0, b1)});
      }
    }
  }
  return out;
}

}  // namespace toolwriters

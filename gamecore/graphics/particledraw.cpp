// Particle drawing: once per displayed frame the trails, the camera-facing
// sprites and lines queued by objects, the particle systems (their blocks sent
// to the vector unit 1 particle program by reference) and the heat-haze
// distortion particles become draw-list packets. Optional effects are dropped
// first when the frame's packet buffer runs short.
#include <cmath>
#include <cstring>

#include "gamecore/graphics/draw.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/graphics/texture.h"
#include "gamecore/graphics/trail.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/object.h"
#include "platform/gsregs.h"
#include "gamecore/objects/factory.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/prop.h"
#include "gamecore/objects/script.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/world/world.h"

// The queue is filled by P_FaceSprite and read by drawSingleParticles, first for pass 1 and later
// for pass 0. An entry whose texture is null counts as already handled, so a pass marks sprites
// off without moving the others, and P_DrawParticles sets the count back to 0 after drawing.
FaceSprite singleBuffer[kMaxFaceSprites];
int nmSingle = 0;
ParticleLine lineBuffer[kMaxLines];
int nmLines = 0;

namespace {

constexpr int kGlistSize = kPacketBufferBytes / 8;  // the packet buffer in doublewords
constexpr uint64_t kDimxDither = 0x1212303012123030ull;
constexpr uint64_t kDimxNormal = 0x3131757531317575ull;

// Constants of the particle program in vector unit 1 data memory.
constexpr uint32_t kVuDescriptors = 0x300;  // 32 descriptors, 4 quadwords each
constexpr uint32_t kVuMatrix = 0x380;       // projection, 4 quadwords
constexpr uint32_t kVuScreen = 0x384;       // screen scale x, y, frame number

// Takes the write pointer as an argument because an open packet writes ahead of glistp, which
// moves forward only when the packet is finished. The result is in doublewords, so a limit of 3000
// stands for 24,000 bytes.
int spaceAt(const uint8_t* write) { return kGlistSize - static_cast<int>((write - gstart) / 8); }

void adWrite(Packet* p, int reg, uint64_t value) { packetQword(p, value, static_cast<uint64_t>(reg)); }

// A cnt tag whose VIF half sends what follows it straight to the GS; the
// quadword count is filled in by closeDirect.
uint64_t* openDirect(Packet* p) { return packetTag(p, dmaTag(DMA_TAG_CNT, 0), kVifFlush, vifDirect(0)); }
// The tag's own quadword is taken off the count, and the same count must stand in both the DMA tag
// and the VIF code. In drawPS a GIF tag and one register write give 2. Close before the next tag
// is added, or that tag would be counted as GS data.
void closeDirect(Packet* p, uint64_t* tag) {
  uint32_t qwc = packetQwordsSince(p, tag) - 1;
  tag[0] = dmaSetQwc(tag[0], qwc);
  tag[1] = uint64_t{kVifFlush} | uint64_t{vifDirect(qwc)} << 32;
}

void packedRgba(Packet* p, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  packetWord(p, r);
  packetWord(p, g);
  packetWord(p, b);
  packetWord(p, a);
}
void packedUv(Packet* p, uint32_t u, uint32_t v) { packetQword(p, u | uint64_t{v} << 32, 0); }
void packedXyz(Packet* p, uint32_t x, uint32_t y, uint32_t z) { packetQword(p, x | uint64_t{y} << 32, z); }

void matrixRows(Packet* p, const Matrix44& m) {
  for (const auto& row : m.m)
    for (float f : row) packetFloat(p, f);
}

// The projection the particle program uses: the view matrix scaled to the
// program's screen units, applied after the camera.
Matrix44 particleProjection(Matrix34* camera) {
  // The factors 0.00125 and 0.0025 are 1/800 and 1/400, the inverse of the screen scale that
  // drawEverything uploads behind the matrix, so the two places must change together. The depth
  // factor 0.0004882887 is 2/4095.9375, matching the depth limit passed to matMakeViewMatrix.
  Matrix44 v;
  matMakeViewMatrix(&v, 0.8f, 0.5333333f, worldScrz, 1.0f, 4095.9375f, 18.0f, 1800.0f);
  v.m[0][0] *= 0.00125f;
  v.m[1][1] *= 0.0025f;
  v.m[3][2] *= 0.00048828870f;
  v.m[2][2] = v.m[2][2] * 0.00048828870f - 1.0f;
  Matrix44 out;
  matMul(&out, camera, &v);
  return out;
}

// Steps the texture window of animated descriptors through 16 cells of 512 units (32 texels). It
// changes the copies in descList, so all particles sharing a descriptor change cell together. The
// texture row decides the pace: row 4 steps at each call, rows 1 and 2 when frameNm is even, the
// others stand still.
void animateDescriptors() {
  if (!descList) return;
  for (int i = 0; i < kDescriptorSlots; ++i) {
    if (descListMark[i] != 1) continue;
    int32_t* d = reinterpret_cast<int32_t*>(descList + i * kDescriptorBytes);
    int row = d[1] / 512;  // vMin
    bool step = row == 4 || ((row == 1 || row == 2) && (frameNm & 1) == 0);
    if (!step) continue;
    // Going back by 7680, which is 15 cells, wraps the last cell to the first: uMin 7680 would
    // reach 8192 and becomes 0 instead. uMax moves by the same amount, so the window keeps its
    // width.
    if (d[0] + 512 >= 8192) {
      d[0] -= 7680;
      d[4] -= 7680;
    } else {
      d[0] += 512;
      d[4] += 512;
    }
  }
}

}  // namespace

int particlePacketSpace() { return spaceAt(glistp); }

int64_t P_FaceSpritesDropped = 0;

void P_FaceSprite(Point3 position, float pull, float radius, int r, int g, int b, int a, _texture* texture,
                  short rotation, int flags) {
  if (nmSingle >= kMaxFaceSprites) {
    ++P_FaceSpritesDropped;
    return;
  }
  FaceSprite& s = singleBuffer[nmSingle++];
  s.position = position;
  s.pull = pull;
  s.radius = radius;
  s.r = static_cast<uint8_t>(r);
  s.g = static_cast<uint8_t>(g);
  s.b = static_cast<uint8_t>(b);
  s.a = static_cast<uint8_t>(a);
  s.texture = texture;
  s.rotation = rotation;
  s.flags = static_cast<int16_t>(flags);
}

// A line that finds the buffer full is dropped without being counted, unlike a face sprite.
void P_Line(Point3 start, Point3 end, uint8_t r1, uint8_t g1, uint8_t b1, uint8_t a1, uint8_t r2, uint8_t g2,
            uint8_t b2, uint8_t a2, float pull) {
  if (nmLines >= kMaxLines) return;
  ParticleLine& l = lineBuffer[nmLines++];
  l.start = start;
  l.end = end;
  l.c1[0] = r1, l.c1[1] = g1, l.c1[2] = b1, l.c1[3] = a1;
  l.c2[0] = r2, l.c2[1] = g2, l.c2[2] = b2, l.c2[3] = a2;
  l.pull = pull;
}

void drawParticlesTask() { P_DrawParticles(&worldCameraMatrix); }

// Sends the streams of types 0 to 2; distortion, type 3, is left to drawDistortionParticles.
// Blocks are referenced and not copied, so their contents must stay in place until the DMA has
// read them. The caller must already have uploaded the matrix, screen scale and descriptors.
void drawPS(Packet& pk, ParticleSystem* sys) {
  Packet* p = &pk;
  for (int type = 0; type < 3; ++type) {
    if (type < 2) {
      uint64_t* d = openDirect(p);
      packetQword(p, gsGifTagLow(1, true, 1), kGsGifRegsAD);
      adWrite(p, GS_ALPHA_1, type == 0 ? 0x44 : 0x48);
      closeDirect(p, d);
    } else {
      packetCall(p, vifMscal(34));
    }
    for (int lc = 0; lc < 4; ++lc) {
      const ParticleStream& s = sys->streams[type * 4 + lc];
      for (int b = s.first; b >= 0; b = blockList[b]) {
        // Sending has to start at a group's header slot, so the read slot is rounded down to a
        // multiple of 32: read slot 70 starts at 64. Slots of that group before the read slot are
        // sent along with it.
        int from = b == s.first ? (s.read & ~31) : 0;
        uint8_t* base = block + b * kParticleBlockBytes;
        if (b != s.last) {
          packetTag(p, dmaTag(DMA_TAG_REF, static_cast<uint32_t>(kParticleSlotsPerBlock - from),
                              packetAddress(base + from * 16)));
          continue;
        }
        // The write slot is the next free one, so the last used slot normally lies just before it.
        // After a full group the write slot has skipped a trailer and a header: 33 gives 32, a
        // header, and two less is 30, the last record of group 0. A full block (257) ends at 254
        // in the same way.
        int lastUsed = s.write - 1;
        if ((lastUsed & 31) == 0) lastUsed -= 2;
        int group = lastUsed / 32;
        int used = lastUsed - group * 32;  // particles in the last group (1 ... 30)
        // A write slot of 1 gives -2 here, and a stream whose read and write slots are both 33
        // gives 30 against a start of 32. Both must stop before the negative or too small count
        // reaches a DMA tag.
        if (lastUsed < from) break;        // nothing left to send
        // A full group goes out with its trailer in slot 31. A partly filled one stops before the
        // trailer, and the clearing unpack and program call written below take the trailer's
        // place.
        if (used == 30) {
          packetTag(p, dmaTag(DMA_TAG_REF, static_cast<uint32_t>(group * 32 + 32 - from),
                              packetAddress(base + from * 16)));
        } else {
          packetTag(p, dmaTag(DMA_TAG_REF, static_cast<uint32_t>(group * 32 + 31 - from),
                              packetAddress(base + from * 16)));
          // The rest of the group's buffer is cleared so that no stale record
          // behind the write slot is drawn.
          uint32_t rows = static_cast<uint32_t>(2 * (30 - used));
          // Odd and even groups use different buffers in vector unit memory, and each record fills
          // two rows there. With 10 records in group 2, clearing starts at 0x240 + 20 = 0x254 and
          // covers 40 rows.
          uint32_t at = ((group & 1) ? 0x080u : 0x240u) + static_cast<uint32_t>(2 * used);
          uint32_t words = rows + 2;
          // One zero word clears one row, and the two extra words are the program call and the
          // flush. 40 rows make 42 words, rounded up to 11 quadwords, and packetPadQword fills the
          // remaining two words so that the data matches the tag.
          uint32_t qwc = (words + 3) / 4;
          packetTag(p, dmaTag(DMA_TAG_CNT, qwc), kVifNop, vifUnpack(0x6E, rows, at, false));
          for (uint32_t i = 0; i < rows; ++i) packetWord(p, 0);
          packetWord(p, vifMscal(23));
          packetWord(p, kVifFlush);
          packetPadQword(p);
        }
        break;
      }
    }
  }
}

namespace {
// Builds the frame's effects in a fixed order and gives up the later ones when room runs out. Each
// step writes from glistp and moves it only on completion, so a step that returns early leaves
// nothing in the draw list.
void drawEverything(Matrix34* camera) {
  drawTrails();
  // Animated textures hold still during a pause, although the particles are still drawn.
  if (!gameIsPaused()) animateDescriptors();
  drawSingleParticles(1);

  if (block && descList) {
    Packet pk{glistp, nullptr, nullptr};
    Packet* p = &pk;
    uint8_t* start = p->write;
    uint64_t* d = openDirect(p);
    packetQword(p, gsGifTagLow(5, true, 1), kGsGifRegsAD);
    adWrite(p, GS_TEXFLUSH, 0);
    adWrite(p, GS_TEX0_1, 0);
    adWrite(p, GS_TEX1_1, 1);
    adWrite(p, GS_TEST_1, 0x71001);
    adWrite(p, GS_DIMX, kDimxDither);
    closeDirect(p, d);
    Matrix44 projection = particleProjection(camera);
    packetCall(p, vifStcycl(1, 1));
    // Five quadwords fill 0x380 to 0x384: four matrix rows, then the screen scale and frame
    // number. The frame number is written as an integer, like the birth tick in each record.
    packetTag(p, dmaTag(DMA_TAG_CNT, 5), kVifFlushA, vifUnpack(0x6C, 5, kVuMatrix, false));
    matrixRows(p, projection);
    packetFloat(p, 800.0f);
    packetFloat(p, 400.0f);
    packetWord(p, static_cast<uint32_t>(P_FrameNum));
    packetWord(p, 0);
    // The 32 descriptors of 64 bytes are 2,048 bytes, or 128 quadwords. They are sent by
    // reference, so animateDescriptors has to run before this packet is handed over.
    packetTag(p, dmaTag(DMA_TAG_REF, 128, packetAddress(descList)), kVifNop,
              vifUnpack(0x6C, 128, kVuDescriptors, false));
    packetCall(p, vifMscal(20));
    drawPS(pk, &globalSystem);
    for (ParticleSystem& sys : PS) {
      if (sys.handle == 0) continue;
      Matrix34 frame;
      // The system's matrix is applied first and the camera second, so records of an extra system
      // are positions in that system's own space.
      matMul(&frame, &sys.matrix, camera);
      Matrix44 m = particleProjection(&frame);
      // The flush lets the program finish the previous system's particles before their matrix is
      // overwritten. Only the four matrix rows are replaced; the scale and frame number uploaded
      // earlier stay valid.
      packetTag(p, dmaTag(DMA_TAG_CNT, 4), kVifFlush, vifUnpack(0x6C, 4, kVuMatrix, false));
      matrixRows(p, m);
      packetCall(p, vifMscal(74));
      drawPS(pk, &sys);
    }
    if (spaceAt(p->write) < 3000) return;  // the packet is abandoned, and the rest with it
    d = openDirect(p);
    packetQword(p, gsGifTagLow(2, true, 1), kGsGifRegsAD);
    adWrite(p, GS_DIMX, kDimxNormal);
    adWrite(p, GS_TEX1_1, 0x61);
    closeDirect(p, d);
    packetTag(p, dmaTag(DMA_TAG_RET, 0));
    glistp = p->write;
    drawAddToList(start, 4, particletex.as<_texture>(), nullptr, 0);
  }

  // Sprites and lines need 3000 free doublewords to be tried and distortion needs 6000, so
  // distortion is the first to go. drawSingleParticles has a stricter limit of its own and empties
  // the queue below 6000.
  if (particlePacketSpace() < 3000) return;
  drawSingleParticles(0);
  if (particlePacketSpace() < 3000) return;
  drawLines();
  if (particlePacketSpace() < 6000) return;
  drawDistortionParticles();
}
}  // namespace

void P_DrawParticles(Matrix34* camera) {
  if (objectDrawEnable == 0) return;
  drawEverything(camera);
  // What was queued for this frame and not drawn is dropped with it.
  nmSingle = 0;
  nmLines = 0;
}

// Each turn of the outer loop takes the first unhandled sprite of this pass and puts all sprites
// with the same texture and identical flags into one packet. Sprites of the other pass stay
// queued, except when space runs short: then the whole queue is emptied, including those meant for
// the later pass.
void drawSingleParticles(int pass) {
  if (nmSingle == 0) return;
  if (particlePacketSpace() < 6000) {
    nmSingle = 0;
    return;
  }
  const float* ax = worldCameraMatrix.m[2];
  for (;;) {
    int first = -1;
    for (int i = 0; i < nmSingle; ++i)
      if (singleBuffer[i].texture && ((singleBuffer[i].flags >> 2) & 1) == pass) {
        first = i;
        break;
      }
    if (first < 0) return;
    _texture* tex = singleBuffer[first].texture;
    int flags = singleBuffer[first].flags;
    bool rotated = flags & 1;
    Packet pk{glistp, nullptr, nullptr};
    Packet* p = &pk;
    uint8_t* start = p->write;
    uint64_t* d = openDirect(p);
    packetQword(p, gsGifTagLow(6, true, 1), kGsGifRegsAD);
    adWrite(p, GS_TEXFLUSH, 0);
    adWrite(p, GS_TEX0_1, 0);
    adWrite(p, GS_TEX1_1, 0x61);
    adWrite(p, GS_TEST_1, 0x71001);
    adWrite(p, GS_DIMX, kDimxDither);
    adWrite(p, GS_ALPHA_1, (flags & 2) ? 0x48 : 0x44);
    uint64_t prim = gsPrim(rotated ? GS_PRIM_TRISTRIP : GS_PRIM_SPRITE, true, true, false, true, true, 0);
    uint64_t* spriteTag = nullptr;
    int sprites = 0;
    if (!rotated) {
      // Unrotated sprites share one GIF tag, written with a count of 0 and replaced after the loop
      // once the number that passed culling is known. Rotated sprites each get a tag of their own,
      // because each is a separate strip.
      spriteTag = reinterpret_cast<uint64_t*>(p->write);
      packetQword(p, gsGifTag(0, true, true, prim, GS_GIF_PACKED, 5), 0x53531);
    }
    uint32_t tw = static_cast<uint32_t>(tex->width > 0 ? tex->width - 1 : 0) * 16;
    uint32_t th = static_cast<uint32_t>(tex->height > 0 ? tex->height - 1 : 0) * 16;
    bool full = false;
    for (int i = first; i < nmSingle; ++i) {
      FaceSprite& s = singleBuffer[i];
      if (s.texture != tex || s.flags != flags) continue;
      if (spaceAt(p->write) < 6000) {
        full = true;
        break;
      }
      // The sprite is marked as handled before it can be culled. If a culled sprite kept its
      // texture, the outer loop would pick it again without end.
      s.texture = nullptr;
      Point3 at{s.position.x - ax[0] * s.pull, s.position.y - ax[1] * s.pull, s.position.z - ax[2] * s.pull};
      Point3 v;
      float w = matTransform(&v, &worldViewMatrix, &at);
      // The point was moved toward the camera by pull, and adding pull back restores the original
      // distance for position and size. Only z uses the nearer w: at distance 500 with pull 50,
      // the sprite is sized for 500 but depth-tested as if at 450.
      float depth = w + s.pull;
      if (depth < 20.0f || std::fabs(v.x) > 700.0f * depth || std::fabs(v.y) > 300.0f * depth) continue;
      // GS coordinates are in sixteenths of a pixel around 32768. The limits of 700 and 300 above
      // keep the centre within 11,200 and 4,800 units of that, well inside 16 bits.
      float cx = v.x * 16.0f / depth + 32768.0f, cy = v.y * 16.0f / depth + 32768.0f;
      uint32_t z = static_cast<uint32_t>(static_cast<int32_t>(v.z * 16.0f / w));
      float r = s.radius * 16.0f / depth, rx = r * 1.6f;
      if (!rotated) {
        packedRgba(p, s.r, s.g, s.b, s.a);
        packedUv(p, 0, 0);
        packedXyz(p, static_cast<uint32_t>(cx - rx), static_cast<uint32_t>(cy - r), z);
        packedUv(p, tw, th);
        packedXyz(p, static_cast<uint32_t>(cx + rx), static_cast<uint32_t>(cy + r), z);
        ++sprites;
      } else {
        packetQword(p, gsGifTag(1, true, true, prim, GS_GIF_PACKED, 9), 0x535353531ull);
        packedRgba(p, s.r, s.g, s.b, s.a);
        float c = icos(s.rotation), sn = isin(s.rotation);
        const float corner[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
        const uint32_t uv[4][2] = {{0, 0}, {tw, 0}, {0, th}, {tw, th}};
        for (int k = 0; k < 4; ++k) {
          float ox = corner[k][0] * rx, oy = corner[k][1] * r;
          packedUv(p, uv[k][0], uv[k][1]);
          packedXyz(p, static_cast<uint32_t>(cx + ox * c - oy * sn), static_cast<uint32_t>(cy + ox * sn + oy * c), z);
        }
      }
    }
    if (spriteTag) spriteTag[0] = gsGifTag(static_cast<uint32_t>(sprites), true, true, prim, GS_GIF_PACKED, 5);
    packetQword(p, gsGifTagLow(1, true, 1), kGsGifRegsAD);
    // The dither matrix is set back, since the register would otherwise keep this packet's value
    // for whatever is drawn next.
    adWrite(p, GS_DIMX, kDimxNormal);
    closeDirect(p, d);
    packetTag(p, dmaTag(DMA_TAG_RET, 0));
    glistp = p->write;
    drawAddToList(start, pass == 1 ? 4 : 3, tex, nullptr, 0);
    if (full) {  // what did not fit is dropped with the queue
      nmSingle = 0;
      return;
    }
  }
}

namespace {
// A line end moved toward the camera and projected; false when it is too near
// or too far off screen.
bool projectLineEnd(Point3 at, float pull, uint32_t* x, uint32_t* y, uint32_t* z) {
  const float* ax = worldCameraMatrix.m[2];
  Point3 q{at.x - ax[0] * pull, at.y - ax[1] * pull, at.z - ax[2] * pull};
  Point3 v;
  float w = matTransform(&v, &worldViewMatrix, &q);
  float d = w + pull;
  // The limits are wider than for sprites, so a line may run well past the screen edge. At most
  // 1400 * 16 = 22,400 units are added to or taken from 32768, which still fits 16 bits.
  if (d < 20.0f || std::fabs(v.x) > 1400.0f * d || std::fabs(v.y) > 1000.0f * d) return false;
  *x = static_cast<uint32_t>(v.x * 16.0f / d + 32768.0f);
  *y = static_cast<uint32_t>(v.y * 16.0f / d + 32768.0f);
  *z = static_cast<uint32_t>(static_cast<int32_t>(v.z * 16.0f / w));
  return true;
}
}  // namespace

// Needs no space check in its loop: 128 lines of 4 quadwords are 1,024 doublewords, and the caller
// has made sure of 3000.
void drawLines() {
  if (nmLines == 0) return;
  Packet pk{glistp, nullptr, nullptr};
  Packet* p = &pk;
  uint8_t* start = p->write;
  uint64_t* d = openDirect(p);
  packetQword(p, gsGifTagLow(3, true, 1), kGsGifRegsAD);
  adWrite(p, GS_TEXFLUSH, 0);
  adWrite(p, GS_TEST_1, 0x71001);
  adWrite(p, GS_ALPHA_1, 0x48);
  uint64_t prim = gsPrim(GS_PRIM_LINE, true, false, false, true, false, 0) | 0x80;  // anti-aliased
  uint64_t* tag = reinterpret_cast<uint64_t*>(p->write);
  packetQword(p, 0, 0x5151);
  int drawn = 0;
  for (int i = 0; i < nmLines; ++i) {
    const ParticleLine& l = lineBuffer[i];
    uint32_t x0, y0, z0, x1, y1, z1;
    // There is no clipping: a line is left out as a whole when either end fails. The second end is
    // not projected if the first fails, so its coordinates are unset and must not be read.
    if (!projectLineEnd(l.start, l.pull, &x0, &y0, &z0) || !projectLineEnd(l.end, l.pull, &x1, &y1, &z1)) continue;
    packedRgba(p, l.c1[0], l.c1[1], l.c1[2], l.c1[3]);
    packedXyz(p, x0, y0, z0);
    packedRgba(p, l.c2[0], l.c2[1], l.c2[2], l.c2[3]);
    packedXyz(p, x1, y1, z1);
    ++drawn;
  }
  tag[0] = gsGifTag(static_cast<uint32_t>(drawn), true, true, prim, GS_GIF_PACKED, 4);
  closeDirect(p, d);
  packetTag(p, dmaTag(DMA_TAG_RET, 0));
  glistp = p->write;
  drawAddToList(start, 4, nullptr, nullptr, 0);
  nmLines = 0;
}

// Handles the distortion streams of the global system on the CPU. For each particle it copies a
// piece of the draw buffer, shifted by wigglyTab, to a small work area and draws it back over the
// particle as a textured fan.
void drawDistortionParticles() {
  bool any = false;
  for (int st = 12; st < 16; ++st) any = any || globalSystem.streams[st].first >= 0;
  if (!any || particlePacketSpace() < 3000 || !descList) return;
  Packet pk{glistp, nullptr, nullptr};
  Packet* p = &pk;
  uint8_t* start = p->write;
  uint64_t* d = openDirect(p);
  packetQword(p, gsGifTagLow(7, true, 1), kGsGifRegsAD);
  adWrite(p, GS_TEXFLUSH, 0);
  adWrite(p, GS_TEX0_1, 0);
  adWrite(p, GS_BITBLTBUF,
          gsBitbltbuf(engineDrawBufferStartAddress >> 13, 16, GS_PSMCT16, 0, 2, GS_PSMCT16));
  adWrite(p, GS_TEX1_1, 0x61);
  adWrite(p, GS_TEST_1, 0x71001);
  adWrite(p, GS_DIMX, kDimxDither);
  adWrite(p, GS_ALPHA_1, 0x44);
  // Particles that are culled or faded out count toward the limit too. One particle takes 19
  // quadwords, so 101 of them need 3,838 doublewords, which the 6000 tested by drawEverything
  // covers.
  int visited = 0;
  for (int st = 12; st < 16 && visited < 101; ++st) {
    forEachParticle(globalSystem.streams[st], [&](int, int slot, P_Particle* q) {
      if (visited >= 101) return;
      ++visited;
      // Records hold the slot times 4, and 0 marks an empty record, so descriptor slot 0 is never
      // drawn here.
      int di = q->descriptor / 4;
      if (di <= 0 || di >= kDescriptorSlots) return;
      const float* desc = reinterpret_cast<const float*>(descList + di * kDescriptorBytes);
      // These indices follow the descriptor's layout from uMin on: 8 is the start red and 11 the
      // start alpha. Distortion colours carry no 2^23 bias, so they are used directly, red as the
      // speed of the wiggle.
      float sizeDelta = desc[3], size = desc[7], colourR = desc[8], alpha0 = desc[11], alphaDelta = desc[15];
      float t = static_cast<float>(P_FrameNum - q->birth);
      Point3 pos{q->x + q->vx / 4096.0f * t, q->y + q->vy / 4096.0f * t, q->z + q->vz / 4096.0f * t};
      Point3 v;
      float w = matTransform(&v, &worldViewMatrix, &pos);
      if (w < 20.0f || std::fabs(v.x) > 700.0f * w || std::fabs(v.y) > 300.0f * w) return;
      int alpha = static_cast<int>(alpha0 + alphaDelta * t);
      if (alpha <= 0) return;
      if (alpha > 128) alpha = 128;
      int X = static_cast<int>(v.x / w * 16.0f) + 32768;
      int Y = static_cast<int>(v.y / w * 16.0f) + 32768;
      int Z = static_cast<int>(v.z / w * 16.0f);
      float rf = (size + sizeDelta * t) * 16.0f / w;
      // The negated test also turns a NaN into 0. The cap of 496 is 31 pixels, so the copied piece
      // is at most 124 by 62 and fits the work area, which is 128 pixels wide.
      int r = !(rf > 0.0f) ? 0 : rf > 496.0f ? 496 : static_cast<int>(rf);
      int pix = (r + 15) >> 4;
      int W = 4 * pix, H = 2 * pix;
      int n = particleNextSlot(slot);
      // The slot number shifts the phase, so neighbouring particles do not wiggle in step. At
      // frame 100, slot 1 with red 0.5 gives (100 + 204) * 0.5 = 152, which the mask reduces to
      // entry 24.
      int k = static_cast<int>(static_cast<float>(P_FrameNum + 102 * n) * colourR) & 63;
      int sx = ((X - 2 * r - 32768) >> 4) + 512 + wigglyTab[k][0];
      int sy = ((Y - r - 32768) >> 4) + 256 + wigglyTab[k][1];
      // Clamped after the wiggle is added, so that the copied rectangle stays inside the draw
      // buffer near its edges.
      sx = sx < 0 ? 0 : sx > 1022 - W ? 1022 - W : sx;
      sy = sy < 0 ? 0 : sy > 510 - H ? 510 - H : sy;
      packetQword(p, gsGifTag(18, true, true, 0x15D, GS_GIF_PACKED, 1), kGsGifRegsAD);
      adWrite(p, GS_TRXPOS, gsTrxpos(static_cast<uint32_t>(sx), static_cast<uint32_t>(sy), 0, 0));
      adWrite(p, GS_TRXREG, gsTrxreg(static_cast<uint32_t>(W), static_cast<uint32_t>(H)));
      adWrite(p, GS_TRXDIR, 2);
      // All particles reuse the same work area, so the texture cache must be flushed after each
      // copy or the fan could show the previous particle's pixels.
      adWrite(p, GS_TEXFLUSH, 0);
      auto uv = [](int u, int vv) { return gsUv(static_cast<uint32_t>(u), static_cast<uint32_t>(vv)); };
      auto xyz = [](int x, int y, int z) {
        return gsXyz2(static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(z));
      };
      adWrite(p, GS_UV, uv(W * 8, H * 8));
      adWrite(p, GS_RGBAQ, gsRgbaq(0x808080u | static_cast<uint32_t>(alpha) << 24, 0.0f));
      // The centre and the first corner go through XYZ3, which draws nothing by itself; each of
      // the four XYZ2 writes then adds a triangle, the last one closing the fan. The centre
      // carries the particle's alpha and the corners 0, so the effect fades out toward its edge.
      adWrite(p, GS_XYZ3, xyz(X, Y, Z));
      adWrite(p, GS_RGBAQ, gsRgbaq(0x808080u, 0.0f));
      adWrite(p, GS_UV, uv(16, 16));
      adWrite(p, GS_XYZ3, xyz(X - 2 * r, Y - r, Z));
      adWrite(p, GS_UV, uv((W - 1) * 16, 16));
      adWrite(p, GS_XYZ2, xyz(X + 2 * r, Y - r, Z));
      adWrite(p, GS_UV, uv((W - 1) * 16, (H - 1) * 16));
      adWrite(p, GS_XYZ2, xyz(X + 2 * r, Y + r, Z));
      adWrite(p, GS_UV, uv(16, (H - 1) * 16));
      adWrite(p, GS_XYZ2, xyz(X - 2 * r, Y + r, Z));
      adWrite(p, GS_UV, uv(16, 16));
      adWrite(p, GS_XYZ2, xyz(X - 2 * r, Y - r, Z));
    });
  }
  packetQword(p, gsGifTagLow(1, true, 1), kGsGifRegsAD);
  adWrite(p, GS_DIMX, kDimxNormal);
  closeDirect(p, d);
  packetTag(p, dmaTag(DMA_TAG_RET, 0));
  glistp = p->write;
  drawAddToList(start, 2, blanktex.as<_texture>(), nullptr, 0x44);
}

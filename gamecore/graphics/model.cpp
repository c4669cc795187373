/*
 * Checks model resources when they are loaded, builds the DMA packets that draw them on vector
 * unit 1, and answers queries about their chunks, bones and attachment points. A draw first tests
 * for room, writes its packet at glistp, closes it with a "ret", moves glistp past it and hands
 * the start to drawAddToList. Vertex data is not copied: the packet refers to the chunks inside
 * the resource, whose offsets modelInitModel has checked. The modelSet... options are shared
 * state, so they must be set before the draw and last until modelResetOptionalParams.
 */
#include "gamecore/graphics/model.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "gamecore/graphics/model_internal.h"
#include "gamecore/graphics/packet.h"
#include "gamecore/graphics/vu1.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/lump.h"
#include "platform/gsregs.h"
#include "platform/log.h"
#include "platform/mainmem.h"
#include "gamecore/graphics/light.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/world/world.h"

int modelOption;
char modelDrawFade;
int modelClippingOn = 1;

namespace {

// These hold meaning only while the matching bit of modelOption is set, which is why the reset
// does not clear them.
Point3 relightPosition;
int scissorX0, scissorY0, scissorX1, scissorY1;

const uint8_t* bytes(const _modelHeader* m) { return reinterpret_cast<const uint8_t*>(m); }

[[noreturn]] void badModel(const char* name, const char* why) { hostFatal("bad model '%s': %s\n", name, why); }

int chunkCountOf(const _modelHeader* m) { return m->chunkCount > 0 ? m->chunkCount : 0; }
int lodCountOf(const _modelHeader* m) { return m->lodCount < 1 ? 1 : m->lodCount; }
// Offset of the chunk records: after the 40-byte header comes one offset table per level of
// detail, each with an extra entry for the end of the last chunk. With 3 chunks and 2 levels that
// is 40 + 4 * 4 * 2 = 72.
uint32_t recordsAt(const _modelHeader* m) {
  return 40 + 4 * static_cast<uint32_t>((chunkCountOf(m) + 1) * lodCountOf(m));
}

const ModelChunkRecord* chunkRecord(const _modelHeader* m, int chunk) {
  return reinterpret_cast<const ModelChunkRecord*>(bytes(m) + recordsAt(m) + 10 * static_cast<uint32_t>(chunk));
}

// ---- packets -----------------------------------------------------------------------

constexpr uint64_t kTestModel = 0x507F5;

void zeroWords(Packet* p, int n) {
  for (int i = 0; i < n; ++i) packetWord(p, 0);
}

void matrixRows(Packet* p, const Matrix44& m) {
  for (const auto& r : m.m)
    for (float v : r) packetFloat(p, v);
}

void viewMatrixUnpack(Packet* p, const Matrix44& view) {
  packetWord(p, vifUnpack(0x6C, 4, 0, true, true));
  matrixRows(p, view);
}

// The closing step of every model packet: the last "cnt" tag becomes the
// "ret", or a "ret" follows a final "ref".
void closeWithRet(Packet* p) {
  // A "cnt" tag is followed by its own data, so it can become the "ret" without costing another
  // quadword. The data of a "ref" lies elsewhere, so there an empty "ret" has to be added.
  if (p->lastTag && dmaTagId(*p->lastTag) == DMA_TAG_CNT) {
    *p->lastTag = dmaSetId(*p->lastTag, DMA_TAG_RET);
  } else {
    packetTag(p, dmaTag(DMA_TAG_RET, 0));
  }
}

// The fixed blend factor sits in the upper word and falls as fade grows: fade 32 gives 96. A fade
// of 0 does not come here, since the setup then uses the model's own alpha.
uint64_t fadedAlpha(char fade) { return 0x64 | uint64_t{static_cast<uint8_t>(128 - fade)} << 32; }

// Bytes a standard model packet may need beyond the chunk tags.
constexpr int kPacketReserve = 2048;

// Worst case of one 16-byte tag per chunk, plus two, for each pass; each halo counts as a further
// pass. Ten chunks without halos need 2048 + 16 * 12 * 2 = 2432 bytes. When this fails the draws
// return null and leave glistp untouched.
bool roomFor(const _modelHeader* m) {
  int passes = 2 + ((m->flags & kModelFlagHalo) ? nmHalos : 0);
  long need = kPacketReserve + 16L * (chunkCountOf(m) + 2) * passes;
  return glistp + need <= gstart + kPacketBufferBytes;
}

// Collects the register writes for one side of a draw: the option values before it, the usual
// values after it. Both calls must see the same modelOption, or a changed register would stay
// changed for later packets.
void optionWrites(bool before, AdWrites& w) {
  const int o = modelOption;
  if (o & kModelOptionNoZWrite) {
    w.add(GS_ZBUF_1, before ? zwritesOff : zwritesOn);
    w.add(GS_ZBUF_2, before ? zwritesOff : zwritesOn);
  }
  if (o & kModelOptionPosDither) w.add(GS_DIMX, before ? 0x1212303012123030ull : 0x3131757531317575ull);
  if (o & kModelOptionScissor) {
    if (before) {
      // x is doubled and both axes are clamped to the register's range: an x1 of 600 becomes 1200
      // and is cut to 1023, and a negative x0 becomes 0.
      uint64_t v = gsScissor(static_cast<uint32_t>(std::max(2 * scissorX0, 0)), static_cast<uint32_t>(std::min(2 * scissorX1, 1023)),
                             static_cast<uint32_t>(std::max(scissorY0, 0)), static_cast<uint32_t>(std::min(scissorY1, 511)));
      w.add(GS_SCISSOR_1, v);
      w.add(GS_SCISSOR_2, v);
    } else {
      uint64_t v = modelInterfaceScissor();
      w.add(GS_SCISSOR_1, v);
      w.add(GS_SCISSOR_2, v);
    }
  }
  if (o & (kModelOptionNoFBWrite | kModelOptionNoZRead)) {
    if (before) {
      // With neither option set these sums would come to 0x50013, the value written back after the
      // draw. No Z read alone gives 0x30013, no frame buffer write alone 0x52011.
      uint64_t t = 0x10010;
      if (!(o & kModelOptionNoFBWrite)) t += 0x2;
      t += (o & kModelOptionNoZRead) ? 0x20001 : 0x40001;
      if (o & kModelOptionNoFBWrite) t += 0x2000;
      w.add(GS_TEST_1, t);
      w.add(GS_TEST_2, t);
    } else {
      w.add(GS_TEST_2, 0x50013);
    }
  }
  if (o & kModelOptionWireframe) {
    // With 0 here the GS takes the primitive attributes from PRMODE in place of PRIM. Going back
    // to 1 makes PRMODE irrelevant, so it needs no restoring.
    w.add(GS_PRMODECONT, before ? 0 : 1);
    if (before) w.add(GS_PRMODE, 0x80);
  }
}

void optionPacket(Packet* p, bool before) {
  AdWrites w;
  optionWrites(before, w);
  // Flip and relight make modelOption non-zero without adding a register write, so the list can be
  // empty here and no tag is written.
  if (w.count == 0) return;
  // The closing packet flushes first, so that the registers are not changed back while vector unit
  // 1 is still drawing the model.
  w.emit(p, before ? kVifNop : kVifFlush);
}

// The arguments common to modelDraw and modelDrawNoCamera, which differ in the matrix they put
// into view.
struct DrawJob {
  _modelHeader* m;
  _texture* tex;
  int list;
  Point3 position;
  Matrix44 view;
  AnimationState* anim;
  unsigned long mask;
  _drawRecord* after;
  int lod;
};

// The order matters: state, matrix and lights first, then the options, bones and drawing program,
// then the chunk data that program consumes, and last the writes that undo the options. The
// position is used for lighting alone; placement comes from the view matrix.
_drawRecord* standardDraw(const DrawJob& j, Matrix34* world) {
  if (!j.m || !roomFor(j.m)) return nullptr;
  Packet p{glistp, nullptr, nullptr};
  uint8_t* start = p.write;
  Matrix44 view = j.view;
  Point3 lightAt = j.position;
  modelSetupCharacter(&p, &view, &lightAt, j.m, modelDrawFade);
  // Must follow modelSetupCharacter, which writes GS_TEST_1 itself and would overwrite the
  // options' value.
  if (modelOption) optionPacket(&p, true);
  // A record chained behind another one loads no bones and relies on those already in place.
  if (j.anim && !j.after) animLoadBoneMatricies(&p, j.anim);
  packetCall(&p, vifMscal(j.anim ? vu1::kEntrySkinned : vu1::kEntryRigid));
  if ((j.m->flags & kModelFlagHalo) && nmHalos >= 1) modelDrawHalo(&p, j.m, 1, halos, nmHalos);
  if ((j.m->flags & kModelFlagGlow) && world) modelProcessGlows(j.m, j.anim, world);
  modelDrawCharacter(&p, j.m, static_cast<long>(j.mask), j.lod);
  if (modelOption) optionPacket(&p, false);
  closeWithRet(&p);
  glistp = p.write;
  return drawAddToList(start, j.list, j.tex, j.after, 0);
}

// ---- lump hook ----------------------------------------------------------------------

int vifInit(char* name, void* data, int size) {
  // No error code is needed, because a bad model ends in hostFatal and does not come back.
  modelInitModel(data, size, name);
  return 0;
}
LumpTypeRegistration vifType("vif", vifInit, nullptr);

}  // namespace

// ---- shared with the shadow code ----------------------------------------------------

void AdWrites::add(int reg, uint64_t value) {
  // Writes beyond kMax are dropped silently, so kMax has to cover the largest combination of
  // options.
  if (count < kMax) writes[count++] = {reg, value};
}

void AdWrites::emit(Packet* p, uint32_t vifFirst) const {
  // One quadword more than the writes, for the GIF tag in front of them.
  uint64_t* tag = packetTag(p, dmaTag(DMA_TAG_CNT, 0), vifFirst, vifDirect(static_cast<uint32_t>(count + 1)));
  packetQword(p, gsGifTag(static_cast<uint32_t>(count), true, false, 0, GS_GIF_PACKED, 1), kGsGifRegsAD);
  for (int i = 0; i < count; ++i) packetQword(p, writes[i].value, static_cast<uint64_t>(writes[i].reg));
  packetCloseTag(p, tag);
}

// Fills in the tag's quadword count once its data is complete. The tag takes two 64-bit words, so
// counting starts at tag + 2, and the padding must come first because DMA moves whole quadwords.
void packetCloseTag(Packet* p, uint64_t* tag) {
  packetPadQword(p);
  uint32_t qwc = packetQwordsSince(p, tag + 2);
  *tag = dmaSetQwc(*tag, qwc);
}

uint64_t modelInterfaceScissor() {
  return gsScissor(0, 1023, static_cast<uint32_t>(engineScissory1 * 256 / 224),
                   static_cast<uint32_t>(engineScissory2 * 256 / 224));
}

Matrix34 modelBoneMatrix(AnimationState* anim, int bone) {
  Matrix34 m;
  if (anim) {
    animGetBoneMatrix(anim, bone, &m);
  } else {
    matIdent(&m);
  }
  return m;
}

// ---- the resource --------------------------------------------------------------------

void modelInitModel(void* resource, int size, const char* name) {
  auto* m = static_cast<_modelHeader*>(resource);
  if (!m || size < static_cast<int>(sizeof(_modelHeader))) badModel(name, "shorter than its header");
  // DMA addresses and counts work in quadwords, so the resource and its chunk offsets must be
  // multiples of 16.
  if (reinterpret_cast<uintptr_t>(m) & 15) badModel(name, "not aligned");
  if (!hostInMainMemory(m, static_cast<size_t>(size))) badModel(name, "not in main memory");
  // modelDrawCharacter uses mask bit n as the end marker after n chunks; with 64 chunks that shift
  // would leave the 64-bit mask.
  if (m->chunkCount > 63) badModel(name, "more than 63 chunks");
  if (m->lodCount < 1) m->lodCount = 1;
  m->resourceSize = static_cast<uint32_t>(size);
  const uint32_t n = static_cast<uint32_t>(chunkCountOf(m));
  const uint64_t tablesEnd = uint64_t{recordsAt(m)} + 10 * n;
  if (tablesEnd > static_cast<uint64_t>(size)) badModel(name, "chunk tables run past the end");
  for (int l = 0; l < lodCountOf(m); ++l) {
    const uint32_t* off = modelChunkOffsets(m, l);
    // n + 1 offsets, the last being the end of the last chunk. They may be equal, which is an
    // empty chunk, but must not fall, or the size of a run would wrap to a huge unsigned number.
    for (uint32_t i = 0; i <= n; ++i) {
      if ((off[i] & 15) || off[i] > static_cast<uint32_t>(size) || off[i] < tablesEnd)
        badModel(name, "chunk data outside the resource");
      if (i > 0 && off[i] < off[i - 1]) badModel(name, "chunk data out of order");
    }
  }
  // Table positions are stored in units of 16 bytes, and 0 means the model has no such table.
  // Trail points at unit 5 start at byte 80 and need the resource to reach byte 104.
  auto table = [&](uint8_t unit, uint64_t bytesNeeded) {
    return unit == 0 || uint64_t{unit} * 16 + bytesNeeded <= static_cast<uint64_t>(size);
  };
  if (!table(m->trailPoints, 24)) badModel(name, "trail points outside the resource");
  if (m->flags & kModelFlagGlow) {
    bool ended = false;
    // Entries are 16 bytes and the list ends at one whose first byte is 0xFF. Finding that end
    // here keeps a later walk over the table inside the resource.
    if (m->glowTable)
      for (uint32_t at = m->glowTable * 16u; at + 16 <= static_cast<uint32_t>(size) && !ended; at += 16)
        ended = bytes(m)[at] == 0xFF;
    if (!ended) badModel(name, "glow table without its end");
  }
  if (m->shadowBlock) {
    if (!table(m->shadowBlock, 16)) badModel(name, "shadow block outside the resource");
    // The first word is the length of the stream in quadwords after the 16-byte head, the second
    // the number of points.
    const uint32_t* block = reinterpret_cast<const uint32_t*>(bytes(m) + m->shadowBlock * 16u);
    uint64_t streamEnd = m->shadowBlock * 16u + 16 + uint64_t{block[0]} * 16;
    uint64_t points = block[1];
    // End of the last point, counted from the block: 32 bytes lead, each point takes 8, and 16
    // more are inserted after every 45 points. For 46 points that is 32 + 360 + 16 + 8 = 416, so
    // the stream must be at least 25 quadwords long.
    uint64_t lastPoint = points == 0 ? 0 : 32 + 8 * (points - 1) + 16 * ((points - 1) / 45) + 8;
    if (streamEnd > static_cast<uint64_t>(size) || lastPoint > 16 + uint64_t{block[0]} * 16)
      badModel(name, "shadow block runs past the end");
  }
}

// An out-of-range level is clamped to the nearest one: level 5 of a model with two levels uses
// level 1.
const uint32_t* modelChunkOffsets(const _modelHeader* m, int lod) {
  lod = std::clamp(lod, 0, lodCountOf(m) - 1);
  return reinterpret_cast<const uint32_t*>(bytes(m) + 40 + 4 * static_cast<uint32_t>((chunkCountOf(m) + 1) * lod));
}

const ModelAttachmentEntry* modelAttachmentEntry(const _modelHeader* m, int point) {
  if (!m || m->attachTable == 0 || point < 0) return nullptr;
  // Entries are 52 bytes: with the table at unit 10, point 2 starts at 160 + 104 = 264 and the
  // resource must reach 316. The 64-bit sum is compared with the size stored at load, and an entry
  // past it gives null.
  uint64_t at = m->attachTable * 16u + 52u * static_cast<uint32_t>(point);
  if (at + 52 > m->resourceSize) return nullptr;
  return reinterpret_cast<const ModelAttachmentEntry*>(bytes(m) + at);
}

// ---- options --------------------------------------------------------------------------

void modelSetFade(char fade) { modelDrawFade = fade; }
void modelSetNoZWrite() { modelOption |= kModelOptionNoZWrite; }
void modelSetPosDither() { modelOption |= kModelOptionPosDither; }
void modelSetScissor(int x0, int y0, int x1, int y1) {
  modelOption |= kModelOptionScissor;
  scissorX0 = x0;
  scissorY0 = y0;
  scissorX1 = x1;
  scissorY1 = y1;
}
void modelSetNoFBWrite() { modelOption |= kModelOptionNoFBWrite; }
void modelSetWireframe() { modelOption |= kModelOptionWireframe; }
void modelSetNoZRead() { modelOption |= kModelOptionNoZRead; }
void modelSetRelightAttachment(Point3 position) {
  modelOption |= kModelOptionRelight;
  relightPosition = position;
}
void modelSetAttachmentFlip() { modelOption |= kModelOptionFlip; }

// Returns the drawing options, halos and shadow settings to their defaults. modelClippingOn is not
// among them and keeps its value.
void modelResetOptionalParams() {
  modelOption = 0;
  modelDrawFade = 0;
  modelShadowScale = 1.0f;
  halos = defaultHalos;
  nmHalos = 0;
  shadowBrightness = globalShadowBrightness;
}

// ---- packet builders ------------------------------------------------------------------------

void modelSetupCharacter(Packet* p, Matrix44* view, Point3* lightPosition, _modelHeader* m, char fade) {
  const bool second = (m->flags & kModelFlagAlpha2) != 0;
  // The count must match the register writes that follow; it sets both the GIF tag's loop count
  // and, plus one for the tag itself, the size of the direct transfer.
  const int writes = second ? 5 : 4;
  uint64_t* tag = packetTag(p, dmaTag(DMA_TAG_CNT, 0), kVifFlush, vifDirect(static_cast<uint32_t>(writes + 1)));
  packetQword(p, gsGifTag(static_cast<uint32_t>(writes), true, false, 0, GS_GIF_PACKED, 1), kGsGifRegsAD);
  packetQword(p, 0, GS_TEXFLUSH);
  packetQword(p, 0, GS_TEX0_1);
  // A fade replaces the model's own blending for this draw; the second alpha register keeps the
  // model's fixed factor.
  packetQword(p, fade ? fadedAlpha(fade) : m->alpha, GS_ALPHA_1);
  if (second) packetQword(p, 0x64 | uint64_t{m->fixAlpha} << 32, GS_ALPHA_2);
  packetQword(p, kTestModel, GS_TEST_1);
  viewMatrixUnpack(p, *view);
  // The value has to be sent before the mscal, since the program sees it only from the start it
  // precedes.
  packetWord(p, vifItop(static_cast<uint32_t>(modelClippingOn)));
  packetWord(p, vifMscal(vu1::kEntryViewMatrix));
  lightSetupForCharacter(p, *lightPosition);
  packetCloseTag(p, tag);
}

void modelSetupCharacterWorld(Packet* p, Matrix44* view, _modelHeader* m) {
  uint64_t* tag = packetTag(p, dmaTag(DMA_TAG_CNT, 0), kVifFlush, vifDirect(5));
  packetQword(p, gsGifTag(4, true, false, 0, GS_GIF_PACKED, 1), kGsGifRegsAD);
  packetQword(p, 0, GS_TEXFLUSH);
  packetQword(p, 0, GS_TEX0_1);
  packetQword(p, m->alpha, GS_ALPHA_1);
  packetQword(p, kTestModel, GS_TEST_1);
  viewMatrixUnpack(p, *view);
  packetWord(p, vifItop(1));
  packetWord(p, vifMscal(22));
  packetWord(p, vifItop(1));
  packetWord(p, vifMscal(52));
  // The four words after strow are its data. With the row registers at zero, unpacks that add the
  // row leave the values unchanged.
  packetWord(p, kVifStrow);
  zeroWords(p, 4);
  packetCloseTag(p, tag);
}

// Sends neither a view matrix nor, without the relight option, any lights, and does not write
// GS_TEST_1: an attachment runs on the state its parent's packet left behind, so it must be drawn
// after it.
void modelSetupAttachment(Packet* p, _modelHeader* a, _modelHeader* parent, int point) {
  const bool second = (a->flags & kModelFlagAlpha2) != 0;
  const int writes = second ? 4 : 3;
  uint64_t* tag = packetTag(p, dmaTag(DMA_TAG_CNT, 0), kVifFlush, vifDirect(static_cast<uint32_t>(writes + 1)));
  packetQword(p, gsGifTag(static_cast<uint32_t>(writes), true, false, 0, GS_GIF_PACKED, 1), kGsGifRegsAD);
  packetQword(p, 0, GS_TEXFLUSH);
  packetQword(p, 0, GS_TEX0_1);
  packetQword(p, a->alpha, GS_ALPHA_1);
  if (second) packetQword(p, 0x64 | uint64_t{a->fixAlpha} << 32, GS_ALPHA_2);
  if (a->attachPoint != -1) {
    // A point of -1 selects the attachment's own default. When there is no entry for the point, no
    // matrix is sent and the rest of the packet is still built.
    const ModelAttachmentEntry* e = modelAttachmentEntry(parent, point == -1 ? a->attachPoint : point);
    if (e) {
      packetWord(p, vifUnpack(0x60, 1, 0, true, true));
      // A bone matrix takes four quadwords, so bone 3 is at 12.
      packetWord(p, static_cast<uint32_t>(e->bone * 4));
      packetWord(p, vifUnpack(0x6C, 3, 1));
      // The rows' x, y and z components as three rows: the column form.
      const bool flip = (modelOption & kModelOptionFlip) != 0;
      for (int k = 0; k < 3; ++k)
        for (int row = 0; row < 4; ++row) packetFloat(p, (flip && row == 0) ? -e->m[row][k] : e->m[row][k]);
      packetWord(p, vifMscal(vu1::kEntryAttachment));
    }
  }
  if (modelOption & kModelOptionRelight) lightSetupForCharacter(p, relightPosition);
  packetCloseTag(p, tag);
}

// Joins neighbouring visible chunks into one "ref" each, to save tags. With 4 chunks and mask 1011
// in binary, hidden chunk 2 closes the run off[0] to off[2], and the end marker closes off[3] to
// off[4]: two tags.
void modelDrawCharacter(Packet* p, _modelHeader* m, long chunkMask, int lod) {
  const int n = chunkCountOf(m);
  if (m->chunkCount <= 0) return;
  const uint32_t* off = modelChunkOffsets(m, lod);
  const uint32_t base = packetAddress(m);
  // Bit n is cleared so that the last pass, i = n, counts as hidden and closes an open run.
  // Callers may therefore pass all ones.
  uint64_t mask = static_cast<uint64_t>(chunkMask) & ~(uint64_t{1} << n);
  uint32_t runStart = off[0];
  for (int i = 0; i <= n; ++i) {
    if (mask & (uint64_t{1} << i)) continue;
    // Two hidden chunks in a row, or empty ones, leave nothing between runStart and off[i], and a
    // tag without data is skipped.
    if (off[i] > runStart) packetTag(p, dmaTag(DMA_TAG_REF, (off[i] - runStart) / 16, base + runStart));
    if (i < n) runStart = off[i + 1];
  }
}

// ---- draws --------------------------------------------------------------------------------

_drawRecord* modelDraw(_modelHeader* m, _texture* tex, int list, Point3 position, Matrix34* world,
                       AnimationState* anim, unsigned long chunkMask, _drawRecord* after, int lod) {
  DrawJob j{m, tex, list, position, {}, anim, chunkMask, after, lod};
  matMul(&j.view, world, &worldCharViewMatrix);
  return standardDraw(j, world);
}

_drawRecord* modelDrawNoCamera(_modelHeader* m, _texture* tex, int list, Point3 position, Matrix34* world,
                               AnimationState* anim) {
  // This projection stands in for worldCharViewMatrix, so world places the model relative to the
  // viewer and not in the level.
  Matrix44 projection;
  matMakeCharViewMatrix(&projection, 1.0f, 0.5333333f, worldScrz, 1.0f, 4095.9375f, 18.0f, 1800.0f);
  DrawJob j{m, tex, list, position, {}, anim, ~0ul, nullptr, 0};
  matMul(&j.view, world, &projection);
  return standardDraw(j, world);
}

// Draws with the caller's finished matrix and fixed lighting scaled by brightness. It does not
// consult the modelSet... options, the fade or the halos, and the position argument is unused.
_drawRecord* modelDrawMatrix(_modelHeader* m, _texture* tex, int list, Point3, Matrix44* matrix, float brightness,
                             AnimationState* anim, unsigned long chunkMask, _drawRecord* after) {
  if (!m || !roomFor(m)) return nullptr;
  Packet p{glistp, nullptr, nullptr};
  uint8_t* start = p.write;
  uint64_t* tag = packetTag(&p, dmaTag(DMA_TAG_CNT, 0), kVifFlush, vifDirect(5));
  packetQword(&p, gsGifTag(4, true, false, 0, GS_GIF_PACKED, 1), kGsGifRegsAD);
  packetQword(&p, 0, GS_TEXFLUSH);
  packetQword(&p, 0, GS_TEX0_1);
  packetQword(&p, m->alpha, GS_ALPHA_1);
  packetQword(&p, kTestModel, GS_TEST_1);
  viewMatrixUnpack(&p, *matrix);
  packetWord(&p, vifItop(0));
  packetWord(&p, vifMscal(vu1::kEntryViewMatrix));
  packetWord(&p, vifUnpack(0x6C, 3, 0, true, true));
  for (float x : {-0.156f, -1.96f, 0.36f}) {
    packetFloat(&p, x);
    zeroWords(&p, 3);
  }
  packetWord(&p, vifMscal(vu1::kEntryLightDirections));
  packetWord(&p, vifUnpack(0x6D, 5, 0));
  // Five rows of four 16-bit values make 40 bytes: these 8 and the 32 zero bytes below. A
  // brightness of 2 gives 70 and 60; the conversion to 16 bits drops fractions.
  const int16_t colour[4] = {static_cast<int16_t>(brightness * 35.0f), static_cast<int16_t>(brightness * 30.0f), 0, 0};
  std::memcpy(p.write, colour, 8);
  // The copy went around the packet helpers, so the write pointer is moved by hand.
  p.write += 8;
  zeroWords(&p, 8);
  packetWord(&p, vifMscal(vu1::kEntryLightColours));
  packetCloseTag(&p, tag);
  if (anim && !after) animLoadBoneMatricies(&p, anim);
  packetCall(&p, vifMscal(anim ? vu1::kEntrySkinned : vu1::kEntryRigid));
  modelDrawCharacter(&p, m, static_cast<long>(chunkMask), 0);
  closeWithRet(&p);
  glistp = p.write;
  return drawAddToList(start, list, tex, after, 0);
}

_drawRecord* modelDrawEffect(_modelHeader* m, _texture* tex, int list, Matrix34* world, float depthBias,
                             AnimationState* anim, unsigned long chunkMask) {
  if (!m || !roomFor(m)) return nullptr;
  Matrix44 view;
  matMul(&view, world, &worldCharViewMatrix);
  // Adding a multiple of w to z shifts the depth after the perspective divide by the same amount
  // at every distance, so the bias does not fade out for far vertices.
  for (auto& row : view.m) row[2] += row[3] * depthBias * 4398046511104.0f;  // 2^42
  Packet p{glistp, nullptr, nullptr};
  uint8_t* start = p.write;
  uint64_t* tag = packetTag(&p, dmaTag(DMA_TAG_CNT, 0), kVifFlush, vifDirect(6));
  packetQword(&p, gsGifTag(5, true, false, 0, GS_GIF_PACKED, 1), kGsGifRegsAD);
  packetQword(&p, 0, GS_TEXFLUSH);
  packetQword(&p, 0, GS_TEX0_1);
  packetQword(&p, m->alpha, GS_ALPHA_1);
  packetQword(&p, 0x51001, GS_TEST_1);
  // Dithering is off for this model alone; the closing writes turn it on again.
  packetQword(&p, 0, GS_DTHE);
  viewMatrixUnpack(&p, view);
  packetWord(&p, vifMscal(vu1::kEntryViewMatrix));
  lightSetupAmbientOnly(&p);
  packetCloseTag(&p, tag);
  // There is no record to follow here, so an animated model loads its bones in each call.
  if (anim) animLoadBoneMatricies(&p, anim);
  packetCall(&p, vifMscal(anim ? vu1::kEntrySkinned : vu1::kEntryRigid));
  modelDrawCharacter(&p, m, static_cast<long>(chunkMask), 0);
  AdWrites closing;
  closing.add(GS_DTHE, 1);
  closing.emit(&p, kVifNop);
  closeWithRet(&p);
  glistp = p.write;
  return drawAddToList(start, list, tex, nullptr, 0);
}

_drawRecord* modelDrawAttachment(_modelHeader* a, _texture* tex, int list, _modelHeader* parent, _drawRecord* after,
                                 unsigned long chunkMask, int point, int lod) {
  if (!a || !roomFor(a)) return nullptr;
  Packet p{glistp, nullptr, nullptr};
  uint8_t* start = p.write;
  modelSetupAttachment(&p, a, parent, point);
  if ((a->flags & kModelFlagHalo) && nmHalos >= 1) modelDrawHalo(&p, a, 1, halos, nmHalos);
  modelDrawCharacter(&p, a, static_cast<long>(chunkMask), lod);
  closeWithRet(&p);
  glistp = p.write;
  return drawAddToList(start, list, tex, after, 0);
}

// ---- queries --------------------------------------------------------------------------------

namespace {

// Entry g of the chunk-group table; false when the model has none there.
bool groupEntry(const _modelHeader* m, int g, uint64_t* show, uint64_t* hide) {
  // An entry is two 64-bit chunk masks, show then hide. Models without groups and entries past the
  // end of the resource are refused, leaving the outputs unset, so callers must test the result
  // first.
  if (!(m->flags & kModelFlagGroups) || g < 0) return false;
  uint64_t at = m->groupTable * 16u + 16u * static_cast<uint32_t>(g);
  if (at + 16 > m->resourceSize) return false;
  std::memcpy(show, bytes(m) + at, 8);
  std::memcpy(hide, bytes(m) + at + 8, 8);
  return true;
}

}  // namespace

// Starts from the chunks not hidden by default and applies the chosen groups in ascending order,
// so a later group wins, and hide beats show within one. With chunk 2 hidden and a group that
// shows 100 and hides 001, the lowest bits go 011, 111, 110. Bits above the chunk count stay set;
// the drawing code ignores them.
uint64_t modelGetActiveChunks(_modelHeader* m, int groups) {
  uint64_t active = ~m->hiddenMask;
  for (int g = 0; g < 32; ++g) {
    uint64_t show, hide;
    if ((static_cast<uint32_t>(groups) & (1u << g)) && groupEntry(m, g, &show, &hide)) active = (active | show) & ~hide;
  }
  return active;
}

bool modelGetChangePresence(_modelHeader* m, int group) {
  uint64_t show, hide;
  return groupEntry(m, group, &show, &hide) && (show | hide) != 0;
}

void modelGetBoundingBox(_modelHeader* m, long chunkMask, int* minX, int* minY, int* minZ, int* maxX, int* maxY,
                         int* maxZ) {
  // If the mask selects no chunk, the box comes back inverted, with minimum 100000 and maximum
  // -100000, which callers can test for.
  int lo[3] = {100000, 100000, 100000}, hi[3] = {-100000, -100000, -100000};
  for (int c = 0; c < chunkCountOf(m); ++c) {
    if (!(static_cast<uint64_t>(chunkMask) & (uint64_t{1} << c))) continue;
    const ModelChunkRecord* r = chunkRecord(m, c);
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], static_cast<int>(r->min[k]));
      hi[k] = std::max(hi[k], static_cast<int>(r->max[k]));
    }
  }
  *minX = lo[0];
  *minY = lo[1];
  *minZ = lo[2];
  *maxX = hi[0];
  *maxY = hi[1];
  *maxZ = hi[2];
}

int modelGetNmTri(_modelHeader* m, long chunkMask) {
  int total = 0;
  for (int c = 0; c < chunkCountOf(m); ++c)
    if (static_cast<uint64_t>(chunkMask) & (uint64_t{1} << c)) total += chunkRecord(m, c)->triangles;
  return total;
}

int modelGetPrimaryBone(_modelHeader* m, int chunk) {
  // An invalid chunk is answered with bone 0, the same as a genuine bone 0.
  if (chunk < 0 || chunk >= chunkCountOf(m)) return 0;
  return chunkRecord(m, chunk)->primaryBone;
}

void* modelGetCollision(_modelHeader* m, int index) {
  if (m->collisionTable == 0 || index < 0) return nullptr;
  uint64_t at = m->collisionTable * 16u + 24u * static_cast<uint32_t>(index);
  if (at + 24 > m->resourceSize) return nullptr;
  return reinterpret_cast<uint8_t*>(m) + at;
}

namespace {

Matrix34 entryMatrix(const ModelAttachmentEntry* e) {
  Matrix34 m;
  if (!e) {
    // Together with the fallback to bone 0 in the callers, a missing entry yields that bone's own
    // matrix.
    matIdent(&m);
    return m;
  }
  std::memcpy(m.m, e->m, sizeof m.m);
  return m;
}

// The attachment point's position and y axis in the model's space.
void localAttachment(_modelHeader* m, AnimationState* anim, int point, Point3* pos, Point3* dir) {
  const ModelAttachmentEntry* e = modelAttachmentEntry(m, point);
  Matrix34 bone = modelBoneMatrix(anim, e ? e->bone : 0);
  Matrix34 em = entryMatrix(e);
  Point3 p{em.m[3][0], em.m[3][1], em.m[3][2]};
  Point3 y{em.m[1][0], em.m[1][1], em.m[1][2]};
  // The point takes the bone's translation, while the axis is transformed as a direction.
  matTransform(pos, &bone, &p);
  matTransform34Vec(dir, &bone, &y);
}

}  // namespace

void modelGetAttachmentMatrix(_modelHeader* m, AnimationState* anim, int point, Matrix34* out, float scale) {
  const ModelAttachmentEntry* e = modelAttachmentEntry(m, point);
  Matrix34 bone = modelBoneMatrix(anim, e ? e->bone : 0);
  Matrix34 em = entryMatrix(e);
  // The entry's matrix applies first and the bone's second. The scale then multiplies every
  // element, so the axes and the offset grow together.
  matMul(out, &em, &bone);
  for (auto& r : out->m)
    for (float& v : r) v *= scale;
}

void modelGetAttachmentPos(_modelHeader* m, AnimationState* anim, int point, Point3* pos, Point3* dir) {
  localAttachment(m, anim, point, pos, dir);
}

void modelGetCharAttachmentMatrix(_modelHeader* m, Point3 position, short yaw, AnimationState* anim, int point,
                                  Matrix34* out, float scale) {
  const ModelAttachmentEntry* e = modelAttachmentEntry(m, point);
  Matrix34 bone = modelBoneMatrix(anim, e ? e->bone : 0);
  Matrix34 em = entryMatrix(e);
  // The axes are divided by the scale in advance because the placement below multiplies by it: at
  // scale 2 an axis goes from 1 to 0.5 and back to 1, while an offset of 3 becomes 6. The attached
  // object keeps its size but sits where the scaled character holds it. The scale must not be 0.
  for (int r = 0; r < 3; ++r)
    for (float& v : em.m[r]) v /= scale;
  Matrix34 local, place;
  matMul(&local, &em, &bone);
  // Models are turned a quarter circle against the yaw. The cast wraps the sum into a short: 30000
  // + 16384 becomes -19152, the same angle.
  matMakeTransYawScale(&place, position, static_cast<short>(yaw + 16384), scale);
  matMul(out, &local, &place);
}

void modelGetCharAttachmentPos(_modelHeader* m, Point3 position, short yaw, AnimationState* anim, int point,
                               Point3* pos, Point3* dir, float scale) {
  Point3 p, d;
  localAttachment(m, anim, point, &p, &d);
  // With the signs below this equals a rotation by yaw + 16384, as in
  // modelGetCharAttachmentMatrix. At yaw 0, c is 0 and s is -1, so the model's (1, 0) lands on (0,
  // 1) times the scale. The direction is rotated but neither scaled nor moved.
  float c = icos(yaw - 16384), s = isin(yaw - 16384), k = scale;
  *pos = Point3{-p.x * k * c + p.y * k * s + position.x, -p.x * k * s - p.y * k * c + position.y,
                p.z * k + position.z};
  *dir = Point3{-d.x * c + d.y * s, -d.x * s - d.y * c, d.z};
}

bool modelGetWeaponTrailPos(_modelHeader* m, Point3* hilt, Point3* tip) {
  // Without points of its own the model gets a default blade along z. The outputs are filled in
  // either case; the result tells whether they came from the model.
  if (m->trailPoints == 0) {
    *hilt = Point3{0.0f, 0.0f, 4.5f};
    *tip = Point3{0.0f, 0.0f, 38.0f};
    return false;
  }
  float v[6];
  std::memcpy(v, bytes(m) + m->trailPoints * 16u, sizeof v);
  *hilt = Point3{v[0], v[1], v[2]};
  *tip = Point3{v[3], v[4], v[5]};
  return true;
}

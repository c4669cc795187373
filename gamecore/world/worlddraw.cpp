// World drawing: once a frame the visibility tree is walked against the view
// frustum and each visible world object goes to the drawer of its kind:
// textured geometry for the world programs, water, placed models with their
// shared animation slots, particle emitters and dynamic lights. With drawing
// switched off the same walk only asks for the textures a view needs.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "gamecore/graphics/draw.h"
#include "gamecore/graphics/draw2d.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/model_internal.h"
#include "gamecore/graphics/texture_internal.h"
#include "gamecore/graphics/vu1.h"
#include "gamecore/graphics/vu1world.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/world/world_internal.h"
#include "gamecore/world/worlddraw_internal.h"
#include "platform/gsregs.h"
#include "platform/mainmem.h"

// Nonzero makes worldDrawWorld draw what it finds; zero makes the same walk only request texture
// data.
uint8_t worldDrawEnable = 1;
// Set to 1 when worldDrawWorld starts and cleared when a visible object's page is not resident or
// its texture data still has to be fetched.
uint8_t worldLastDrawSucceded = 0;
_texture* lightHaloTexture = nullptr;
ParticleDef droplet(70, 70, 150, 50, 60, 60, 170, 230, 10.68f, 8.55f, -60.03f, 3, 2, 0, nullptr);
ParticleDef rainSplashParticle(50, 50, 100, 100, 170, 200, 250, 0, 1.0f, 10.0f, 0.0f, 1, 1, 7, nullptr);
ParticleDef ParticleEmitterTestParticle(130, 130, 130, 0, 100, 100, 100, 205, 5.0f, 5.0f, 1.0f, 3, 1, 4, nullptr);
EmitterType ParticleEmitterArray[kEmitterTypes];
int nmEmitterTypes = 0;
// An object's runtime holds its slot number plus one in the low 31 bits, so 0 means no slot; the
// top bit is the pulse direction.
DynamicLightSlot DynamicLightArray[kDynamicLights];
// Filled from the front without gaps, so the first inactive slot ends every search and the advance
// loop.
WorldAnimationSlot worldAnimation[kWorldAnimations];

namespace {

constexpr int kMinimumListRoom = 3000;
constexpr int kPacketRoom = 4096;  // bytes a world object's packet may take beyond its chunks
// The clip result for a box that needs no further testing: everything below such a node is
// accepted untested.
constexpr int kAll = 0x803F;
constexpr uint64_t kTestOpaque = 0x587F4;
constexpr uint64_t kTestCutout = 0x582F5;
constexpr uint64_t kTestModel = 0x507F5;
constexpr uint64_t kWaterAlpha = 0x44;
constexpr int kLaterList = 4;
constexpr uint32_t kVifMscnt = 0x17000000;
// A row is 5 quadwords, 4 of heights and 1 of codes, so the transfer is 1 + 160 = 161 quadwords
// starting at row 0's codes; row 0's own heights are not sent.
constexpr int kWaterQwords = 1 + 32 * 5;  // row 0's codes, then rows 1-32 with theirs

// A node still to visit, the clip flags its box earned and the box itself as low/high pairs for x,
// y and z.
struct WalkEntry {
  const uint16_t* node;
  int flags;
  float box[6];
};

// Puts axis a's low bound at 2a and its high bound at 2a + 1, the order the tree walk and the clip
// tests use.
void boxOf(const PolysetHeader& o, float* out) {
  const float b[6] = {o.box.min.x, o.box.max.x, o.box.min.y, o.box.max.y, o.box.min.z, o.box.max.z};
  std::memcpy(out, b, sizeof b);
}

// The texture of a world object's page when the page is resident; null with
// resident false otherwise, null with resident true when the offset names no
// texture of the page.
_texture* pageTexture(const PolysetHeader& o, bool* resident) {
  *resident = false;
  // Every positive 16-bit page number has its entry in the page table.
  static_assert(sizeof texturePageTable > INT16_MAX);
  if (o.page <= 0) return nullptr;
  const int slot = texturePageTable[o.page];
  // Slot 255, a slot beyond the table and a slot with no loaded address all count as not resident,
  // and the caller may try again on a later frame.
  if (slot == 255 || slot >= kTexturePageSlots || !texturePageLoc[slot]) return nullptr;
  *resident = true;
  const uint32_t off = o.textureOffset;
  // Textures are named by 64-byte steps starting at byte 64: offset 192 is entry (192 - 64) / 64 =
  // 2, which must be below the page's texture count. Offsets between steps are refused.
  if (off < 64 || (off - 64) % 64 != 0 || static_cast<int>((off - 64) / 64) >= texturePageCount(slot)) return nullptr;
  return reinterpret_cast<_texture*>(texturePageLoc[slot] + off);
}

// A compressed texture cannot be drawn until it has an upload chain; one with neither flag is
// ready as soon as its page is.
bool missingData(const _texture* t) { return (t->flags & (TEX_FLAG_VQ | TEX_FLAG_HUFFMAN)) && !t->uploadChain; }

// The texture request of one visible object (drawing switched off, or a precache).
void requestTexture(const PolysetHeader& o, bool precache) {
  // Emitters and lights keep a timer in textureOffset, so it must not be read as a texture offset
  // for them.
  if (o.flags & (kPolysetWater | kPolysetPlacedModel | kPolysetEmitter | kPolysetLight) || o.page == 0) return;
  bool resident;
  _texture* t = pageTexture(o, &resident);
  if (!resident) {
    worldLastDrawSucceded = 0;
    return;
  }
  if (t && (t->flags & TEX_FLAG_HUFFMAN) && missingData(t)) {
    texCacheData(t, o.page);
    // A precache looks through another camera, so data it has to fetch does not count against the
    // last drawn view.
    if (!precache) worldLastDrawSucceded = 0;
  }
}

enum class Walk { Draw, Request, Precache };

// Walks depth first with its own stack instead of recursion. Each inner node removes one entry and
// adds at most two, so the 16 entries serve a tree with at most 15 inner nodes on a path. A world
// without a tree draws nothing.
void walkTree(_worldHeader* w, WorldView& v, float extent, Walk mode) {
  if (!v.tree) return;
  WalkEntry stack[kTreeStackEntries];
  int pending = 0;
  // The root is not tested itself; its flags differ from kAll, so its children are tested.
  stack[pending++] = WalkEntry{v.tree, 0x8000, {-extent, extent, -extent, extent, -60.0f, 780.0f}};
  while (pending > 0) {
    const WalkEntry e = stack[--pending];
    const uint16_t* node = e.node;
    if (node[0] & 0x8000) {
      // The mask drops the inner-node and water marks and leaves the split axis, which indexes the
      // box pairs.
      const int axis = node[0] & 0xFFF;
      WalkEntry first{node + kTreeInnerValues, kAll, {}}, second{treeSecondChild(node), kAll, {}};
      std::memcpy(first.box, e.box, sizeof e.box);
      std::memcpy(second.box, e.box, sizeof e.box);
      // Bound 0 is the first child's upper limit on the axis and bound 1 the second child's lower
      // limit, so the two may overlap. Bounds are stored in units of 4: 30 means 120. Bounds 2 and
      // 3 replace the height range of both children.
      first.box[2 * axis + 1] = treeBound(node, 0) * 4.0f;
      second.box[2 * axis] = treeBound(node, 1) * 4.0f;
      first.box[4] = second.box[4] = treeBound(node, 2) * 4.0f;
      first.box[5] = second.box[5] = treeBound(node, 3) * 4.0f;
      // Below a node already accepted whole, the children keep kAll and cost no clip test.
      if (e.flags != kAll) {
        first.flags = worldClipCubeToFrustum(first.box, e.flags);
        second.flags = worldClipCubeToFrustum(second.box, e.flags);
      }
      // Zero flags drop the whole subtree. The second child is pushed last and so is visited
      // first.
      if (first.flags) stack[pending++] = first;
      if (second.flags) stack[pending++] = second;
      continue;
    }
    for (int i = 1; i <= node[0]; ++i) {
      PolysetHeader& o = v.objects[node[i]];
      int needsClipping = 0;
      // In a node that is only partly in view each object is tested on its own: first against the
      // view, then against the clip frustum, which decides whether the clipping program path is
      // needed. Below a kAll node both tests are skipped and clipping stays off.
      if (e.flags != kAll) {
        float box[6];
        boxOf(o, box);
        if (!worldClipCubeToFrustum(box, e.flags)) continue;
        needsClipping = worldClipCubeToClipFrustum(box, 0x8000) != kAll ? 1 : 0;
      }
      if (mode != Walk::Draw) {
        requestTexture(o, mode == Walk::Precache);
        continue;
      }
      // Ends the whole walk, not just this leaf, so the objects left over are not drawn in this
      // pass.
      if (glistRoom() < kMinimumListRoom) return;
      drawWorldPolyset(w, &o, needsClipping);
    }
  }
}

// Packets are written directly at glistp, so this must be asked before the first word is written.
bool roomForPacket(int bytes) { return glistp + bytes <= gstart + kPacketBufferBytes; }

// A RET tag also sends the data behind it before returning, so an open CNT tag can simply be
// turned into one. Only when the last tag is of another kind is an empty RET added.
void closeWithRet(Packet* p) {
  if (p->lastTag && dmaTagId(*p->lastTag) == DMA_TAG_CNT)
    *p->lastTag = dmaSetId(*p->lastTag, DMA_TAG_RET);
  else
    packetTag(p, dmaTag(DMA_TAG_RET, 0));
}

void matrixRows(Packet* p, const Matrix44& m) {
  for (const auto& r : m.m)
    for (float x : r) packetFloat(p, x);
}

// The GS settings every world packet starts with; TEX0 at byte 48 is the
// draw engine's to fill.
uint64_t* settings(Packet* p, uint64_t alpha1, bool alpha2, uint64_t test) {
  // Must match the register writes below: four, or five with ALPHA_2. The direct transfer is one
  // quadword longer for the GIF tag. DMA tag, GIF tag and TEXFLUSH take 16 bytes each, which is
  // what puts TEX0 at byte 48; keep that order.
  const uint32_t writes = alpha2 ? 5 : 4;
  uint64_t* tag = packetTag(p, dmaTag(DMA_TAG_CNT, 0), kVifFlush, vifDirect(writes + 1));
  packetQword(p, gsGifTag(writes, true, false, 0, GS_GIF_PACKED, 1), kGsGifRegsAD);
  packetQword(p, 0, GS_TEXFLUSH);
  packetQword(p, 0, GS_TEX0_1);
  packetQword(p, alpha1, GS_ALPHA_1);
  if (alpha2) packetQword(p, 0x2A, GS_ALPHA_2);
  packetQword(p, test, GS_TEST_1);
  return tag;
}

// The object's place: world = turn x (local + translation / 4), the turn
// being its yaw (reflected in y for mirrored objects) or, for objects with
// their own transform, the orientation bits.
Matrix34 objectToWorld(const PolysetHeader& o) {
  float r[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};  // r[row of local axis][world component]
  if (o.flags & kPolysetOwnTransform) {
    const uint32_t bits = o.orientation;
    // Bit 16 negates the first axis, bit 17 the second, and bit 18 then swaps their x and y
    // components. With bits 16 and 18 set, x becomes (0, -1, 0) and y becomes (1, 0, 0), a quarter
    // turn.
    float x[3] = {bits & (1u << 16) ? -1.0f : 1.0f, 0, 0}, y[3] = {0, bits & (1u << 17) ? -1.0f : 1.0f, 0};
    if (bits & (1u << 18)) {
      std::swap(x[0], x[1]);
      std::swap(y[0], y[1]);
    }
    std::memcpy(r[0], x, sizeof x);
    std::memcpy(r[1], y, sizeof y);
  } else {
    // Sine and cosine are fixed point with 32767 as 1.0; mirroring negates the row of the local y
    // axis.
    const float c = o.yawCos / 32767.0f, s = o.yawSin / 32767.0f;
    const float m = (o.flags & kPolysetMirrored) ? -1.0f : 1.0f;
    const float rows[2][3] = {{c, s, 0}, {-s * m, c * m, 0}};
    std::memcpy(r[0], rows[0], sizeof rows[0]);
    std::memcpy(r[1], rows[1], sizeof rows[1]);
  }
  const float t[3] = {o.translation[0] / 4.0f, o.translation[1] / 4.0f, o.translation[2] / 4.0f};
  Matrix34 m;
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) m.m[i][k] = r[i][k];
  // The translation is stored in the object's own frame, so it is turned by the same rows as the
  // geometry.
  for (int k = 0; k < 3; ++k) m.m[3][k] = t[0] * r[0][k] + t[1] * r[1][k] + t[2] * r[2][k];
  return m;
}

// Every reason not to draw is settled before the packet is begun. An absent page or missing
// texture data also marks the frame as incomplete, while an object that names no texture is passed
// over quietly.
void drawGeometry(_worldHeader* w, WorldView& v, PolysetHeader& o, int needsClipping) {
  if (textureUncompBufferLocked || o.page == 0) return;
  bool resident;
  _texture* tex = pageTexture(o, &resident);
  if (!resident) {
    worldLastDrawSucceded = 0;
    return;
  }
  if (!tex) return;
  if (missingData(tex)) {
    texCacheData(tex, o.page);
    worldLastDrawSucceded = 0;
    return;
  }
  const WorldGeometryHead* head = objectDataOf<WorldGeometryHead>(v, &o);
  if (head->qwords == 0 || !roomForPacket(kPacketRoom)) return;
  const uint32_t f = o.flags;
  // When several blend flags are set, transparent wins over additive, and additive over the other
  // two.
  uint64_t alpha = 2;
  if (f & kPolysetTransparent)
    alpha = 9;
  else if (f & kPolysetAdditive)
    alpha = 0x48;
  else if (f & (kPolysetAmbient0 | kPolysetAlphaTest))
    alpha = 1;
  Packet p{glistp, nullptr, nullptr};
  // The packet's start goes to the draw list, and glistp moves past it only once the packet is
  // complete.
  uint8_t* start = p.write;
  uint64_t* tag = settings(&p, alpha, (f & kPolysetTransparent) != 0, (f & kPolysetAlphaTest) ? kTestCutout : kTestOpaque);
  packetWord(&p, vifStcycl(1, 1));
  // The fixed ambient cases keep this at 1; only lightSetupForWorld can report otherwise.
  int lit = 1;
  if (f & kPolysetFlash) {
    // A flash is used up by the draw that shows it, so it must be set again for another one.
    o.flags &= ~kPolysetFlash;
    lightSetupAmbientWorld(&p, -230);
  } else if (f & kPolysetAmbient230) {
    lightSetupAmbientWorld(&p, 230);
  } else if (f & kPolysetAmbient0) {
    lightSetupAmbientWorld(&p, 0);
  } else {
    lit = lightSetupForWorld(&p, &o);
  }
  // Local to screen: the object's place in quarter units, then the world view.
  Matrix34 place = objectToWorld(o);
  // Scales the translation row as well as the axes, so the whole placement is in quarter units.
  for (auto& row : place.m)
    for (float& x : row) x *= 0.25f;
  Matrix44 screen;
  matMul(&screen, &place, &worldWorldViewMatrix);
  // Seven quadwords: four rows of the screen matrix and the three lighting rows written below, 28
  // floats in all.
  packetWord(&p, vifUnpack(0x6C, 7, 0, true, true));
  matrixRows(&p, screen);
  // Local to the lighting frame (the world light block's, x 0.25).
  const float my = (f & (kPolysetMirrored | kPolysetOwnTransform)) == kPolysetMirrored ? -1.0f : 1.0f;
  // A sixteenth is the quarter of the stored units times the 0.25 scale: 160 becomes 10. The yaw
  // is left out, only the mirroring is kept.
  const float t[3] = {o.translation[0] / 16.0f, o.translation[1] / 16.0f * my, o.translation[2] / 16.0f};
  const float lighting[3][4] = {{0.25f, 0, 0, t[0]}, {0, 0.25f * my, 0, t[1]}, {0, 0, 0.25f, t[2]}};
  for (const auto& row : lighting)
    for (float x : row) packetFloat(&p, x);
  // The value takes effect when the next program starts, so it must come before the MSCAL.
  packetWord(&p, vifItop((needsClipping ? uint32_t{vu1::kWorldClip} : 0u) | (lit ? uint32_t{vu1::kWorldLit} : 0u)));
  packetWord(&p, vifMscal((f & kPolysetTransparent) ? vu1::kEntryRefWorld : vu1::kEntryWorld));
  packetCloseTag(&p, tag);
  const uint8_t* code = reinterpret_cast<const uint8_t*>(head + 1);
  // The geometry is sent from where it lies in the world resource, which must therefore stay in
  // place until the list has been sent.
  packetTag(&p, dmaTag(DMA_TAG_REF, head->qwords, packetAddress(code)));
  packetTag(&p, dmaTag(DMA_TAG_RET, 0));
  glistp = p.write;
  drawAddToList(start, (f & kPolysetAmbient0) ? kLaterList : 0, tex, nullptr, 0);
  (void)w;
}

// Resolves a placed model's lump resources once.
void resolvePlaced(PlacedModelData* d) {
  // Set before the search, so a lump or file that is not found is not looked up again on each
  // draw; its address stays 0.
  d->flags |= kPlacedResolved;
  char lump[96], model[96], name[112];
  std::snprintf(lump, sizeof lump, "%s.lmp", d->lump);
  std::snprintf(model, sizeof model, "%s", d->model);
  // Everything from the first underscore on is dropped: crate_2 looks for crate.vif, crate.tex and
  // crate.anm.
  if (char* cut = std::strchr(model, '_')) {
    *cut = 0;
    d->flags |= kPlacedNameCut;
  }
  auto find = [&](const char* extension) -> uint32_t {
    std::snprintf(name, sizeof name, "%s.%s", model, extension);
    void* r = lumpQuery(lump) ? lumpFindResource(lump, name) : nullptr;
    // Addresses are kept as 32-bit main memory addresses with 0 for none, so a resource outside
    // main memory counts as not found.
    return r && hostInMainMemory(r) ? hostMainMemAddress(r) : 0;
  };
  d->model3d = find("vif");
  d->texture = find("tex");
  d->animation = find("anm");
}

// The animation slot of a placed model: shared with the models playing the
// same animation, taken in order; -1 when every slot plays another.
int animationSlotFor(AnimationHeader* anim) {
  for (int i = 0; i < kWorldAnimations; ++i) {
    WorldAnimationSlot& s = worldAnimation[i];
    // No later slot can hold the animation once an inactive one is met, so this slot is started
    // for it, at a random time.
    if (!s.active) {
      animInitState(&s.state);
      animAdd(&s.state, anim, 0);
      animRandomizeTime(&s.state);
      s.active = 1;
      s.anim = anim;
      return i;
    }
    if (s.anim == anim) return i;
  }
  return -1;
}

void releaseSlot(DynamicLightSlot& s) {
  // Takes the slot number from the former owner but leaves its pulse direction, so it claims a
  // slot afresh when next drawn.
  if (s.owner) s.owner->runtime &= 0x80000000u;
  s.owner = nullptr;
}

}  // namespace

// ---- the walk -------------------------------------------------------------------------

void worldDrawWorld(_worldHeader* w) {
  WorldView* v = worldViewOf(w);
  if (!v) return;
  worldLastDrawSucceded = 1;
  // Shared animations move once per frame, before the walk, so every model on a slot shows the
  // same pose; a pause holds them.
  if (!gameIsPaused()) {
    for (WorldAnimationSlot& s : worldAnimation) {
      if (!s.active) break;
      animAdvanceAnimationTime(&s.state, 1.0f, nullptr, nullptr, nullptr);
    }
  }
  walkTree(w, *v, 1000000.0f, worldDrawEnable ? Walk::Draw : Walk::Request);
  modelClippingOn = 0;
}

void worldPrecacheWorld(_worldHeader* w, Matrix34* camera) {
  WorldView* v = worldViewOf(w);
  if (!v) return;
  worldTransformFrustum(camera);
  walkTree(w, *v, 100000.0f, Walk::Precache);
  // The frustum is shared state; without this, later tests would cull against the precache camera.
  worldTransformFrustum(&worldCameraMatrix);
}

// The first matching flag decides the kind, in this order, and anything without one is textured
// geometry. A pause skips emitters and lights, so their timers and states are not touched.
void drawWorldPolyset(_worldHeader* w, PolysetHeader* o, int needsClipping) {
  WorldView* v = worldViewOf(w);
  if (!v) return;
  const uint32_t f = o->flags;
  if (f & kPolysetWater) {
    drawWaterPatch(w, o, needsClipping);
  } else if (f & kPolysetPlacedModel) {
    drawWorldObject(w, o);
  } else if (f & kPolysetEmitter) {
    if (!gameIsPaused()) drawWorldParticleEmitter(o);
  } else if (f & kPolysetLight) {
    if (!gameIsPaused()) drawWorldDynamicLight(o);
  } else {
    drawGeometry(w, *v, *o, needsClipping);
  }
}

// ---- placed models ----------------------------------------------------------------------

void drawWorldObject(_worldHeader* w, PolysetHeader* o) {
  WorldView* v = worldViewOf(w);
  if (!v) return;
  PlacedModelData* d = objectDataOf<PlacedModelData>(*v, o);
  if (!(d->flags & kPlacedResolved)) resolvePlaced(d);
  if (!d->model3d) return;
  auto* m = static_cast<_modelHeader*>(hostMainMemPointer(d->model3d));
  auto* tex = d->texture ? static_cast<_texture*>(hostMainMemPointer(d->texture)) : nullptr;
  auto* anim = d->animation ? static_cast<AnimationHeader*>(hostMainMemPointer(d->animation)) : nullptr;
  // Runtime holds the slot number plus one. While it is 0 a slot is sought on each draw, so a
  // model that found all slots taken gets one later if possible.
  if (anim && o->runtime == 0) {
    const int slot = animationSlotFor(anim);
    if (slot >= 0) o->runtime = static_cast<uint32_t>(slot + 1);
  }
  AnimationState* state = nullptr;
  // The active test ignores a number whose slot has been freed since.
  if (anim && o->runtime >= 1 && o->runtime <= kWorldAnimations && worldAnimation[o->runtime - 1].active)
    state = &worldAnimation[o->runtime - 1].state;
  // Adds 16 bytes per chunk and two more tags: 10 chunks need 4096 + 192 = 4288 bytes.
  if (!roomForPacket(kPacketRoom + 16 * (m->chunkCount > 0 ? m->chunkCount + 2 : 2))) return;

  const Point3 position = {o->translation[0] / 4.0f, o->translation[1] / 4.0f, o->translation[2] / 4.0f};
  const float c = o->yawCos / 32767.0f, s = o->yawSin / 32767.0f;
  // Unlike world geometry, the position here is already in world axes and is not turned by the
  // yaw.
  Matrix34 place = {{{c, s, 0}, {-s, c, 0}, {0, 0, 1}, {position.x, position.y, position.z}}};
  Matrix44 view;
  matMul(&view, &place, &worldCharViewMatrix);
  Packet p{glistp, nullptr, nullptr};
  uint8_t* start = p.write;
  uint64_t* tag = packetTag(&p, dmaTag(DMA_TAG_CNT, 0), kVifFlush, vifDirect(5));
  packetQword(&p, gsGifTag(4, true, false, 0, GS_GIF_PACKED, 1), kGsGifRegsAD);
  packetQword(&p, 0, GS_TEXFLUSH);
  packetQword(&p, 0, GS_TEX0_1);
  packetQword(&p, m->alpha, GS_ALPHA_1);
  packetQword(&p, kTestModel, GS_TEST_1);
  packetWord(&p, vifUnpack(0x6C, 4, 0, true, true));
  matrixRows(&p, view);
  packetWord(&p, vifItop(static_cast<uint32_t>(modelClippingOn)));
  packetWord(&p, vifMscal(vu1::kEntryViewMatrix));
  const uint32_t lf = d->flags;
  if (lf & kPlacedNoVolumetric) lightDisableVolumetricLighting();
  // Only one lighting setup is used; if several flags are set, the earlier test wins.
  if (lf & kPlacedCharacterLight) {
    lightSetupForCharacter(&p, position);
  } else if (lf & kPlacedNonDirectional) {
    lightSetupNonDirectionalDirectional(&p);
  } else if (lf & kPlacedFixedAmbient) {
    short ambient[4] = {128, 128, 128, 0};
    lightSetAmbientColor(ambient);
    lightSetupAmbientOnly(&p);
  } else {
    lightSetupAmbientAndDirOnly(&p, position, worldTileEntityLightScale);
  }
  if (lf & (kPlacedCharacterLight | kPlacedFixedAmbient)) lightResetOptionalParams();
  packetCloseTag(&p, tag);
  if (state) animLoadBoneMatricies(&p, state);
  // A model with no animation, or with no slot for it, is drawn rigid.
  packetCall(&p, vifMscal(state ? vu1::kEntrySkinned : vu1::kEntryRigid));
  modelDrawCharacter(&p, m, -1, 0);
  closeWithRet(&p);
  glistp = p.write;
  drawAddToList(start, 0, tex, nullptr, 0);
}

void worldFreeAnimations() {
  for (WorldAnimationSlot& s : worldAnimation) {
    // The count is checked too, so a slot that is inactive but still holds animations is emptied
    // as well.
    if (s.active || s.state.count) {
      animResetFramestates(&s.state);
      animInitState(&s.state);
    }
    s.active = 0;
    s.anim = nullptr;
  }
}

// ---- emitters and lights ------------------------------------------------------------------

void drawWorldParticleEmitter(PolysetHeader* o) {
  WorldView* v = worldViewOf(world);
  if (!v || nmEmitterTypes == 0) return;
  const uint32_t type = o->runtime & 0x7FFFFFFFu;
  if (type >= static_cast<uint32_t>(nmEmitterTypes)) return;
  ParticleEmitterData* d = objectDataOf<ParticleEmitterData>(*v, o);
  // The object carries the emitter's state between frames: the next switch time in textureOffset
  // and on or off in runtime's top bit. Both are copied into the record for the call and back
  // afterwards, leaving the type in the low 31 bits unchanged.
  d->nextSwitch = static_cast<int32_t>(o->textureOffset);
  d->on = static_cast<int8_t>(o->runtime >> 31);
  // For an emitter yawCos is not an angle: its lowest three bits are separate switches.
  const uint16_t switches = static_cast<uint16_t>(o->yawCos);
  drawParticleEmitter(Point3{o->translation[0] / 4.0f, o->translation[1] / 4.0f, o->translation[2] / 4.0f},
                      &ParticleEmitterArray[type].def, d, frameNm, 0, switches & 1, (switches >> 1) & 1,
                      (switches >> 2) & 1);
  o->textureOffset = static_cast<uint32_t>(d->nextSwitch);
  o->runtime = (o->runtime & 0x7FFFFFFFu) | (d->on ? 0x80000000u : 0u);
}

int getDynamicLightNumber(PolysetHeader* o) {
  const uint32_t held = o->runtime & 0x7FFFFFFFu;
  // The number alone is not proof, since the slot may have passed to another object; the owner
  // must match too.
  if (held >= 1 && held <= kDynamicLights && DynamicLightArray[held - 1].owner == o) {
    DynamicLightArray[held - 1].lastFrame = drawFrameNm;
    return static_cast<int>(held - 1);
  }
  int slot = 0;
  for (int i = 0; i < kDynamicLights; ++i) {
    const int32_t stamp = DynamicLightArray[i].lastFrame;
    // Picks the slot longest undrawn, leaving out those already used this frame. At frame 100 with
    // stamps 100, 97 and 98, slot 1 is taken. If every slot was used this frame, slot 0 changes
    // hands.
    if (stamp < drawFrameNm && (DynamicLightArray[slot].lastFrame >= drawFrameNm || stamp < DynamicLightArray[slot].lastFrame))
      slot = i;
  }
  DynamicLightSlot& s = DynamicLightArray[slot];
  releaseSlot(s);
  s.owner = o;
  s.lastFrame = drawFrameNm;
  o->runtime = (o->runtime & 0x80000000u) | static_cast<uint32_t>(slot + 1);
  return slot;
}

void drawWorldDynamicLight(PolysetHeader* o) {
  WorldView* v = worldViewOf(world);
  if (!v) return;
  const DynamicLightData* d = objectDataOf<DynamicLightData>(*v, o);
  const Point3 position = {o->translation[0] / 4.0f, o->translation[1] / 4.0f, o->translation[2] / 4.0f};
  const int slot = getDynamicLightNumber(o);
  Light& light = DynamicLightArray[slot].light;
  // Pulse and blink continue from the radius left in the slot last time, so this is state and not
  // just a default.
  float r = light.radius;
  const float lo = d->minRadius, hi = d->maxRadius;
  const int period = d->period;
  int32_t timer = static_cast<int32_t>(o->textureOffset);
  const bool passed = timer < frameNm;
  switch (d->mode) {
    case kLightSteady: r = lo; break;
    case kLightFlicker:
      if (passed) {
        timer = frameNm + period;
        // The random step is cut to a whole number: between 10 and 20, a draw of 32768 gives 10 +
        // 5 = 15.
        r = lo + std::trunc((hi - lo) * static_cast<float>(randNext(&eRandState)) / 65536.0f);
      }
      break;
    case kLightPulse: {
      if (passed) {
        timer = frameNm + period;
        const bool down = (o->runtime & 0x80000000u) != 0;
        // Jumps to the end the next ramp starts from, then flips the direction. With limits 10 and
        // 20, a period of 10 and the bit clear, the radius becomes 20, the bit is set, and the
        // step below makes it 19.
        r = down ? lo : hi;
        o->runtime ^= 0x80000000u;
      }
      // A period of 0 has no step; the test avoids dividing by it.
      if (period != 0) r += ((o->runtime & 0x80000000u) ? -1.0f : 1.0f) * (hi - lo) / period;
      break;
    }
    case kLightBlink:
      if (passed) {
        timer = frameNm + period;
        // Any radius other than the low one turns into the low one, so a fresh slot settles into
        // the two values.
        r = r == lo ? hi : lo;
      }
      break;
    default: break;
  }
  o->textureOffset = static_cast<uint32_t>(timer);
  // A halo-only light adds no light to the scene, but still holds a slot, whose number feeds the
  // halo noise.
  if (d->mode != kLightHaloOnly) {
    r = std::clamp(r, 0.0f, 299.0f);
    light.position = position;
    for (int k = 0; k < 4; ++k) {
      light.colour[k] = d->colour[k];
      light.worldColour[k] = static_cast<uint16_t>(d->colour[k]);
    }
    light.radius = light.worldRadius = r;
    // A light of no reach has no falloff to divide by: it is off this frame.
    if (r > 0.0f) {
      light.falloff = light.worldFalloff = 1.0f / (r * r);
      lightAdd(&light);
    } else {
      lightDeactivate(&light);
    }
  }
  if (d->halo && lightHaloTexture) {
    // The slot number sets halos apart from one another and the frame number makes them flicker.
    const uint32_t x = static_cast<uint32_t>(slot + 1) * 1664525u + static_cast<uint32_t>(frameNm) * 16u + 8322625u;
    const float n = ef1Noise(static_cast<int>(x));
    // With noise 0.5 and a shift of 1, 11 is doubled and 22 is added to the size. The mask keeps
    // the shift within 0 to 15.
    const float size = d->haloSize + static_cast<float>(static_cast<int>(std::trunc(n * 22.0f)) << (d->noiseShift & 15));
    P_FaceSprite(position, d->haloPull, size, d->haloColour[0], d->haloColour[1], d->haloColour[2], d->haloAlpha,
                 lightHaloTexture, 0, 2);
  }
}

void worldLightsOff() {
  for (DynamicLightSlot& s : DynamicLightArray) {
    lightDeactivate(&s.light);
    // Objects keep their old slot numbers, but with no owner recorded the next draw claims a slot
    // anew.
    s.owner = nullptr;
    s.lastFrame = 0;
  }
}

// ---- water packets ----------------------------------------------------------------------

void waterWriteRowCodes(WaterPatch* patch) {
  for (int r = 0; r < 33; ++r) {
    uint32_t* codes = patch->heights[r].codes;
    codes[0] = codes[1] = codes[2] = kVifNop;
    // The code fills the last word, right before the next row's heights. Row 0's code therefore
    // unpacks row 1, and row 31's unpacks row 32, eight vectors each; row 32 has nothing after it
    // and continues the program instead.
    codes[3] = r < 32 ? vifUnpack(0x6D, 8, vu1::kWaterHeights + 8 * static_cast<uint32_t>(r), false, false) : kVifMscnt;
  }
}

// Sends the patch's heights from where they lie, so the row codes must be written and the patch
// kept until the list has been sent.
void worldQueueWater(PolysetHeader* o, WaterPatch* patch, int clip) {
  if (!waterTexture || !roomForPacket(kPacketRoom)) return;
  const bool second = (o->flags & kPolysetWater2) != 0;
  const float wavy = second ? worldWaterWavyness2 : worldWaterWavyness;
  const int alpha = second ? worldWaterAlpha2 : worldWaterAlpha;
  const uint32_t colour = second ? worldWaterColor2 : worldWaterColor;
  const float size = o->box.max.x - o->box.min.x;
  // Rounds the width to the nearest multiple of 12: 50 becomes 48, with cells of 1.5. A width
  // below 6 becomes 0 and draws nothing; the negated test below also turns away a NaN.
  const float s = 12.0f * std::trunc(size / 12.0f + 0.5f);
  if (!(s > 0.0f)) return;
  const float cell = s / 32.0f;
  const float cx = o->translation[0] / 4.0f, cy = o->translation[1] / 4.0f;
  // {row, column, height} to world units, then to quarter units and the screen.
  Matrix34 grid = {{{cell, 0, 0}, {0, cell, 0}, {0, 0, wavy}, {cx - 16.0f * cell, cy - 16.0f * cell, o->box.min.z}}};
  for (auto& row : grid.m)
    for (float& x : row) x *= 0.25f;
  Matrix44 screen;
  matMul(&screen, &grid, &worldWorldViewMatrix);
  Packet p{glistp, nullptr, nullptr};
  uint8_t* start = p.write;
  uint64_t* tag = settings(&p, kWaterAlpha, false, kTestOpaque);
  packetWord(&p, vifStcycl(1, 1));
  // Five quadwords: the four matrix rows, then colour and alpha.
  packetWord(&p, vifUnpack(0x6C, 5, 0, true, true));
  matrixRows(&p, screen);
  // The lowest byte comes first: 0x402010 gives 16, 32, 64.
  for (int k = 0; k < 3; ++k) packetFloat(&p, static_cast<float>((colour >> (8 * k)) & 0xFF));
  packetFloat(&p, static_cast<float>(alpha));
  packetWord(&p, vifItop(clip ? 1 : 0));
  packetWord(&p, vifMscal(vu1::kEntryWater));
  packetCloseTag(&p, tag);
  packetTag(&p, dmaTag(DMA_TAG_REF, kWaterQwords, packetAddress(patch->heights[0].codes)));
  packetTag(&p, dmaTag(DMA_TAG_RET, 0));
  glistp = p.write;
  drawAddToList(start, kLaterList, waterTexture, nullptr, 0);
}

// ---- small services ---------------------------------------------------------------------------

float worldQueryLightMap(_worldHeader*, Point3) { return 1.0f; }
void worldSetLightHaloTexture(_texture* texture) { lightHaloTexture = texture; }
int ReportParticleEmitterTweekValues() { return 1; }
int CopyParticleEmitterValues() { return 1; }
int DynamicLightReportTweekValues() { return 1; }
int CopyDynamicLightValues() { return 1; }

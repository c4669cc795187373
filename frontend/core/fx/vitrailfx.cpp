/*
 * Draws fading ribbons from a fixed pool whose members move between three lists. Begin takes a
 * ribbon from the free list and makes it active, its owner then adds segments, and End moves it to
 * the inactive list, where it gets no special treatment until it has faded. The module's render
 * call ages and draws both lists and is also what returns empty inactive ribbons to the free list.
 * Init must run before Begin, since it fills that list and makes the shared material.
 */
#include "frontend/core/fx/vitrailfx.h"

#include <new>

#include "frontend/core/scene/vicamera.h"
#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/fx/vifx.h"
#include "frontend/core/render/viraster.h"

namespace {

int sMaterialHandle = -1;
// The ribbons live in static storage and are never destroyed: the front end
// runs no static destructors, and their segments belong to whichever heap
// served them.
alignas(VITrailFx) unsigned char sTrailFxPool[sizeof(VITrailFx) * kVITrailFxCount];
// The ribbons are constructed in the raw storage on the first call, and later calls return the
// same array.
VITrailFx *pool() {
  static VITrailFx *ribbons = [] {
    auto *r = reinterpret_cast<VITrailFx *>(sTrailFxPool);
    for (int i = 0; i < kVITrailFxCount; ++i) new (&r[i]) VITrailFx();
    return r;
  }();
  return ribbons;
}
VILList sFreeTrailFx;
VILList sActiveTrailFx;
VILList sInactiveTrailFx;

// Forgets every list, whatever the ribbons were linked into.
void forgetLists() {
  sFreeTrailFx.Init();
  sActiveTrailFx.Init();
  sInactiveTrailFx.Init();
  // The list heads were reset without unlinking their members, so the ribbons' own links are
  // cleared too and none points into a list it has left.
  for (int i = 0; i < kVITrailFxCount; ++i) pool()[i].succ = pool()[i].pred = nullptr;
}

// 1 - age / fade held to 0 to 1; a fade time of 0 shows faded segments.
float alphaOf(float age, float fade) {
  // With age 0.25 and fade 0.5 this gives 0.5. The negated test below also catches the NaN of 0 /
  // 0, when both age and fade are 0.
  float a = 1.0f - age / fade;
  if (!(a > 0.0f)) return 0.0f;
  return a > 1.0f ? 1.0f : a;
}

}  // namespace

// ---- one ribbon ---------------------------------------------------------------------

int VITrailFx::Clear() {
  // The lists are emptied first because their nodes lie in the array freed next.
  segments.Init();
  freeSegments.Init();
  VIFxFreeRecords(array, arraySize);
  array = nullptr;
  arraySize = 0;
  return 0;
}

int VITrailFx::Init(long t, int count, float fade) {
  Clear();
  time = t;
  fadeTime = fade;
  if (count <= 0) return 0;
  array = VIFxAllocRecords<SEGMENT>(count, freeSegments);
  if (array == nullptr) return -1;
  arraySize = count;
  return 0;
}

int VITrailFx::AddSegment(const VIVect3 &a, const VIVect3 &b, const VIColor32F &colorA, const VIColor32F &colorB) {
  if (freeSegments.IsEmpty()) {
    // A ribbon started with no segments has nothing to recycle.
    VILNode *oldest = segments.RemTail();
    if (oldest == nullptr) return -1;
    freeSegments.AddTail(oldest);
  }
  // New segments enter at the head, which keeps the list in order of age and makes the tail the
  // one to recycle.
  auto *s = static_cast<SEGMENT *>(freeSegments.RemHead());
  s->a = a;
  s->b = b;
  s->colorA = colorA;
  s->colorB = colorB;
  s->age = 0.0f;
  segments.AddHead(s);
  return 0;
}

int VITrailFx::Update(long now) {
  // The difference is taken as signed 32-bit milliseconds and turned into seconds: 16 gives 0.016.
  float step = static_cast<float>(static_cast<int32_t>(now - time)) * 0.001f;
  time = now;
  const SEGMENT *newer = nullptr;
  for (VILNode *n = segments.First(); n != nullptr;) {
    auto *s = static_cast<SEGMENT *>(n);
    VILNode *next = n->Next();
    s->age += step;
    // One faded segment stays behind the last live one to close the strip.
    if (s->age >= fadeTime && (newer == nullptr || newer->age >= fadeTime)) {
      for (VILNode *m = n; m != nullptr;) {
        // Read before the node is relinked, as joining the free list changes its links.
        VILNode *after = m->Next();
        m->Remove();
        freeSegments.AddTail(m);
        m = after;
      }
      break;
    }
    newer = s;
    n = next;
  }
  return segments.IsEmpty() ? 0 : 1;
}

void VITrailFx::emitPair(VIRaster &raster, const SEGMENT &s, bool reversed) {
  if (reversed) {
    raster.Color(s.colorB);
    raster.Vertex(s.b);
    raster.Color(s.colorA);
    raster.Vertex(s.a);
  } else {
    raster.Color(s.colorA);
    raster.Vertex(s.a);
    raster.Color(s.colorB);
    raster.Vertex(s.b);
  }
}

void VITrailFx::emitPass(VIRaster &raster, bool reversed) {
  raster.BeginTriStrip();
  int vertices = 0;
  for (VILNode *n = segments.First(); n != nullptr; n = n->Next()) {
    auto *s = static_cast<SEGMENT *>(n);
    float alpha = alphaOf(s->age, fadeTime);
    // The fade replaces whatever alpha the caller gave; the closing segment that has already faded
    // gets 0.
    s->colorA.a = s->colorB.a = alpha;
    emitPair(raster, *s, reversed);
    vertices += 2;
    // Twelve pairs fill a strip. Twenty segments give one strip of segments 1 to 12 and another of
    // 12 to 20; repeating segment 12 avoids a gap. With exactly twelve, no second strip is opened
    // and the count of 0 skips the final end call.
    if (vertices == kMaxStripVertices) {
      raster.EndTriStrip();
      vertices = 0;
      if (n->Next() != nullptr) {
        // The next strip starts where this one ended.
        raster.BeginTriStrip();
        emitPair(raster, *s, reversed);
        vertices = 2;
      }
    }
  }
  if (vertices > 0) raster.EndTriStrip();
}

int VITrailFx::Render(VIRaster &raster, VICamera &camera) {
  // A single segment is only an edge; a band needs two.
  if (segments.Length() < 2) return 0;
  raster.SetModelView(camera.view);
  raster.SetMaterial(sMaterialHandle);
  emitPass(raster, false);
  emitPass(raster, true);
  return 0;
}

// ---- the module -------------------------------------------------------------------------

int VITrailFxInit(VIRaster &raster, VIDictionary &) {
  int h = VIFxCreateMaterial(raster);
  if (h < 0) return -1;
  sMaterialHandle = h;
  VIMaterial &m = *raster.Material(h);
  // Ribbons are hidden by nearer geometry but write no depth, so they do not cut into one another,
  // and additive blending makes their drawing order irrelevant.
  m.SetDither(0);
  m.SetLayerBlendMode(0, VIAlphaBlendAdditive);
  m.SetZWrite(0);
  m.SetZTest(1);
  forgetLists();
  for (int i = 0; i < kVITrailFxCount; ++i) {
    pool()[i].Clear();
    sFreeTrailFx.AddTail(&pool()[i]);
  }
  return 0;
}

int VITrailFxClear(VIRaster &raster, VIDictionary &dictionary) {
  // Segments are freed and the lists left empty, so Begin returns null until Init runs again.
  for (int i = 0; i < kVITrailFxCount; ++i) pool()[i].Clear();
  forgetLists();
  if (sMaterialHandle != -1) raster.ReleaseMaterial(sMaterialHandle, dictionary);
  sMaterialHandle = -1;
  return 0;
}

VITrailFx *VITrailFxBegin(long time, int segments, float fadeTime) {
  auto *t = static_cast<VITrailFx *>(sFreeTrailFx.First());
  if (t == nullptr) return nullptr;
  t->Remove();
  t->Init(time, segments, fadeTime);
  sActiveTrailFx.AddTail(t);
  return t;
}

// The owner must not use the pointer after this, since a later Begin may hand the same ribbon to
// someone else.
void VITrailFxEnd(VITrailFx *trail) {
  if (trail == nullptr) return;
  trail->Remove();
  sInactiveTrailFx.AddTail(trail);
}

int VITrailFxRender(long time, VIRaster &raster, VICamera &camera) {
  for (VILNode *n = sActiveTrailFx.First(); n != nullptr; n = n->Next()) {
    auto *t = static_cast<VITrailFx *>(n);
    // An active ribbon without segments is skipped but keeps its place, as its owner may still add
    // some.
    if (t->Update(time)) t->Render(raster, camera);
  }
  for (VILNode *n = sInactiveTrailFx.First(); n != nullptr;) {
    auto *t = static_cast<VITrailFx *>(n);
    // Taken before the ribbon can move, or the walk would carry on into the free list.
    VILNode *next = n->Next();
    if (t->Update(time)) {
      t->Render(raster, camera);
    } else {
      t->Remove();
      sFreeTrailFx.AddTail(t);
    }
    n = next;
  }
  return 0;
}

int VITrailFxMaterial() { return sMaterialHandle; }

// Lightning: fractal lines of midpoint displacements whose kinks drift slowly
// and whose jitter is redrawn every frame, drawn through two frozen trails
// used on alternate frames.
#include <cstdlib>
#include <initializer_list>

#include "gamecore/graphics/trail.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/net/net.h"
#include "gamecore/net/lockstep.h"
#include "gamecore/objects/factory.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/prop.h"
#include "gamecore/objects/script.h"
#include "gamecore/kernel/emath.h"

// Pool of bolts. A slot is free while its live flag is 0, and its index is the low byte of the
// handle given out for it.
Bolt bolt[kBolts];
// Cursor shared by the start, move and draw walks. All three take a node before either half, so
// resetting it to 0 before each walk gives every segment the same node each time; without the
// reset the kinks would jump between segments.
int linePos = 0;

namespace {

float signedRandom() { return static_cast<float>(randNext(&eRandState)) / 65536.0f * 2.0f - 1.0f; }

// Comparing the whole handle rejects one whose slot has since been reused. Ending a bolt leaves
// its handle in place, so callers must still test live.
Bolt* boltOf(int handle) {
  if (handle == 0) return nullptr;
  int index = handle & 0xFF;
  if (index >= kBolts || bolt[index].handle != handle) return nullptr;
  return &bolt[index];
}

// Aims at a fresh random offset and covers a tenth of the way per step. A drift lasts at most
// eight steps (framesToDrift 7), so it stops at 0.8 of the way and does not overshoot.
void newDrift(BoltNode* n, float amplitude) {
  for (int i = 0; i < 3; ++i) n->drift[i] = (signedRandom() * amplitude - n->offset[i]) * 0.1f;
}

}  // namespace

void startFractalLine(Bolt* b, float amplitude, int depth) {
  BoltNode* n = &b->nodes[linePos++ & 63];
  for (int i = 0; i < 3; ++i) n->offset[i] = signedRandom() * amplitude;
  newDrift(n, amplitude);
  n->framesToDrift = std::rand() & 7;
  if (depth > 0) {
    startFractalLine(b, amplitude / 2.0f, depth - 1);
    startFractalLine(b, amplitude / 2.0f, depth - 1);
  }
}

void moveFractalLine(Bolt* b, float amplitude, int depth) {
  BoltNode* n = &b->nodes[linePos++ & 63];
  for (int i = 0; i < 3; ++i) n->offset[i] += n->drift[i];
  if (n->framesToDrift-- <= 0) {
    newDrift(n, amplitude);
    randNext(&eRandState);
    n->framesToDrift = static_cast<int32_t>((eRandState >> 21) & 7);
  }
  if (depth > 0) {
    moveFractalLine(b, amplitude / 2.0f, depth - 1);
    moveFractalLine(b, amplitude / 2.0f, depth - 1);
  }
}

void drawFractalLine(Bolt* b, Point3 a, Point3 c, float scale, int depth) {
  BoltNode* n = &b->nodes[linePos++ & 63];
  Point3 mid{(a.x + c.x) / 2.0f + n->offset[0], (a.y + c.y) / 2.0f + n->offset[1],
             (a.z + c.z) / 2.0f + n->offset[2]};
  // The jitter goes into the local midpoint and not into the node, so it is gone next frame while
  // the drifting offset stays.
  mid.x += signedRandom() * scale * b->jitter;
  mid.y += signedRandom() * scale * b->jitter;
  mid.z += signedRandom() * scale * b->jitter;
  // First half, midpoint, second half: the trail receives its points in order along the line.
  if (depth > 0) drawFractalLine(b, a, mid, scale / 2.0f, depth - 1);
  int handle = (drawFrameNm & 1) ? b->trailA : b->trailB;
  P_ExtendTrail(handle, mid);
  if (Trail* t = trailOf(handle)) ++t->clock;
  if (depth > 0) drawFractalLine(b, mid, c, scale / 2.0f, depth - 1);
}

int P_StartLightning(Point3 start, Point3 end, int width, int depth, float amplitude, float jitter,
                     unsigned int colour) {
  for (int i = 0; i < kBolts; ++i) {
    Bolt* b = &bolt[i];
    if (b->live) continue;
    int r = colour & 0xFF, g = (colour >> 8) & 0xFF, bl = (colour >> 16) & 0xFF, al = colour >> 24;
    int ta = P_StartTrail(0, width, 1.0f, TRAIL_FROZEN | TRAIL_ADDITIVE, r, g, bl, al);
    int tb = P_StartTrail(0, width, 1.0f, TRAIL_FROZEN | TRAIL_ADDITIVE, r, g, bl, al);
    // A bolt needs both trails, so if either is refused the other is given back and the slot stays
    // free.
    if (ta == 0 || tb == 0) {
      P_DeleteTrail(ta);
      P_DeleteTrail(tb);
      return 0;
    }
    P_ExtendTrail(ta, start);
    P_ExtendTrail(tb, start);
    b->trailA = ta;
    b->trailB = tb;
    b->start = start;
    b->end = end;
    b->amplitude = amplitude;
    b->jitter = jitter;
    // Depth 5 uses 1 + 2 + 4 + 8 + 16 + 32 = 63 nodes, which fits the 64 that the index mask
    // allows; depth 6 would need 127 and share nodes.
    b->depth = static_cast<int8_t>(depth < 0 ? 0 : depth > 5 ? 5 : depth);
    linePos = 0;
    startFractalLine(b, amplitude, b->depth);
    b->endFrame = frameNm + 10;
    b->networkTime = netTrueStep ? 1 : 0;
    // Sequence 5 in slot 3 gives 5 * 256 + 3 = 1283.
    b->handle = trailSequenceNm << 8 | i;
    ++trailSequenceNm;
    b->live = 1;
    return b->handle;
  }
  return 0;
}

// Also keeps the bolt alive: each call moves the end to two frames ahead, so an owner has to go on
// calling it. A negative width leaves the width alone; otherwise a quarter of it is stored.
void P_MoveLightning(int handle, Point3 start, Point3 end, int alpha, int width) {
  Bolt* b = boltOf(handle);
  if (!b || !b->live || !trailOf(b->trailA) || !trailOf(b->trailB)) return;
  b->endFrame = frameNm + 2;
  b->start = start;
  b->end = end;
  for (int h : {b->trailA, b->trailB}) {
    Trail* t = trailOf(h);
    t->colour[3] = static_cast<uint8_t>(alpha);
    if (width >= 0) t->width = static_cast<uint8_t>(width / 4);
  }
}

int P_LightningIsLive(int handle) {
  Bolt* b = boltOf(handle);
  return b && b->live && trailOf(b->trailA) && trailOf(b->trailB) ? 1 : 0;
}

void endLightning(void* p) {
  Bolt* b = static_cast<Bolt*>(p);
  P_DeleteTrail(b->trailA);
  P_DeleteTrail(b->trailB);
  b->trailA = b->trailB = 0;
  b->live = 0;
}

void processLightning() {
  for (int i = 0; i < kBolts; ++i) {
    Bolt* b = &bolt[i];
    if (!b->live) continue;
    int now = b->networkTime ? trueNetFrameNm : frameNm;
    if (b->endFrame < now) {
      endLightning(b);
      continue;
    }
    // A pause stops the drift, but the line is still redrawn below.
    if (!gameIsPaused()) {
      linePos = 0;
      moveFractalLine(b, b->amplitude, b->depth);
    }
    for (int h : {b->trailA, b->trailB}) P_HideTrail(h);
    // The jitter draws from a seed of its own for each slot, and the shared random state is put
    // back afterwards, so drawing does not shift the sequence other code sees.
    uint32_t saved = eRandState;
    eRandState = static_cast<uint32_t>(frameTimes(553, i * 1011));
    linePos = 0;
    drawFractalLine(b, b->start, b->end, 1.0f, b->depth);
    eRandState = saved;
  }
}

// Trails: textured ribbons through a ring of recent points, each stamped with
// the trail's clock when it was added so that it ages out after the trail's
// lifetime; a trail without points ends by itself. Swoosh trails take their
// points in pairs, the two edges of a band. Lightning bolts are fractal lines
// drawn through two trails used on alternate frames.
#pragma once

#include <cstdint>

#include "gamecore/graphics/packet.h"
#include "gamecore/kernel/emath.h"

constexpr int kTrails = 64;
constexpr int kTrailPoints = 128;

struct TrailPoint {
  int16_t x, y, z;  // position * 2
  uint16_t stamp;   // clock + 1 when added; a swoosh pair's second point holds an alpha
};
static_assert(sizeof(TrailPoint) == 8);

struct Trail {
  TrailPoint points[kTrailPoints];
  int16_t handle;   // (sequence << 8) | index; 0 when free
  uint16_t clock;
  uint8_t tail;
  uint8_t head;
  int8_t style;
  uint8_t flags;
  int16_t lifetime; // ticks a point stays
  uint8_t colour[4];
  uint8_t width;    // width / 4
  uint8_t unused;
};
static_assert(sizeof(Trail) == 1040 && sizeof(Trail) % 16 == 0, "a trail is whole quadwords");

enum : uint8_t {
  TRAIL_FROZEN = 0x1,
  TRAIL_SWOOSH = 0x2,
  TRAIL_ADDITIVE = 0x4,
  TRAIL_BLEND_DEST = 0x8,
  TRAIL_CLOCK_STOPPED = 0x10,
};

extern Trail* trail;  // 64 trails in main memory
extern int trailSequenceNm;
extern const int uvtab[10];
// The swoosh microprogram's image in main memory, one word per instruction.
extern uint64_t* vu1swooshstart;
extern uint64_t* vu1swooshend;

int P_StartTrail(int style, int width, float lifetime, int flags, int r, int g, int b, int a);
void P_SetTrailColor(int handle, int r, int g, int b, int a);
void P_SetTrailWidth(int handle, int width);
void P_SetTrailLifetime(int handle, float seconds);
void P_ExtendTrail(int handle, Point3 p);
void P_ExtendSwoosh(int handle, Point3 a, Point3 b, float alpha);
void P_HideTrail(int handle);
void P_DeleteTrail(int handle);
void P_DrawTrail(int handle);
void P_RevolveTrail(int handle, Point3 centre, Point3 axis, Point3 a, Point3 b, int n);
void P_CircleTrail(int handle, Point3 centre, Point3 normal, float radius, int n);
void P_SplineTrail(int handle, Point3* points, int count, float startFraction, float endFraction, int steps);
void P_GetSplineTrailPos(Point3* points, int count, float t, Point3* position, Point3* direction);
void initTrails();
void updateTrails();
void drawTrails();
// The trail of a valid handle, else null.
Trail* trailOf(int handle);
// Points in the ring.
int trailPointCount(const Trail* t);
// Binds the trail entries (38, 40) and the swoosh program (1,950) on vector unit 1.
void trailInstallMicroprograms();

// ---- lightning -------------------------------------------------------------------------------
constexpr int kBolts = 20;

struct BoltNode {
  float offset[3];
  float drift[3];
  int32_t framesToDrift;
};

struct Bolt {
  BoltNode nodes[64];
  Point3 start, end;
  float amplitude;
  float jitter;
  int32_t trailA;  // the two trails' handles (0: none)
  int32_t trailB;
  int32_t endFrame;
  int8_t live;
  int8_t depth;
  int8_t networkTime;
  int32_t handle;
};

extern Bolt bolt[kBolts];
extern int linePos;

int P_StartLightning(Point3 start, Point3 end, int width, int depth, float amplitude, float jitter,
                     unsigned int colour);
void P_MoveLightning(int handle, Point3 start, Point3 end, int alpha, int width);
int P_LightningIsLive(int handle);
void endLightning(void* bolt);
void startFractalLine(Bolt* b, float amplitude, int depth);
void moveFractalLine(Bolt* b, float amplitude, int depth);
void drawFractalLine(Bolt* b, Point3 a, Point3 c, float scale, int depth);
// The per-frame bolt work at the start of drawTrails.
void processLightning();

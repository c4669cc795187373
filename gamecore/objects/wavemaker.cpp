/*
 * Runs the surf from a single counter, waveTime, from which each wavelet's place is worked out
 * anew every frame. The constructor searches from each wavelet's start to the shore and stores the
 * distance and steepness in the shared tables under a running index. msg_run shifts the line along
 * its normals, spreads the wavelets over the moved segments and compares the distance run with the
 * stored one: doWavelet serves those short of the shore, doWaveletCollision the moment of arrival
 * and doWaveletReflection the way back. waveTime returns to zero once hardly any wavelets are left
 * and none is in view.
 */
#include "gamecore/objects/wavemaker.h"

#include <cmath>
#include <cstring>

#include "gamecore/creatures1/creature.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/world/line.h"
#include "gamecore/world/world.h"
#include "platform/log.h"

uint8_t waveRange[kWaveMaxWavelets] = {};
// 126 words of 32 bits give 4,032 flags, enough for the 4,000 wavelets allowed; a higher limit
// needs a longer array here and in the header.
uint32_t splashInfoBits[126] = {};
uint8_t waveFirstTime = 1;

// applyDescriptions repeats these numbers and applies them at the end of the first run, so a value
// changed only here is overwritten then.
ParticleDef waveMainParticle(103, 118, 143, 80, 99, 116, 121, 24, 26.78233f, 83.756325f, -0.746956f, 1, 0, 2, nullptr);
ParticleDef waveMainAlternate(65, 80, 93, 84, 103, 148, 111, 15, 71.0f, 182.61461f, -3.5219638f, 2, 0, 2, nullptr);
ParticleDef waveRandomFoam(79, 85, 74, 62, 67, 99, 89, 0, 28.053904f, 146.48247f, -3.5829868f, 3, 1, 2, nullptr);
ParticleDef waveTrail(118, 127, 128, 81, 129, 132, 137, 0, 8.57582f, 5.7214956f, 0.0f, 3, 0, 2, nullptr);
ParticleDef waveSplashBig(104, 103, 130, 93, 72, 76, 74, 0, 7.0f, 20.0f, -6.0f, 3, 1, 2, nullptr);
ParticleDef waveSplashSmall(77, 67, 93, 85, 72, 76, 74, 0, 7.0f, 20.0f, -1.351967f, 2, 1, 2, nullptr);
ParticleDef waveFroth(123, 124, 127, 97, 82, 84, 83, 0, 3.518987f, 20.505774f, 0.0f, 3, 1, 5, nullptr);

namespace {

constexpr float kShoreDepth = 4.0f;     // ground within this of the surface is shore
constexpr float kSteepShore = 12.0f;    // ground this far above the surface splashes big
constexpr int kShoreSteps = 255;        // a search this long found no shore
constexpr float kRunOut = 288.0f;       // how far a wavelet's spray comes back
constexpr float kThinRatio = 0.75f;     // below it a shrunk segment shows only even wavelets
// Angles count 65536 to a turn. The points fall at 0, 11186 and so on up to 55930; a seventh at
// 67116 would pass the end of the loop in doWavelet.
constexpr short kCrestStep = 11186;     // six crest points round the curl
constexpr float kCrestSpread = 34.3995f;
constexpr float kKnockBack = 82.0f;

Point3 add(Point3 a, Point3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Point3 sub(Point3 a, Point3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Point3 scale(Point3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float length(Point3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
Point3 normalise(Point3 a) {
  const float l = length(a);
  // A zero vector comes back unchanged instead of being divided by its length.
  return l > 0.0f ? scale(a, 1.0f / l) : a;
}
Point3 times(Point3 v, Matrix33* m) {
  Point3 out;
  matTransform(&out, m, &v);
  return out;
}
float lerp(float a, float b, float t) { return a + (b - a) * t; }

// Wavelet 70 is bit 6 of word 2.
bool splashBit(int n) { return (splashInfoBits[n >> 5] >> (n & 31)) & 1u; }

int segmentsOf(const Line* line) {
  return line->continuous != 0 ? line->pointCount : line->pointCount - 1;
}

// The point's normal: the direction the surf travels from it (the corner
// normal also holds at an open line's ends, where the side does not).
Point3 normalOf(const LinePoint& p) { return p.corner; }

// The travel direction of a wavelet of frame m: minus its row 1.
Point3 travelOf(const Matrix33& m) { return {-m.m[1][0], -m.m[1][1], -m.m[1][2]}; }

void applyDescriptions() {
  P_UpdateParticleType(&waveMainParticle, 103, 118, 143, 80, 99, 116, 121, 24, 26.78233f, 83.756325f, -0.746956f, 1, 0, 2,
                       nullptr);
  P_UpdateParticleType(&waveMainAlternate, 65, 80, 93, 84, 103, 148, 111, 15, 71.0f, 182.61461f, -3.5219638f, 2, 0, 2,
                       nullptr);
  P_UpdateParticleType(&waveRandomFoam, 79, 85, 74, 62, 67, 99, 89, 0, 28.053904f, 146.48247f, -3.5829868f, 3, 1, 2,
                       nullptr);
  P_UpdateParticleType(&waveTrail, 118, 127, 128, 81, 129, 132, 137, 0, 8.57582f, 5.7214956f, 0.0f, 3, 0, 2, nullptr);
  P_UpdateParticleType(&waveSplashBig, 104, 103, 130, 93, 72, 76, 74, 0, 7.0f, 20.0f, -6.0f, 3, 1, 2, nullptr);
  P_UpdateParticleType(&waveSplashSmall, 77, 67, 93, 85, 72, 76, 74, 0, 7.0f, 20.0f, -1.351967f, 2, 1, 2, nullptr);
  P_UpdateParticleType(&waveFroth, 123, 124, 127, 97, 82, 84, 83, 0, 3.518987f, 20.505774f, 0.0f, 3, 1, 5, nullptr);
}

}  // namespace

int waveCountWavelets(const Line* line) {
  if (!line || line->pointCount < 2) return 0;
  int count = 0;
  for (int k = 0; k < segmentsOf(line); ++k) {
    const float len = line->points[k].length;
    if (!(len > 0.0f)) continue;
    // The end counts: a length of 40 gives three wavelets (0, 17, 34) and so does a length of 34.
    // The constructor's loop has the same form, so this is the number of table entries it writes.
    for (float d = 0.0f; d <= len; d += kWaveletSpacing) ++count;
  }
  return count;
}

namespace {

// The level's first "wave" line when the tables can hold it; otherwise null
// with the reason on the log.
Line* usableWaveLine() {
  const int index = gameLineGet("wave");
  Line* line = index >= 0 ? gameLineGetPtr(index) : nullptr;
  if (!line) {
    hostPrintf("no line named \"wave\": no surf\n");
    return nullptr;
  }
  // pointFrames and the moved points in msg_run are arrays of this size, filled with no further
  // check.
  if (line->pointCount > kWaveMaxPoints) {
    hostPrintf("wave line of %d points refused: at most %d\n", line->pointCount, kWaveMaxPoints);
    return nullptr;
  }
  // The constructor fills the tables without testing its index, so this refusal keeps it within
  // them.
  const int wavelets = waveCountWavelets(line);
  if (wavelets > kWaveMaxWavelets) {
    hostPrintf("wave line of %d wavelets refused: at most %d\n", wavelets, kWaveMaxWavelets);
    return nullptr;
  }
  return line;
}

}  // namespace

GameObject* waveMakerCreate(Point3 pos, short yaw, char** tags) {
  return usableWaveLine() ? new WaveMaker(pos, yaw, tags) : nullptr;
}

WaveMaker::WaveMaker(Point3 position, short, char** tagList) : GameObject(position, nullptr, tagList) {
  objectAddToRunList(this);
  flags |= kObjPassable;
  line = usableWaveLine();
  if (!line) return;  // nothing to run along: it stays still

  const Point3 first = line->points[0].pos;
  const float ground = worldFindHeight(world, first, 32.0f);
  // One water level, taken at the line's first point, serves the whole line: the shore search, the
  // moved points and the crest all compare with it.
  worldCheckForWater(world, Point3{first.x, first.y, ground}, 32.0f, &waterHeight);

  for (int i = 0; i < line->pointCount; ++i) {
    const Point3 n = normalOf(line->points[i]);
    // For a normal of (0, 1, 0) row 0 is (1, 0, 0) and row 1 is (0, -1, 0); travelOf negates row 1
    // to get the normal back.
    const Point3 across = normalise(Point3{n.y, -n.x, 0.0f});  // n x up
    Matrix33& f = pointFrames[i];
    f.m[0][0] = across.x, f.m[0][1] = across.y, f.m[0][2] = across.z;
    f.m[1][0] = -n.x, f.m[1][1] = -n.y, f.m[1][2] = -n.z;
    f.m[2][0] = 0.0f, f.m[2][1] = 0.0f, f.m[2][2] = 1.0f;
  }

  std::memset(splashInfoBits, 0, sizeof splashInfoBits);
  // Runs on from segment to segment, so a wavelet has one index for the whole line.
  int n = 0;
  for (int k = 0; k < segmentsOf(line); ++k) {
    const LinePoint& a = line->points[k];
    const float len = a.length;
    if (!(len > 0.0f)) continue;  // a segment of no length carries no wavelets
    const Point3 b = line->points[(k + 1) % line->pointCount].pos;
    for (float d = 0.0f; d <= len; d += kWaveletSpacing, ++n) {
      Matrix33 m;
      getWaveletMat(k, d / len, &m);
      const Point3 step = scale(times(Point3{0.0f, -1.0f, 0.0f}, &m), kWaveShoreStep);
      Point3 p = add(a.pos, scale(sub(b, a.pos), d / len));
      int steps = 0;
      for (;;) {
        const float h = worldFindHeight(world, p, 8.0f);
        // Also true where the ground stands above the water, so the search ends at the first
        // sample that is shallow or dry. Ground 20 above the water there sets the splash bit,
        // ground 5 above it does not.
        if (waterHeight - h < kShoreDepth) {
          if (h - waterHeight > kSteepShore) splashInfoBits[n >> 5] |= 1u << (n & 31);
          break;
        }
        p = add(p, step);
        if (++steps == kShoreSteps) break;
      }
      // A shore found after 5 steps is stored as 5, which msg_run reads as 120 units. Giving up at
      // 255 stores 0, so found distances reach 254 at most and fit the byte.
      waveRange[n] = static_cast<uint8_t>(steps == kShoreSteps ? 0 : steps);
    }
  }
  // A tenth of the wavelets: 200 of them give 20.
  restartCount = static_cast<int32_t>(std::lround(n * 0.1));
  curlSpeed = kWaveCurlSpeed;
  waveTime = 0;
}

GameObject* WaveMaker::clone() { return objectCopyOf(*this); }

int WaveMaker::segmentCount() const { return line ? segmentsOf(line) : 0; }

// Between two unit normals at right angles the halfway blend is (0.5, 0.5), about 0.71 long, so a
// 24-unit shore step covers only about 17 units there. msg_run scales the stored steps by the same
// kind of blended vector, so the two must change together.
void WaveMaker::getWaveletMat(int k, float t, Matrix33* m) {
  const int j = (k + 1) % line->pointCount;
  const Matrix33& a = pointFrames[k];
  const Matrix33& b = pointFrames[j];
  m->m[0][0] = lerp(a.m[0][0], b.m[0][0], t), m->m[0][1] = lerp(a.m[0][1], b.m[0][1], t), m->m[0][2] = 0.0f;
  m->m[1][0] = lerp(a.m[1][0], b.m[1][0], t), m->m[1][1] = lerp(a.m[1][1], b.m[1][1], t), m->m[1][2] = 0.0f;
  m->m[2][0] = 0.0f, m->m[2][1] = 0.0f, m->m[2][2] = 1.0f;
}

void WaveMaker::msg_run() {
  if (!line) {
    curlAngle = static_cast<int16_t>(curlAngle + curlSpeed);
    return;
  }
  waveTime += 1;
  // The distance run so far: after 100 frames about 211 units.
  const float t = static_cast<float>(waveTime) * kWaveSpeed;
  const int points = line->pointCount;
  Point3 moved[kWaveMaxPoints];
  for (int k = 0; k < points; ++k) {
    moved[k] = add(line->points[k].pos, scale(normalOf(line->points[k]), t));
    moved[k].z = waterHeight;
  }
  // Drawn once per run, so all froth added in one frame drifts the same way, at most 1.5 in x and
  // in y.
  Point3 drift = {(eRandf() - 0.5f) * 3.0f, 0.0f, 0.0f};
  drift.y = (eRandf() - 0.5f) * 3.0f;
  int spawned = 0, alive = 0, n = 0;
  const int segments = segmentsOf(line);
  for (int k = 0; k < segments; ++k) {
    const Point3 from = moved[k], to = moved[(k + 1) % points];
    const float movedLength = length(sub(to, from));
    const float original = line->points[k].length;
    if (!(movedLength > 0.0f) || !(original > 0.0f)) continue;
    const Point3 dir = scale(sub(to, from), 1.0f / movedLength);
    // Above 1 where the normals fan out and the segment has grown, below 1 where they close in. At
    // 0.5 the wavelets stand 8.5 apart instead of 17.
    const float ratio = movedLength / original;
    // The moved segment carries the wavelets whose unmoved distance lies
    // strictly below the unmoved length (ratio x 17 apart below the moved
    // length), counted on whole steps so that rounding adds none.
    for (int i = 0; static_cast<float>(i) * kWaveletSpacing < original && n < kWaveMaxWavelets; ++i, ++n) {
      const float d = static_cast<float>(i) * ratio * kWaveletSpacing;
      Point3 pos = add(from, scale(dir, d));
      Matrix33 m;
      getWaveletMat(k, d / movedLength, &m);
      const Point3 w = travelOf(m);
      const float rng = static_cast<float>(waveRange[n]) * kWaveShoreStep;
      const bool steep = splashBit(n);

      // Froth gathers along the shore for every wavelet walked.
      if (eRand() % (steep ? 4 : 9) == 0) {
        // The wavelet has already covered t, so rng - t is what remains to the shore. With a range
        // of 120 and 50 covered, the froth lies 46 to 70 units ahead; once the wave has passed,
        // the value is negative and points back.
        Point3 froth = add(pos, scale(w, rng - t - eRandf() * kWaveShoreStep));
        if (gamePositionVisible(&froth, kWaveVisibleRange)) {
          froth.x += (eRandf() - 0.5f) * 12.0f;
          froth.y += (eRandf() - 0.5f) * 12.0f;
          P_AddParticle(&waveFroth, &froth, &drift, 0.0f);
          if (eRand() % 55 == 0) worldPerturbWater(world, froth, 394.0f, 5.0f);
        }
      }
      // At a ratio of 0.5 dropping the odd wavelets brings the spacing back to 17. They are
      // dropped before the count, so they do not keep a wave alive.
      if (ratio < kThinRatio && (n & 1)) continue;
      // With no shore found the range is 0, so such a wavelet counts as coming back from the start
      // and runs out after 137 frames.
      if (rng + kRunOut < t) continue;  // run out
      // Counted before the visibility test: alive covers wavelets out of view, spawned only those
      // shown.
      ++alive;
      if (!gamePositionVisible(&pos, kWaveVisibleRange)) continue;
      const float ahead = rng - 15.0f - t;
      // The window is as wide as one frame's travel, so a wavelet splashes in a single frame. With
      // a range of 120 that is frame 49, where 1.7 units remain to the point 15 short of the
      // shore; frame 48 is too early and frame 50 too late. A range of 0 never splashes.
      if (ahead >= 0.0f && ahead < kWaveSpeed) {
        Point3 shore = add(pos, scale(w, 15.0f));
        doWaveletCollision(&shore, n);
      }
      if (t < rng) {
        doWavelet(&pos, &m, spawned);
      } else {
        const float back = t - rng;
        // pos keeps running inland, so the spray is taken back 1.4 times the overshoot. At 100
        // past the shore it appears 40 units on the water side, which makes the return 0.4 times
        // as fast as the run in.
        Point3 spray = sub(pos, scale(w, back + back * 20.0f * 0.02f));
        doWaveletReflection(&spray);
      }
      ++spawned;
    }
  }
  // Stragglers out of view may be cut off, but a wave with any wavelet in view goes on. With 200
  // wavelets the restart comes when 19 or fewer are left.
  if (spawned == 0 && alive < restartCount) waveTime = 0;
  // The cast wraps the angle; at 1430 a frame the crest turns once in about 46 frames.
  curlAngle = static_cast<int16_t>(curlAngle + curlSpeed);
  if (waveFirstTime) {
    waveFirstTime = 0;
    applyDescriptions();
  }
}

void WaveMaker::doWavelet(Point3* p, Matrix33* frame, int index) {
  Matrix33 m = *frame;
  // Used as the curl's radius, not as a speed: between 12.2 and 17.8 units, picked anew for each
  // wavelet and frame.
  const float speed = (eRandf() * 0.372997f + 0.8135015f) * -15.0f;
  // One frame of travel, taken before the curl turns m, so it keeps pointing along the run.
  const Point3 dv = times(Point3{0.0f, -kWaveSpeed, 0.0f}, &m);
  matRot(&m, 0, curlAngle);

  // Adding the index spreads the search: each shown wavelet looks about every sixteenth frame, and
  // neighbours in different frames.
  if ((frameNm + index) % 16 == 0) {
    GameObject* found[64];
    objectFindInBox(Point3{p->x - 12.0f, p->y - 12.0f, p->z - 60.0f}, Point3{p->x + 12.0f, p->y + 12.0f, p->z + 10.0f},
                    found, 64);
    for (GameObject** o = found; *o; ++o) {
      // The flag test must come before the cast to Creature, since the box can hold other kinds of
      // object.
      if (!((*o)->flags & kObjCreature) || ((*o)->flags & kObjPassable)) continue;
      // The creature's position must be more than 12 below the water, so one standing in the
      // shallows is not pushed.
      if (!((*o)->pos.z < p->z - 12.0f)) continue;
      Creature* c = static_cast<Creature*>(*o);
      const float u1 = eRandf(), u2 = eRandf();
      c->hurtForce = kKnockBack;
      // The push follows the run, with up to 0.125 of jitter on each axis against a travel of
      // about 2.1.
      c->hurtYaw = iatan2(dv.y + (u1 - 0.5f) * 0.25f, dv.x + (u2 - 0.5f) * 0.25f);
    }
  }

  for (int a = 0; a <= 65535; a += kCrestStep) {
    const Point3 q = add(*p, times(Point3{0.0f, speed, 0.0f}, &m));
    // The part of the circle under water leaves the wake, laid on the surface about 72 units (34
    // frames of travel) behind; the part above throws spray, on average from every second point.
    if (q.z < waterHeight) {
      const float u1 = eRandf(), u2 = eRandf(), u3 = eRandf(), u4 = eRandf();
      Point3 at = {q.x - 34.0f * dv.x + (u3 - 0.5f) * 36.0f, q.y - 34.0f * dv.y + (u4 - 0.5f) * 36.0f, waterHeight};
      Point3 v = {(u1 - 0.5f) * 5.0f, (u2 - 0.5f) * 5.0f, 0.0f};
      P_AddParticle(&waveTrail, &at, &v, 0.0f);
    } else if (eRand() & 1) {
      // Spray leaves along the turn of the curl, about 10.7 at the usual curl speed, plus the
      // wave's own travel and a random spread.
      Point3 v = times(Point3{0.0f, 0.0f, -curlSpeed * 15.0f * 0.0005f}, &m);
      const float u1 = eRandf(), u2 = eRandf(), u3 = eRandf();
      v = add(add(v, dv), Point3{(u1 - 0.5f) * kCrestSpread, (u2 - 0.5f) * kCrestSpread,
                                  (u3 - 0.5f) * kCrestSpread * 0.333f});
      // Limits how fast spray may start downwards; upward speeds are left alone.
      if (v.z < -2.0f) v.z = -2.0f;
      Point3 at = q;
      // About one spray particle in 256 uses the alternate look, and one in 512 is joined by a
      // fleck of foam thrown upwards.
      P_AddParticle((eRand() & 0xFF) ? &waveMainParticle : &waveMainAlternate, &at, &v, 0.0f);
      if ((eRand() & 0x1FF) == 0) {
        Point3 foam = {dv.x, dv.y, 2.0f + 10.0f * eRandf()};
        P_AddParticle(&waveRandomFoam, &at, &foam, 0.0f);
      }
    }
    matRot(&m, 0, kCrestStep);
  }

  if ((frameNm + index) % 32 == 0) worldPerturbWater(world, *p, 435.0f, 24.0f);
}

void WaveMaker::doWaveletReflection(Point3* p) {
  const float u1 = eRandf(), u2 = eRandf(), u3 = eRandf(), u4 = eRandf();
  Point3 at = {p->x + (u3 - 0.5f) * 36.0f, p->y + (u4 - 0.5f) * 36.0f, p->z};
  Point3 v = {(u1 - 0.5f) * 5.0f, (u2 - 0.5f) * 5.0f, 0.0f};
  P_AddParticle(&waveTrail, &at, &v, 0.0f);
}

void WaveMaker::doWaveletCollision(Point3* p, int n) {
  const bool big = splashBit(n);
  ParticleDef* def = big ? &waveSplashBig : &waveSplashSmall;
  // Splashes scatter over 25 units while wavelets start 17 apart, so neighbouring ones overlap.
  // The upward speed runs from 0 to top and never points down.
  const int count = big ? 56 : 28;
  const float lift = big ? 9.0f : 2.0f, top = big ? 38.0f : 15.0f;
  for (int i = 0; i < count; ++i) {
    const float u1 = eRandf(), u2 = eRandf(), u3 = eRandf(), u4 = eRandf(), u5 = eRandf();
    Point3 at = {p->x + (u1 - 0.5f) * 25.0f, p->y + (u2 - 0.5f) * 25.0f, p->z + lift};
    Point3 v = {(u3 - 0.5f) * 15.0f, (u4 - 0.5f) * 15.0f, u5 * top};
    P_AddParticle(def, &at, &v, 0.0f);
  }
}

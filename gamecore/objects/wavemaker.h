// Surf along a shore: the level's line named "wave" is cut into wavelets 17
// units apart that run out along the line's normals. Each wavelet curls into
// a crest of spray, drags a wake, pushes creatures standing deep in the
// water, splashes on the shore (big where the ground rises steeply) and comes
// back as spray; froth gathers along the shore. When a wave has died out the
// next one leaves the line. Everything it shows is particles: it has no model
// and does not draw.
#pragma once

#include <cstdint>

#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/objects/gameobj.h"

class Line;

constexpr int kWaveMaxPoints = 50;
constexpr int kWaveMaxWavelets = 4000;
constexpr float kWaveletSpacing = 17.0f;
constexpr float kWaveSpeed = 2.1087425f;     // units a wave travels per frame
constexpr float kWaveShoreStep = 24.0f;      // one step of the shore search
constexpr float kWaveVisibleRange = 503.0f;
constexpr int16_t kWaveCurlSpeed = 1430;

class WaveMaker : public GameObject {
 public:
  // Builds the shore tables for the level's first line named "wave". The
  // factory makes one through waveMakerCreate, which checks that the line
  // exists and fits the tables first.
  WaveMaker(Point3 pos, short yaw, char** tags);
  WaveMaker(const WaveMaker&) = default;

  void msg_run() override;
  GameObject* clone() override;

  // The frame of a wavelet on segment k at the fraction t of the segment:
  // rows 0 and 1 blended between the two points' frames, not renormalised.
  void getWaveletMat(int k, float t, Matrix33* m);
  // The crest, wake and creature push of one visible running wavelet.
  void doWavelet(Point3* p, Matrix33* m, int index);
  // One spray particle of a wavelet coming back from the shore.
  void doWaveletReflection(Point3* p);
  // The splash of wavelet n at the shore.
  void doWaveletCollision(Point3* p, int n);

  // Segments of the line: one fewer than the points, one more when it closes.
  int segmentCount() const;

  Matrix33 pointFrames[kWaveMaxPoints] = {};
  int16_t curlAngle = 0;
  int16_t curlSpeed = 0;
  int32_t waveTime = 0;
  int32_t restartCount = 0;
  float waterHeight = 0.0f;
  Line* line = nullptr;
};
static_assert(sizeof(WaveMaker) <= kBlockSize1, "a wave maker fits the middle pool");

// Shared by every wave maker, rebuilt by each construction.
extern uint8_t waveRange[kWaveMaxWavelets];          // 24-unit steps to the shore; 0: none within 254
extern uint32_t splashInfoBits[126];             // set: the shore rises more than 12 above the water
extern uint8_t waveFirstTime;                        // 1 until the first run of any wave maker

extern ParticleDef waveMainParticle, waveMainAlternate, waveRandomFoam, waveTrail, waveSplashBig,
    waveSplashSmall, waveFroth;

// The wavelets a line carries at construction (17 apart from each segment's
// start while within its length; none on a segment of zero length).
int waveCountWavelets(const Line* line);
// The factory's maker: a wave maker for the level's first "wave" line, or
// null with a line on the log when there is no such line or it exceeds the
// tables (more than 50 points or 4,000 wavelets).
GameObject* waveMakerCreate(Point3 pos, short yaw, char** tags);

// Spiders' webs: the sticky line a spider shoots at its enemy (it flies,
// catches and reels its target in, and leaves a trap where it meets the
// ground), and the web trap spanned between two anchors that holds whatever
// walks through it until it struggles free. Both draw as fans of white
// strands with cross threads that wrap a caught body.
#pragma once

#include <cstdint>

#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/list.h"
#include "gamecore/objects/gameobj.h"

class Creature;
struct _modelHeader;
struct _texture;
struct AnimationState;

// A value inside its spider; the spider passes its own clock as `now`.
class Web {
 public:
  Web(int flightTime, int holdTime);
  // A copy holds no link (a copied link head starts empty).
  Web(const Web&) = default;
  Web& operator=(const Web&) = delete;
  ~Web();

  void start(Point3 from, Creature* target, float speed, int now);
  void start(Point3 from, Point3 velocity, int now);
  // One frame of flight or hold; anchor is the spider's end of the line.
  void run(Point3 anchor, int now);
  void draw(Point3 anchor);
  // Counts the line active while the spider readies its shot.
  void reset() { endTime = 1; }
  void breakWeb();
  bool bActive() const { return endTime != 0; }
  bool bDrawing() const { return fade != 0; }
  GameObject* target() const;

  int32_t strands = 0;
  float wrap = 0.0f;
  int32_t fade = 0;
  int32_t caught = 0;
  Point3 head = {0, 0, 0};
  ListHead targetLink;
  Point3 velocity = {0, 0, 0};
  int32_t endTime = 0;
  int32_t flightTime = 0;
  int32_t holdTime = 0;
  int32_t nextStruggleTime = 0;

 private:
  void leaveTrap(Point3 anchor);
};

class WebTrap : public GameObject {
 public:
  // Placed in a level: spanned from the position to the first surface within
  // 500 along (sin yaw, cos yaw); deleted at once when there is none.
  WebTrap(Point3 position, short yaw, char** tags);
  // Left by a web line: breaks by itself 500 frames from now.
  WebTrap(Point3 nearAnchor, Point3 farAnchor);
  WebTrap(const WebTrap&) = default;
  ~WebTrap() override;
  void msg_run() override;
  void msg_draw() override;
  GameObject* clone() override;
  GameObject* caughtObject() const;
  bool intact() const { return frameNmBefore(endFrame) || endFrame == -1; }

  int32_t holding = 0;
  int32_t endFrame = 0;
  Point3 farAnchor = {0, 0, 0};
  Point3 catchPoint = {0, 0, 0};
  Point3 nearCentre = {0, 0, 0};
  Point3 farCentre = {0, 0, 0};
  int8_t removalCountdown = 50;
  ListHead caughtLink;
  _texture* texture = nullptr;
  int32_t opacity = 0;
  int32_t nextStruggleFrame = 0;
  int32_t strands = 1;
  float wrap = 0.0f;
  // Fixed when the trap is made: the anchor sprites' turn and the strands'
  // body points.
  uint32_t look = 0;

 private:
  static bool frameNmBefore(int32_t frame);
  void setUp(Point3 farPoint);
};

constexpr int kWebTrapHold = 500;        // frames a trap left by a line holds
constexpr int kWebTrapRemoval = 50;      // frames from the break to removal
constexpr float kWebTrapRaise = 24.0f;   // the span's height above the position
constexpr float kWebTrapReach = 500.0f;  // a placed trap's longest span
constexpr int kWebTrapStruggleGap = 14;  // frames between counted struggles (exclusive)
constexpr int kWebStruggleGap = 25;      // clock ticks between a line's counted struggles (exclusive)
constexpr float kWebPull = 160.0f;       // a line reels its catch in at this speed

// The web states of a spider that shoots its line at its enemy and reels it
// in. The shot: on the event that looses it the line flies at an enemy that
// is a creature; back to pursuit once the line is not active, to
// `holdingState` once it has caught (each by the spider's setState). The
// hold: back to pursuit once the line is not active; an enemy within
// `reach` in the arc ahead breaks the line and meets `attackState`; the
// spider keeps facing its enemy.
void webShotFrame(Creature* spider, Web& web, Point3 anchor, bool loosed, int holdingState);
void webHoldFrame(Creature* spider, Web& web, float reach, int attackState);

// Queues one fan of web strands from `from` towards `to` (or to points of a
// target's body); seed picks those points.
void DrawWebSplay(Point3 from, int alphaFrom, Point3 to, int alphaTo, int strands, int rungs, float spread,
                  GameObject* target, _modelHeader* model, AnimationState* anim, uint32_t seed);

GameObject* makeWebTrap(Point3 pos, short yaw, char** tags);

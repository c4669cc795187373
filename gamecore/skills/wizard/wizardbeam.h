// The wizard beam: a held ability. While the button is held a braided beam
// leaves the caster's hands, bends like a rope to the nearest enemy in reach,
// throws side branches to enemies about it and strikes them all every 16
// frames. The beam and its branches are chains of points on springs.
#pragma once

#include <cmath>
#include <cstdint>

#include "gamecore/skills/skill.h"

class SkillWizardBeam : public Skill {
 public:
  SkillWizardBeam();
  Spell* cast(int rank, Creature* caster, Point3 castPoint, short yaw) override;
  void getRankDescription(unsigned short* buf, int rank) override;
  int getSkillPointCost(int rank) override;
  int getLevelRequirement(int rank) override;
  float getEnergyCost(int rank) override;
  _texture* getIcon() override;
  void initRamps() override;
};

// A rope of N points relative to its root (point 0 stays at the root), each
// with a velocity: laid out straight, pulled toward a goal, and relaxed each
// frame toward a straight line of a segment length along a direction.
template <int N>
struct SpringChain {
  Point3 points[N];
  Point3 velocities[N];

  // Straight along dir, `length` between points, at rest.
  void lay(Point3 dir, float length) {
    for (int k = 0; k < N; ++k) {
      points[k] = {dir.x * k * length, dir.y * k * length, dir.z * k * length};
      velocities[k] = {0, 0, 0};
    }
  }
  // Moves point k a share (k x step)^3 of the way to the goal (relative to the
  // root): the tip lands on it, the inner points follow less.
  void pull(Point3 goal, float step) {
    for (int k = 1; k < N; ++k) {
      const float w = static_cast<float>(k) * step;
      const float f = w * w * w;
      Point3& p = points[k];
      p = {p.x + (goal.x - p.x) * f, p.y + (goal.y - p.y) * f, p.z + (goal.z - p.z) * f};
    }
  }
  // One spring step toward points a segment `rest` apart along `rest`'s
  // direction, each point then held at `length` from the one before.
  void relax(Point3 rest, float length) {
    for (int k = 1; k < N; ++k) {
      Point3& p = points[k];
      Point3& v = velocities[k];
      const Point3 prev = points[k - 1];
      p = {p.x + v.x, p.y + v.y, p.z + v.z};
      Point3 e = {prev.x + rest.x, prev.y + rest.y, prev.z + rest.z};
      if (k < N - 1) {
        const Point3 next = points[k + 1];
        e = {(3.0f * e.x + (next.x + prev.x) * 0.5f) * 0.25f, (3.0f * e.y + (next.y + prev.y) * 0.5f) * 0.25f,
             (3.0f * e.z + (next.z + prev.z) * 0.5f) * 0.25f};
      }
      v = {(v.x + (e.x - p.x) * 0.060439996f) * 0.85499996f, (v.y + (e.y - p.y) * 0.060439996f) * 0.85499996f,
           (v.z + (e.z - p.z) * 0.060439996f) * 0.85499996f};
      const Point3 d = {p.x - prev.x, p.y - prev.y, p.z - prev.z};
      const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
      // A point that fell on its neighbour takes the rest direction.
      const Point3 u = len > 0.0f ? Point3{d.x / len, d.y / len, d.z / len} : rest;
      const float k2 = len > 0.0f ? length : 1.0f;
      p = {prev.x + u.x * k2, prev.y + u.y * k2, prev.z + u.z * k2};
    }
  }
};

constexpr int kBeamPoints = 6;
constexpr int kBranchPoints = 4;
constexpr int kBeamBranches = 6;
constexpr int kBeamPulses = 5;

class SpellWizardBeam : public Spell {
 public:
  SpellWizardBeam(int rank, Creature* caster, Skill* skill);
  ~SpellWizardBeam() override;
  void run(Point3 castPoint, short yaw) override;

  // The enemy nearest the tip within reach, or null; *flat is its
  // horizontal distance from the hands.
  GameObject* findTarget(Point3 castPoint, Point3 tip, float* flat);
  // Up to branchCount enemies about the tip, first in the box's order.
  int findBranchTargets(Point3 tip, GameObject* main, GameObject** out, float* flat);
  void glow(GameObject* target);
  void outline(GameObject* target);
  void strike(GameObject* target, float base);
  void drawBeam(Point3 castPoint, Point3 side);
  void runPulses(Point3* beam);
  // The beam's scale and the branches' scale at the rank.
  float scale1() const { return restSegmentLength * 0.5f; }
  float scale3() const { return branchRestLength * (1.0f / 3.0f); }

  uint8_t beamStarted = 0;
  uint8_t branchesStarted = 0;
  int32_t coreTrail = 0, braidTrailA = 0, braidTrailB = 0;
  SpringChain<kBeamPoints> beam = {};
  int32_t branchCount = 0;
  int32_t branchTrailsA[kBeamBranches] = {};
  int32_t branchTrailsB[kBeamBranches] = {};
  SpringChain<kBranchPoints> branches[kBeamBranches] = {};
  float branchLengths[kBeamBranches] = {};
  float branchRestLength = 0.0f;
  float segmentLength = 0.0f;
  float restSegmentLength = 0.0f;
  struct Pulse {
    int32_t trail = 0;
    int32_t start = -100000;
  } pulses[kBeamPulses];
  uint32_t beamColour = 0;
  int32_t outlineTrail = 0;
};

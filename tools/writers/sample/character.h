// A small procedural character for tests and the sample disc: nine bones
// (hips, spine, head, two two-piece arms, two legs), its animations (idle,
// walk with root motion and footsteps, a weapon swing with a strike marker and
// sound events, a turn on the spot with root yaw), and its model (see
// model_writer.h), whose right forearm carries an attachment point.
//
// Bind pose: every bone unrotated, at the model-space positions below (units;
// the character stands about 70 units tall, facing +y). Bind offsets are the
// negated bind positions, so that mesh vertices are written in model space.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "tools/writers/graphics/anim_writer.h"
#include "tools/writers/graphics/model_writer.h"

namespace toolwriters {

enum CharacterBone {
  kCharHips,
  kCharSpine,
  kCharHead,
  kCharArmL,
  kCharForearmL,
  kCharArmR,
  kCharForearmR,
  kCharLegL,
  kCharLegR,
  kCharacterBones
};

struct CharacterBoneDef {
  const char* name;
  int level;
  std::array<double, 3> bindPosition;  // model space
  std::array<double, 3> extent;        // half sizes of the bone's box mesh
  std::array<double, 3> meshCentre;    // box centre relative to the bone
};
const CharacterBoneDef& characterBone(int bone);

// The bone's rest translation from its parent (model root for the hips).
std::array<double, 3> characterRestOffset(int bone);

// A build of the character: scales of the sample's proportions. Height
// scales every bone's height and its mesh's height (the feet stay on the
// ground), breadth the bones' places side to side and their meshes' width
// and depth, head the head's mesh (and what a look sets on it). With atlas
// the body's texture is read in four quarters (skin at s, t 0-0.5, tunic
// 0.5-1, 0-0.5, trousers 0-0.5, 0.5-1, boots 0.5-1, 0.5-1) and each leg is
// two boxes, trousers over boots; without it every face shows the whole
// texture. Turned, the character faces -y as the game's bodies do (drawn at
// a yaw it faces that way; its right side at -x), its walk goes along -y and
// what it holds is turned with it. The default build is the sample
// character itself.
struct CharacterBuild {
  double height = 1.0;
  double breadth = 1.0;
  double head = 1.0;
  bool atlas = false;
  bool turned = false;
};
CharacterBoneDef characterBone(int bone, const CharacterBuild& build);
std::array<double, 3> characterRestOffset(int bone, const CharacterBuild& build);
// Where a point of the sample character's model space lies on a build: x and
// y by breadth, z by height, then turned when the build is.
std::array<float, 3> characterScaled(const std::array<float, 3>& p, const CharacterBuild& build);

enum class CharacterMove { Idle, Walk, Swing, Turn, Spin };
constexpr int kCharacterWalkFrames = 60;
constexpr double kCharacterWalkSpeed = 1.5;  // units per frame along +y
constexpr int kCharacterSwingFrames = 40;
constexpr int kCharacterSwingStrikeFrame = 20;
const char* characterMoveName(CharacterMove move);  // "idle", "walk", "swing", "turn", "spin"
AnimWriter characterAnimation(CharacterMove move, const CharacterBuild& build = {});

// The character's model: chunks 0 body (hips, spine, head), 1 left arm,
// 2 right arm, 3 legs, 4 cape (hidden unless chunk group 0 shows it; group 1
// hides the left arm); level of detail 0 boxes of two strips a face, level 1
// of one; attachment point 0 in the right hand, 1 on the back; nine shadow
// points; one collision entry.
enum CharacterChunk { kChunkBody, kChunkArmL, kChunkArmR, kChunkLegs, kChunkCape, kCharacterChunks };
// A build's model keeps the chunks, tables and attachment points, moved with
// its bones; `lods` 1 writes one level, the coarser (for the small sets).
ModelWriter characterModel(const CharacterBuild& build = {}, int lods = 2);
// A sword for the right hand (attachment point 0): one rigid chunk along +z,
// trail points from the hilt to the tip, a glow point at the tip, and the
// halo flag.
ModelWriter characterSword();
// A flat square of ground, 400 units a side at height 0, one chunk.
ModelWriter groundModel();

// A resource of the character by piece name: an animation's name ("idle",
// "walk", "swing", "turn", "spin"), "model", "sword" or "ground". Throws WriterError
// for another name.
Bytes characterResource(const std::string& piece);

// The animations a player model lump holds for character type 0-9: every
// ".anm" name of the type's 112-row map and each wield mode's standing idle,
// once each, with the sample character's move that stands for it (walks and
// jogs the walk with its root motion, attack strokes, slams and throws the
// swing with its strike marker, everything else the idle).
struct PlayerAnimation {
  std::string name;
  CharacterMove move;
  // The game writes events into this one's header when it plays it: it
  // shares its bytes with no other name.
  bool ownBytes = false;
};
std::vector<PlayerAnimation> playerAnimations(int type);

// A bone's pose at a frame: translation from its parent, rotation x, y, z, w.
struct TrackSample {
  int frame;
  std::array<double, 3> t;
  std::array<double, 4> q;
};
// Sets the bone's initial pose from the first sample (at frame 0) and adds
// velocity keys that move it linearly from sample to sample, correcting for
// the file's fixed-point steps so that it lands on every sample.
void addSampledTrack(AnimWriter& w, int bone, const std::vector<TrackSample>& samples);

// Rotation of `radians` about a unit axis, as x, y, z, w.
std::array<double, 4> axisAngle(double ax, double ay, double az, double radians);
std::array<double, 4> quatProduct(const std::array<double, 4>& a, const std::array<double, 4>& b);

}  // namespace toolwriters

// Creatures for the sample disc: a body and its animations described by a
// small text source (data/creatures/), written as a ".vif" model (see
// model_writer.h) and ".anm" animations (see anim_writer.h). One statement per
// line, '#' starts a comment; lengths in units, angles in degrees, model space
// with the creature facing -y, its left +x and up +z (as the game turns a
// creature's model by its yaw):
//
//   bone NAME PARENT X Y Z          a bone at its bind position; PARENT is an
//                                   earlier bone or "-" for a root; bones are
//                                   listed depth first (a bone after its
//                                   parent and its parent's earlier children)
//   box CHUNK BONE CX CY CZ HX HY HZ   a box of half sizes HX, HY, HZ around a
//                                   centre, on the bone, in chunk CHUNK (0-63)
//   hidden CHUNK...                 chunks hidden unless a chunk group shows them
//   group SHOW HIDE                 a chunk group: comma-separated chunk lists
//                                   ("-" none)
//   shadow BONE X Y Z RADIUS        a shadow point
//   attach BONE X Y Z               an attachment point (their order numbers them)
//   hold POINT                      a held model: drawn at its holder's
//                                   attachment POINT (0-127) by default
//   anim NAME FRAMES                an animation of FRAMES frames (60 a second);
//                                   its statements follow up to "end":
//     key FRAME BONE RX RY RZ [TX TY TZ]   the bone's pose at the frame: turned
//                                   about x, then y, then z, and moved from its
//                                   rest place by T (the root's T is root motion
//                                   when it changes over the animation); a
//                                   bone's pose holds before its first key and
//                                   after its last, and runs straight between
//     sound FRAME NAME [VOLUME]     a sound event: the sample of that name
//     marker INDEX SECONDS FLAGS    one of the four event entries (0-3)
//   end
//
// A bone's rest pose is its bind position relative to its parent, unturned.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "tools/writers/bytes.h"
#include "tools/writers/graphics/anim_writer.h"
#include "tools/writers/graphics/model_writer.h"

namespace toolwriters {

struct CreatureBone {
  std::string name;
  int parent = -1;
  int level = 0;
  std::array<double, 3> bind{0, 0, 0};
};

struct CreatureBox {
  int chunk = 0;
  int bone = 0;
  std::array<float, 3> centre{0, 0, 0};
  std::array<float, 3> half{1, 1, 1};
};

struct CreatureKey {
  int frame = 0;
  int bone = 0;
  std::array<double, 3> degrees{0, 0, 0};
  std::array<double, 3> offset{0, 0, 0};
};

struct CreatureMarker {
  int index = 0;
  float seconds = 0.0f;
  int flags = 0;
};

struct CreatureSound {
  int frame = 0;
  std::string name;
  int volume = 0;
};

struct CreatureAnimation {
  std::string name;
  int frames = 1;
  std::vector<CreatureKey> keys;
  std::vector<CreatureSound> sounds;
  std::vector<CreatureMarker> markers;
};

struct CreatureSource {
  std::vector<CreatureBone> bones;
  std::vector<CreatureBox> boxes;
  uint64_t hidden = 0;
  std::vector<std::pair<uint64_t, uint64_t>> groups;
  std::vector<ModelShadowPoint> shadows;
  std::vector<ModelAttachment> attachments;
  std::vector<CreatureAnimation> animations;
  int holdPoint = -1;  // the holder's attachment a held model is drawn at; -1 none
};

// Throws WriterError naming the line for anything it does not read.
CreatureSource parseCreatureSource(const std::string& text);
// The body model: one level of detail, boxes of one strip a face.
Bytes creatureModel(const CreatureSource& source);
// An animation of the source by index.
Bytes creatureAnimation(const CreatureSource& source, size_t index);

// Every resource of a creature: "NAME.vif" and each animation's "ANIM.anm";
// a NAME of "-" writes the animations alone (sound sequences, which play their
// events on no body).
struct CreatureResource {
  std::string name;
  Bytes bytes;
};
std::vector<CreatureResource> creatureResources(const std::string& name, const CreatureSource& source);

// A small crawling creature for tests and fuzz seeds: four bones in three
// chunks (one hidden, shown by a chunk group), shadow and attachment points,
// and an animation with root motion, a sound event and an event entry.
const char* smallCreatureSource();

}  // namespace toolwriters

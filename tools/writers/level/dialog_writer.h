// Writes spoken-line resources: ".dbin" dialogue nodes (1,096 bytes each:
// count byte, condition, text key, voice, speaker, option count, twelve
// 84-byte answer options) and ".cut" cut scenes (a 164-byte header with the
// flags, the action and actor lists' offsets and counts, the light scale and
// the music name; 20-byte actions sorted by time; 44-byte actors).
//
// Dialogue source, one statement a line, '#' starts a comment:
//   node                       starts a node (the first node's count byte is
//                              the number of nodes)
//   condition NAME             the node's start condition (script function)
//   text KEY                   the line's text key
//   voice NAME                 the voice ("NAME.vag", "NAME.anm")
//   speaker NAME               the object that speaks it (cut scenes)
//   option KEY COND ACTION NEXT  an answer; "-" for an empty condition or
//                              action, NEXT -1 ends the dialogue
//
// Cut-scene source:
//   flags N                    header flags (0x2 and 0x4 reserve three
//                              records each after the actions)
//   light N                    character light scale in tenths
//   music NAME                 the music piece's name in the dialogue table
//   actor CLASS X Y Z YAW SLOT CREATE
//   action TIME ACTOR KIND P0 P1 P2   ACTOR: an index, "camera" (-100) or
//                              "scene" (-99)
#pragma once

#include <string>
#include <vector>

#include "tools/writers/bytes.h"

namespace toolwriters {

constexpr int kDialogNodeBytes = 1096;
constexpr int kCutHeaderBytes = 164;
constexpr int kCutActionBytes = 20;
constexpr int kCutActorBytes = 44;

struct DialogOptionSource {
  std::string text, condition, action;
  int next = -1;
};
struct DialogNodeSource {
  std::string condition, text, voice, speaker;
  std::vector<DialogOptionSource> options;
  int declaredOptions = -1;  // -1: the number of options given
};

// The ".dbin" resource. Throws WriterError for a string longer than its
// field (less its NUL) or more than 12 options; `countByte` overrides node
// 0's count byte (tests of readers), -1 writes the node count.
Bytes dialogResource(const std::vector<DialogNodeSource>& nodes, int countByte = -1);
std::vector<DialogNodeSource> parseDialogSource(const std::string& text);

struct CutActorSource {
  std::string name;
  float x = 0, y = 0, z = 0;
  int yaw = 0, thinkSlot = 0, create = 0;
};
struct CutActionSource {
  float time = 0;
  int actor = 0, kind = 0;
  int p[3] = {0, 0, 0};
};
struct CutSceneSource {
  uint32_t flags = 0;
  int light = 10;
  std::string music;
  std::vector<CutActorSource> actors;
  std::vector<CutActionSource> actions;
};

// The ".cut" resource: header, actions (with three zero records reserved for
// each of flags 0x2 and 0x4), then actors. Actions must be sorted by time.
Bytes cutSceneResource(const CutSceneSource& scene);
CutSceneSource parseCutSceneSource(const std::string& text);

}  // namespace toolwriters

// Spoken lines, shared by the NPC dialogue and the cut-scene player: the
// ".dbin" node resource (an array of 1,096-byte nodes with a line's text key,
// voice, speaker and up to twelve answer options), the script hooks of its
// conditions and actions, the voice's duration, the talk animation a speaking
// creature plays and the lip-sync correction that keeps a line animation in
// step with the voice stream.
//
// Node resources are disc bytes: every field is read within its own bytes
// (a string without a NUL ends at its field's end), counts are clamped to
// what the resource holds and indices are checked before use.
#pragma once

#include <cstdint>
#include <string>

struct AnimationHeader;
struct AnimationState;
class Creature;

constexpr int kDlgNodeBytes = 1096;
constexpr int kDlgOptionBytes = 84;
constexpr int kDlgMaxOptions = 12;
constexpr int kDlgConditionChars = 32;
constexpr int kDlgKeyChars = 16;
constexpr int kDlgSpeakerChars = 19;

struct DlgOption {
  char text[kDlgKeyChars];
  char condition[kDlgConditionChars];
  char action[kDlgConditionChars];
  uint8_t next[4];  // i32, -1 ends the dialogue
};
static_assert(sizeof(DlgOption) == kDlgOptionBytes, "answer options are 84 bytes");

struct DlgPacket {
  int8_t count;  // nodes of the whole resource (node 0 only)
  char condition[kDlgConditionChars];
  char text[kDlgKeyChars];
  char voice[kDlgKeyChars];
  char speaker[kDlgSpeakerChars];
  uint8_t optionCount[4];  // i32
  DlgOption options[kDlgMaxOptions];
};
static_assert(sizeof(DlgPacket) == kDlgNodeBytes, "dialogue nodes are 1,096 bytes");

// A node resource resolved against its size: `count` nodes lie at `nodes`.
struct DlgNodes {
  const DlgPacket* nodes = nullptr;
  int count = 0;
  const DlgPacket* at(int i) const { return i >= 0 && i < count ? nodes + i : nullptr; }
};

// The nodes of a resource of `size` bytes: the NPC dialogue counts them by
// byte 0 of node 0, never more than the size holds (`byCount`); cut scenes by
// the size alone. Null data or a size below one node gives no nodes.
DlgNodes dlgNodesOf(const void* data, int size, bool byCount);

// A string field read within its bytes.
std::string dlgField(const char* field, int chars);
int32_t dlgOptionCount(const DlgPacket* node);  // clamped to 0..12
int32_t dlgOptionNext(const DlgOption* option);

// A condition holds when the script answers non-zero; a function the script
// lacks answers -1 and so holds. Empty names are never run: an empty
// condition holds for answers, and never picks a start node.
bool dlgConditionHolds(const char* field, int chars);
void dlgRunAction(const char* field, int chars);

// The NPC dialogue's start node: the first of the nodes whose condition is
// not empty and holds, else 0.
int dlgStartNode(const DlgNodes& nodes);

// Voice bytes of the dialogue audio as seconds and as animation frames (60
// a second).
float dlgVoiceSeconds(int bytes);
float dlgVoiceFrames(int bytes);

// The talk animation of a line: a loaded line animation blended in as the
// talking component (flag 0x20) with the idle appended behind it; otherwise
// "talk" with the idle delayed until the voice has ended plus `extraFrames`;
// otherwise nothing. Returns the idle component appended behind a line
// animation (cut scenes adjust it), or -1.
int dlgStartTalk(Creature* speaker, AnimationHeader* lineAnimation, AnimationHeader* idle, int voiceBytes,
                 float extraFrames);

// The lip-sync correction of one speaker: recomputed when the stream's played
// byte count changes, applied to every component every frame.
struct LipSync {
  int lastPlayed = -1;
  float correction = 0.0f;
  // `played` is the dialogue stream's played byte count.
  void run(AnimationState* state, int played);
};

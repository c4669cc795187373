/*
 * Dialogue nodes arrive as raw bytes and leave here as a bounded node list, decoded fields, script
 * calls and animation set-up. dlgNodesOf settles the count once, and the walk for a start node
 * trusts that count. Conditions and actions both go through scriptStart, so testing a condition
 * runs its script. dlgStartTalk and LipSync::run meet in the speaker's animation state: a line
 * animation is added with 0x26, which contains the 0x20 bit the correction searches for, while the
 * plain "talk" is added with 3 and is not corrected.
 */
#include "gamecore/ui/dialognode.h"

#include <cmath>
#include <cstring>

#include "gamecore/creatures1/creature.h"
#include "gamecore/graphics/anim.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/script.h"

namespace {
// The dialogue audio plays 13,714.29 bytes a second.
constexpr float kSecondsPerVoiceByte = 7.29167e-5f;

// Widening each byte to uint32_t before the shift keeps a high top byte from overflowing a signed
// int; FF FF FF FF becomes -1.
int32_t le32(const uint8_t* b) {
  return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                              static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
}
}  // namespace

DlgNodes dlgNodesOf(const void* data, int size, bool byCount) {
  DlgNodes n;
  if (!data || size < kDlgNodeBytes) return n;
  n.nodes = static_cast<const DlgPacket*>(data);
  n.count = size / kDlgNodeBytes;
  if (byCount) {
    // The declared count is signed and can only lower the total: 3,288 bytes hold three nodes, so
    // 5 leaves 3, 2 leaves 2 and a byte of 0xFF (-1) leaves none.
    const int declared = n.nodes[0].count;
    if (declared < n.count) n.count = declared < 0 ? 0 : declared;
  }
  if (n.count == 0) n.nodes = nullptr;
  return n;
}

std::string dlgField(const char* field, int chars) { return std::string(field, strnlen(field, static_cast<size_t>(chars))); }

int32_t dlgOptionCount(const DlgPacket* node) {
  const int32_t n = le32(node->optionCount);
  return n < 0 ? 0 : n > kDlgMaxOptions ? kDlgMaxOptions : n;
}

int32_t dlgOptionNext(const DlgOption* option) { return le32(option->next); }

bool dlgConditionHolds(const char* field, int chars) {
  const std::string name = dlgField(field, chars);
  return name.empty() || scriptStart(name.c_str()) != 0;
}

void dlgRunAction(const char* field, int chars) {
  const std::string name = dlgField(field, chars);
  if (!name.empty()) scriptStart(name.c_str());
}

int dlgStartNode(const DlgNodes& nodes) {
  for (int i = 0; i < nodes.count; ++i) {
    // The loop stops at the first condition that holds, so scripts of later nodes are not run.
    const std::string name = dlgField(nodes.nodes[i].condition, kDlgConditionChars);
    if (!name.empty() && scriptStart(name.c_str()) != 0) return i;
  }
  return 0;
}

float dlgVoiceSeconds(int bytes) { return static_cast<float>(bytes) * kSecondsPerVoiceByte; }
float dlgVoiceFrames(int bytes) { return dlgVoiceSeconds(bytes) * 60.0f; }

int dlgStartTalk(Creature* speaker, AnimationHeader* lineAnimation, AnimationHeader* idle, int voiceBytes,
                 float extraFrames) {
  if (!speaker) return -1;
  AnimationState* s = &speaker->anim;
  if (lineAnimation) {
    animAddTransitionTo(s, lineAnimation, 0.3f, 0x26);
    if (!idle) return -1;
    animAddToEnd(s, idle, 3);
    return s->count - 1;
  }
  AnimationHeader* talk = objectFindAnimation(speaker, "talk");
  if (!talk) return -1;
  animAddTransitionTo(s, talk, 0.3f, 3);
  if (idle) {
    animAddTransitionTo(s, idle, 0.4f, 3);
    // A negative time makes the idle wait: 13,714 voice bytes and 30 extra frames start it at
    // about -90.
    if (s->count > 0) s->slots[s->count - 1].time = -(dlgVoiceFrames(voiceBytes) + extraFrames);
  }
  return -1;
}

void LipSync::run(AnimationState* state, int played) {
  if (!state) return;
  const int talking = animFindComponentWithFlags(state, 0x20);
  if (talking < 0) return;
  if (played != lastPlayed) {
    // With 14,738 bytes played the voice stands at about 1.0 s; a component at time 60 counts as
    // 0.93 s, which is behind by more than 0.02, so 0.1 is added per call.
    const float voice = dlgVoiceSeconds(played - 1024);
    const float animation = state->slots[talking].time / 60.0f - 0.07f;
    if (std::fabs(voice - animation) < 0.02f)
      correction = 0.0f;
    else
      correction = animation < voice ? 0.1f : -0.1f;
    lastPlayed = played;
  }
  if (correction != 0.0f)
    for (int i = 0; i < state->count; ++i) state->slots[i].time += correction;
}

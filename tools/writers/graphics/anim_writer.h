// Writes ".anm" animations: the 80-byte header, the bit-packed key stream
// (initial pose, then velocity keys), the bind offsets and bone levels, the
// four time markers, the sound-name table and the sound-event timeline.
//
// Layout written (offsets from the resource's start):
//   0    header
//   80   key stream, 16-bit words, bits most significant first
//   ...  bind offsets (bones x 8 bytes) directly after the stream's last
//        word: the game bounds the stream by the table that follows it, so
//        no padding may sit between them
//   ...  bone levels (bones x 1 byte), padding to 4
//   ...  sound-name table {name offset, 0} ended by a zero entry, the names
//   ...  padding to 4, sound events (28 bytes each) ended by frame 0x7FFFFFFF
//
// Values are given in the file's own fixed-point units so that tests can
// compute exactly what the game decodes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/writers/bytes.h"

namespace toolwriters {

// Bone pose at frame 0: translation in 1/64 units, rotation quaternion in
// 1/4096 (w, x, y, z).
struct AnimPose {
  std::array<int32_t, 3> t{0, 0, 0};
  std::array<int32_t, 4> q{4096, 0, 0, 0};
};

// From `frame` on, the bone moves at this velocity: translation x, y, z in
// 1/256 units per frame, or rotation x, y, z, w in 1/131072 per frame.
struct AnimKey {
  int frame = 0;
  bool translation = true;
  int bone = 0;
  std::array<int32_t, 4> v{0, 0, 0, 0};
};

struct AnimSoundEvent {
  int32_t frame = 0;
  int16_t sound = 0;
  int8_t randomGroup = 0;
  int8_t pitch = 0;
  int8_t pitchVariation = 0;
  int8_t volume = 0;
  int8_t volumeVariation = 0;
  int8_t delayVariation = 0;
};

class AnimWriter {
 public:
  AnimWriter(int boneCount, int length);

  // level: depth in the hierarchy (depth-first order); bind offset in 1/64 units.
  void setBone(int bone, int level, int16_t bindX = 0, int16_t bindY = 0, int16_t bindZ = 0);
  void setPose(int bone, const AnimPose& pose);
  // Keys may be added in any order; they are written by frame (stable). Gaps
  // of more than 255 frames get keys that restate a running velocity.
  void addKey(const AnimKey& key);
  void setMarker(int index, float seconds, uint8_t flags);
  // Returns the sound number of the name.
  int addSoundName(const std::string& name);
  void addSoundEvent(const AnimSoundEvent& event);
  void setSoundGroup(uint8_t group) { soundGroup_ = group; }
  void setVersion(uint8_t version) { version_ = version; }
  void setBoneMask(uint64_t mask) { boneMask_ = mask; }

  int boneCount() const { return boneCount_; }
  int length() const { return length_; }

  // The resource. Throws WriterError for a value that needs more than 16
  // bits, a bone outside the animation or a level that breaks the hierarchy.
  Bytes build() const;

 private:
  struct Bone {
    int level = 0;
    int16_t bind[3] = {0, 0, 0};
    AnimPose pose;
  };
  struct Marker {
    float seconds = 0.0f;
    uint8_t flags = 0;
  };
  int boneCount_;
  int length_;
  std::vector<Bone> bones_;
  std::vector<AnimKey> keys_;
  Marker markers_[4];
  std::vector<std::string> soundNames_;
  std::vector<AnimSoundEvent> events_;
  uint8_t soundGroup_ = 0;
  uint8_t version_ = 2;
  uint64_t boneMask_ = 0;
};

// The bits of a key stream, for writers and tests: fields most significant
// first, packed into 16-bit words.
class BitWriter {
 public:
  void put(uint32_t value, int width);
  void putSigned(int32_t value, int width);
  // Smallest width (1 to 16) that holds every value as two's complement;
  // throws WriterError when none does.
  static int widthFor(const int32_t* values, int count);
  std::vector<uint16_t> words() const;
  size_t bits() const { return bits_.size(); }

 private:
  std::vector<bool> bits_;
};

}  // namespace toolwriters

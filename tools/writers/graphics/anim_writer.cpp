#include "tools/writers/graphics/anim_writer.h"

#include <algorithm>
#include <cstring>

namespace toolwriters {

// ---- bits ----------------------------------------------------------------------------

void BitWriter::put(uint32_t value, int width) {
  for (int i = width - 1; i >= 0; --i) bits_.push_back(((value >> i) & 1) != 0);
}

void BitWriter::putSigned(int32_t value, int width) { put(static_cast<uint32_t>(value), width); }

int BitWriter::widthFor(const int32_t* values, int count) {
  for (int w = 1; w <= 16; ++w) {
    int32_t lo = -(1 << (w - 1)), hi = (1 << (w - 1)) - 1;
    bool fits = true;
    for (int i = 0; i < count && fits; ++i) fits = values[i] >= lo && values[i] <= hi;
    if (fits) return w;
  }
  throw WriterError("animation value does not fit 16 bits");
}

std::vector<uint16_t> BitWriter::words() const {
  std::vector<uint16_t> out((bits_.size() + 15) / 16, 0);
  for (size_t i = 0; i < bits_.size(); ++i)
    if (bits_[i]) out[i / 16] = static_cast<uint16_t>(out[i / 16] | (0x8000u >> (i % 16)));
  return out;
}

// ---- the writer ------------------------------------------------------------------------

AnimWriter::AnimWriter(int boneCount, int length) : boneCount_(boneCount), length_(length) {
  if (boneCount < 1 || boneCount > 64) throw WriterError("an animation has 1 to 64 bones");
  if (length < 0) throw WriterError("an animation's length is not negative");
  bones_.resize(static_cast<size_t>(boneCount));
}

void AnimWriter::setBone(int bone, int level, int16_t bindX, int16_t bindY, int16_t bindZ) {
  if (bone < 0 || bone >= boneCount_) throw WriterError("bone outside the animation");
  Bone& b = bones_[static_cast<size_t>(bone)];
  b.level = level;
  b.bind[0] = bindX;
  b.bind[1] = bindY;
  b.bind[2] = bindZ;
}

void AnimWriter::setPose(int bone, const AnimPose& pose) {
  if (bone < 0 || bone >= boneCount_) throw WriterError("bone outside the animation");
  bones_[static_cast<size_t>(bone)].pose = pose;
}

void AnimWriter::addKey(const AnimKey& key) {
  if (key.bone < 0 || key.bone >= 64) throw WriterError("key for a bone outside 0 to 63");
  if (key.frame < 0) throw WriterError("key before frame 0");
  keys_.push_back(key);
}

void AnimWriter::setMarker(int index, float seconds, uint8_t flags) {
  if (index < 0 || index > 3) throw WriterError("an animation has four markers");
  markers_[index] = Marker{seconds, flags};
}

int AnimWriter::addSoundName(const std::string& name) {
  if (name.empty()) throw WriterError("empty sound name");
  soundNames_.push_back(name);
  return static_cast<int>(soundNames_.size()) - 1;
}

void AnimWriter::addSoundEvent(const AnimSoundEvent& event) {
  if (event.frame == 0x7FFFFFFF) throw WriterError("frame 0x7FFFFFFF ends the event list");
  events_.push_back(event);
}

namespace {

void putS16(Bytes& out, int16_t v) { putU16(out, static_cast<uint16_t>(v)); }
void putF32(Bytes& out, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  putU32(out, v);
}

void putKey(BitWriter& bits, int delta, bool translation, int bone, const int32_t* v) {
  int n = translation ? 3 : 4;
  int w = BitWriter::widthFor(v, n);
  bits.put(static_cast<uint32_t>(delta), 8);
  bits.put(translation ? 1 : 0, 1);
  bits.put(static_cast<uint32_t>(bone), 6);
  bits.put(static_cast<uint32_t>(w - 1), 4);
  for (int k = 0; k < n; ++k) bits.putSigned(v[k], w);
}

}  // namespace

Bytes AnimWriter::build() const {
  for (int b = 0; b < boneCount_; ++b) {
    int level = bones_[static_cast<size_t>(b)].level;
    int limit = b == 0 ? 0 : bones_[static_cast<size_t>(b) - 1].level + 1;
    if (level < 0 || level > limit) throw WriterError("bone levels break the hierarchy");
  }

  BitWriter bits;
  for (const Bone& b : bones_) {
    int tw = BitWriter::widthFor(b.pose.t.data(), 3);
    bits.put(static_cast<uint32_t>(tw - 1), 4);
    for (int32_t v : b.pose.t) bits.putSigned(v, tw);
    int rw = BitWriter::widthFor(b.pose.q.data(), 4);
    bits.put(static_cast<uint32_t>(rw - 1), 4);
    for (int32_t v : b.pose.q) bits.putSigned(v, rw);
  }
  std::vector<AnimKey> keys = keys_;
  std::stable_sort(keys.begin(), keys.end(), [](const AnimKey& a, const AnimKey& b) { return a.frame < b.frame; });
  // The running translation velocity of bone 0, restated across long gaps.
  std::array<int32_t, 4> rootVelocity{0, 0, 0, 0};
  int previous = 0;
  for (const AnimKey& k : keys) {
    while (k.frame - previous > 255) {
      putKey(bits, 255, true, 0, rootVelocity.data());
      previous += 255;
    }
    putKey(bits, k.frame - previous, k.translation, k.bone, k.v.data());
    if (k.translation && k.bone == 0) rootVelocity = k.v;
    previous = k.frame;
  }
  std::vector<uint16_t> words = bits.words();

  const uint32_t n = static_cast<uint32_t>(boneCount_);
  const uint32_t streamAt = 80;
  const uint32_t bindAt = streamAt + 2 * static_cast<uint32_t>(words.size());
  const uint32_t levelsAt = bindAt + 8 * n;
  uint32_t at = (levelsAt + n + 3) & ~3u;
  uint32_t namesAt = 0, eventsAt = 0;
  std::vector<uint32_t> nameText;
  if (!soundNames_.empty()) {
    namesAt = at;
    at += 8 * static_cast<uint32_t>(soundNames_.size() + 1);
    for (const std::string& s : soundNames_) {
      nameText.push_back(at);
      at += static_cast<uint32_t>(s.size()) + 1;
    }
    at = (at + 3) & ~3u;
  }
  if (!events_.empty()) eventsAt = at;

  Bytes out;
  putU32(out, static_cast<uint32_t>(boneCount_));
  putU32(out, static_cast<uint32_t>(length_));
  putU32(out, streamAt);
  putU32(out, bindAt);
  putU32(out, levelsAt);
  for (const Marker& m : markers_) {
    putF32(out, m.seconds);
    putU8(out, m.flags);
    putU8(out, 0);
    putU16(out, 0);
  }
  putU32(out, namesAt);
  putU32(out, eventsAt);
  putU8(out, soundGroup_);
  putU8(out, version_);
  putU16(out, 0);
  putU32(out, 0);  // sequence length: the game computes it
  putU32(out, 0);
  putU32(out, static_cast<uint32_t>(boneMask_));
  putU32(out, static_cast<uint32_t>(boneMask_ >> 32));
  for (uint16_t w : words) putU16(out, w);
  for (const Bone& b : bones_) {
    for (int16_t v : b.bind) putS16(out, v);
    putS16(out, 0);
  }
  for (const Bone& b : bones_) putU8(out, static_cast<uint8_t>(static_cast<int8_t>(b.level)));
  padTo(out, 4);
  if (namesAt) {
    for (uint32_t t : nameText) {
      putU32(out, t);
      putU32(out, 0);
    }
    putU32(out, 0);
    putU32(out, 0);
    for (const std::string& s : soundNames_) putString(out, s);
    padTo(out, 4);
  }
  if (eventsAt) {
    std::vector<AnimSoundEvent> events = events_;
    std::stable_sort(events.begin(), events.end(),
                     [](const AnimSoundEvent& a, const AnimSoundEvent& b) { return a.frame < b.frame; });
    auto putEvent = [&out](int32_t frame, const AnimSoundEvent& e) {
      putU32(out, static_cast<uint32_t>(frame));
      putS16(out, e.sound);
      putU16(out, 0);
      putU8(out, static_cast<uint8_t>(e.randomGroup));
      putU8(out, 0);
      putU8(out, static_cast<uint8_t>(e.pitch));
      putU8(out, static_cast<uint8_t>(e.pitchVariation));
      putU8(out, static_cast<uint8_t>(e.volume));
      putU8(out, static_cast<uint8_t>(e.volumeVariation));
      putU8(out, static_cast<uint8_t>(e.delayVariation));
      for (int i = 0; i < 13; ++i) putU8(out, 0);
    };
    for (const AnimSoundEvent& e : events) putEvent(e.frame, e);
    putEvent(0x7FFFFFFF, AnimSoundEvent{});
  }
  return out;
}

}  // namespace toolwriters

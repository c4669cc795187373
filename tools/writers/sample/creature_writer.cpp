/*
 * Turns a line-based text description of a creature into the bytes of a model and its animations.
 * Parsing checks each statement as it is read and resolves bone names to indices, so a bone must
 * be declared before a statement uses it. The resulting CreatureSource is then only read: the
 * model builder groups its boxes by chunk, and the animation builder turns its sparse keys into
 * one sampled track per bone. Bad input surfaces as a WriterError, and parse errors carry the
 * number of the line reached.
 */
#include "tools/writers/sample/creature_writer.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

#include "tools/writers/sample/character.h"

namespace toolwriters {

namespace {

// std::stod stops at the first character it can't use, so the count of characters consumed is
// compared with the word's length: "12x" consumes 2 of 3 and is refused. It also accepts "inf" and
// "nan", hence the finite test.
double number(const std::string& word) {
  size_t used = 0;
  double v = 0.0;
  try {
    v = std::stod(word, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != word.size() || !std::isfinite(v)) throw WriterError("'" + word + "' is not a number");
  return v;
}

// Goes through number(), so "1e3" is accepted as 1000. The limit of 1e9 keeps the cast within int.
int whole(const std::string& word) {
  const double v = number(word);
  if (v != std::floor(v) || std::fabs(v) > 1e9) throw WriterError("'" + word + "' is not a whole number");
  return static_cast<int>(v);
}

// The range is that of the bits in a 64-bit chunk mask; a larger number would make the shifts by
// this value undefined.
int chunkNumber(const std::string& word) {
  const int c = whole(word);
  if (c < 0 || c > 63) throw WriterError("chunk " + word + " is outside 0 to 63");
  return c;
}

// Bit c stands for chunk c, so "0,2" gives 1 + 4 = 5, and "-" gives a mask with no chunks.
uint64_t chunkList(const std::string& word) {
  if (word == "-") return 0;
  uint64_t mask = 0;
  std::istringstream in(word);
  for (std::string part; std::getline(in, part, ',');) mask |= uint64_t{1} << chunkNumber(part);
  return mask;
}

// The rotation of the Euler angles: about x first, then y, then z.
std::array<double, 4> eulerDegrees(const std::array<double, 3>& d) {
  const double k = M_PI / 180.0;
  return quatProduct(axisAngle(0, 0, 1, d[2] * k), quatProduct(axisAngle(0, 1, 0, d[1] * k), axisAngle(1, 0, 0, d[0] * k)));
}

// Bind positions are in model space while a track wants a translation from the parent, so the
// parent's position is subtracted; a root keeps its own. In the small creature, the jaw at (0,
// -14, 12) under the head at (0, -10, 14) gives (0, -4, -2).
std::array<double, 3> restOffset(const CreatureSource& s, int bone) {
  std::array<double, 3> t = s.bones[bone].bind;
  if (const int p = s.bones[bone].parent; p >= 0)
    for (int k = 0; k < 3; ++k) t[k] -= s.bones[p].bind[k];
  return t;
}

}  // namespace

CreatureSource parseCreatureSource(const std::string& text) {
  CreatureSource s;
  std::map<std::string, int> boneIndex;
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  // Non-null while between 'anim' and 'end', and points into s.animations. That vector can't grow
  // in the meantime, because a nested 'anim' is refused, so the pointer stays valid.
  CreatureAnimation* anim = nullptr;
  try {
    while (std::getline(in, line)) {
      ++lineNo;
      if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
      std::istringstream words(line);
      std::vector<std::string> w;
      for (std::string word; words >> word;) w.push_back(word);
      if (w.empty()) continue;
      // Both bounds count the keyword itself, which is why the message subtracts one from each.
      auto need = [&](size_t least, size_t most) {
        if (w.size() < least || w.size() > most)
          throw WriterError("'" + w[0] + "' takes " + std::to_string(least - 1) +
                            (most > least ? " to " + std::to_string(most - 1) : std::string()) + " words");
      };
      auto bone = [&](const std::string& name) {
        auto it = boneIndex.find(name);
        if (it == boneIndex.end()) throw WriterError("no bone '" + name + "'");
        return it->second;
      };
      auto point = [&](size_t from) {
        return std::array<float, 3>{static_cast<float>(number(w[from])), static_cast<float>(number(w[from + 1])),
                                    static_cast<float>(number(w[from + 2]))};
      };
      if (anim) {
        if (w[0] == "end") {
          need(1, 1);
          anim = nullptr;
        } else if (w[0] == "key") {
          // Six words without a move, nine with one. The counts between are wrong too, so need()'s
          // range can't express this.
          if (w.size() != 6 && w.size() != 9) throw WriterError("'key' takes a frame, a bone, three angles and an optional move");
          CreatureKey k;
          k.frame = whole(w[1]);
          // The end frame itself is allowed: an animation of 30 frames may have a key at 30.
          if (k.frame < 0 || k.frame > anim->frames) throw WriterError("key frame " + w[1] + " outside the animation");
          k.bone = bone(w[2]);
          for (int i = 0; i < 3; ++i) k.degrees[i] = number(w[3 + i]);
          if (w.size() == 9)
            for (int i = 0; i < 3; ++i) k.offset[i] = number(w[6 + i]);
          // Keys are later sorted by frame alone and joined by motion from one to the next, so two
          // at one frame would have neither a defined order nor any time between them.
          for (const CreatureKey& other : anim->keys)
            if (other.bone == k.bone && other.frame == k.frame) throw WriterError("two keys of one bone at one frame");
          anim->keys.push_back(k);
        } else if (w[0] == "sound") {
          need(3, 4);
          CreatureSound snd{whole(w[1]), w[2], w.size() == 4 ? whole(w[3]) : 0};
          if (snd.frame < 0 || snd.frame > anim->frames) throw WriterError("sound frame " + w[1] + " outside the animation");
          // The range of the int8_t that creatureAnimation casts the volume to; the marker flags
          // below are likewise held to their uint8_t.
          if (snd.volume < -128 || snd.volume > 127) throw WriterError("a sound's volume is -128 to 127");
          anim->sounds.push_back(snd);
        } else if (w[0] == "marker") {
          need(4, 4);
          CreatureMarker m{whole(w[1]), static_cast<float>(number(w[2])), whole(w[3])};
          if (m.index < 0 || m.index > 3) throw WriterError("an animation has four markers (0 to 3)");
          if (m.flags < 0 || m.flags > 255) throw WriterError("marker flags are one byte");
          anim->markers.push_back(m);
        } else {
          throw WriterError("'" + w[0] + "' inside an animation (missing 'end'?)");
        }
        continue;
      }
      if (w[0] == "bone") {
        need(6, 6);
        if (boneIndex.count(w[1])) throw WriterError("a second bone '" + w[1] + "'");
        if (s.bones.size() >= 64) throw WriterError("at most 64 bones");
        CreatureBone b;
        b.name = w[1];
        if (w[2] != "-") {
          // The new bone isn't in boneIndex yet, so a parent must be an earlier bone and can't be
          // the bone itself. Parent indices are therefore always lower than their children's.
          b.parent = bone(w[2]);
          // The animation writer is given a level and no parent, so order and level together must
          // identify the parent. After hips, head, jaw, leg, another child of head is refused:
          // leg, one level higher than that child, has already closed the head's family.
          b.level = s.bones[b.parent].level + 1;
          // Depth first: every bone since the parent is of its family.
          for (size_t i = static_cast<size_t>(b.parent) + 1; i < s.bones.size(); ++i)
            if (s.bones[i].level < b.level)
              throw WriterError("bone '" + w[1] + "' does not follow its parent's family (bones go depth first)");
        }
        for (int i = 0; i < 3; ++i) b.bind[i] = number(w[3 + i]);
        boneIndex[b.name] = static_cast<int>(s.bones.size());
        s.bones.push_back(b);
      } else if (w[0] == "box") {
        need(9, 9);
        CreatureBox b;
        b.chunk = chunkNumber(w[1]);
        b.bone = bone(w[2]);
        b.centre = point(3);
        b.half = point(6);
        for (float h : b.half)
          if (h <= 0.0f) throw WriterError("a box's half sizes are positive");
        s.boxes.push_back(b);
      } else if (w[0] == "hidden") {
        need(2, 65);
        // Bits are added to the mask, so several 'hidden' lines combine.
        for (size_t i = 1; i < w.size(); ++i) s.hidden |= uint64_t{1} << chunkNumber(w[i]);
      } else if (w[0] == "group") {
        need(3, 3);
        // The chunks to show come first, then those to hide: "group 2 1" gives the masks 4 and 2.
        s.groups.emplace_back(chunkList(w[1]), chunkList(w[2]));
      } else if (w[0] == "shadow") {
        need(6, 6);
        const int r = whole(w[5]);
        if (r < 1 || r > 32767) throw WriterError("a shadow radius is 1 to 32767");
        s.shadows.push_back(ModelShadowPoint{point(2), r, bone(w[1])});
      } else if (w[0] == "attach") {
        need(5, 5);
        ModelAttachment a;
        a.bone = bone(w[1]);
        // Only the position is set, in the matrix's fourth row; the other rows keep their
        // defaults.
        a.m[3] = point(2);
        s.attachments.push_back(a);
      } else if (w[0] == "hold") {
        need(2, 2);
        // The upper limit fits the int8_t used by creatureModel, which takes a negative value to
        // mean that no point was given.
        s.holdPoint = whole(w[1]);
        if (s.holdPoint < 0 || s.holdPoint > 127) throw WriterError("a held model's point is 0 to 127");
      } else if (w[0] == "anim") {
        need(3, 3);
        for (const CreatureAnimation& a : s.animations)
          if (a.name == w[1]) throw WriterError("a second animation '" + w[1] + "'");
        CreatureAnimation a;
        a.name = w[1];
        a.frames = whole(w[2]);
        if (a.frames < 1 || a.frames > 65535) throw WriterError("an animation is 1 to 65535 frames");
        s.animations.push_back(a);
        anim = &s.animations.back();
      } else {
        throw WriterError("unknown statement '" + w[0] + "'");
      }
    }
    if (anim) throw WriterError("animation '" + anim->name + "' has no 'end'");
    if (s.bones.empty()) throw WriterError("a creature has bones");
  } catch (const WriterError& e) {
    // Errors found after the loop, such as a missing 'end', carry the number of the last line
    // read.
    throw WriterError("creature source line " + std::to_string(lineNo) + ": " + e.what());
  }
  return s;
}

// The chunk count is the highest number used plus one, and each chunk below it needs a box: boxes
// in chunks 0 and 2 alone fail on chunk 1. Boxes sharing a chunk are joined into one mesh, each
// still tied to its own bone, as with the small creature's head and jaw.
Bytes creatureModel(const CreatureSource& s) {
  int chunks = 0;
  for (const CreatureBox& b : s.boxes) chunks = std::max(chunks, b.chunk + 1);
  if (chunks == 0) throw WriterError("a creature's body has boxes");
  std::vector<std::vector<ModelTriangle>> meshes(static_cast<size_t>(chunks));
  for (const CreatureBox& b : s.boxes) {
    std::vector<ModelTriangle> box = modelBox(b.centre, b.half, b.bone);
    meshes[static_cast<size_t>(b.chunk)].insert(meshes[static_cast<size_t>(b.chunk)].end(), box.begin(), box.end());
  }
  ModelWriter w(chunks);
  for (int c = 0; c < chunks; ++c) {
    if (meshes[static_cast<size_t>(c)].empty()) throw WriterError("chunk " + std::to_string(c) + " has no box");
    w.setChunk(0, c, meshes[static_cast<size_t>(c)]);
  }
  w.setHiddenMask(s.hidden);
  for (const auto& [show, hide] : s.groups) w.addChunkGroup(show, hide);
  for (const ModelAttachment& a : s.attachments) w.addAttachment(a);
  if (s.holdPoint >= 0) w.setAttachPoint(static_cast<int8_t>(s.holdPoint));
  if (!s.shadows.empty()) w.setShadowPoints(s.shadows);
  return w.build();
}

// Builds every bone's track, including bones without keys, then adds markers and sounds. An index
// past the last animation throws std::out_of_range from at().
Bytes creatureAnimation(const CreatureSource& s, size_t index) {
  const CreatureAnimation& a = s.animations.at(index);
  AnimWriter w(static_cast<int>(s.bones.size()), a.frames);
  for (size_t b = 0; b < s.bones.size(); ++b) {
    const CreatureBone& bone = s.bones[b];
    auto fixed = [](double v) {
      // Negated and stored in steps of 1/64 unit, so a bind height of 14 becomes -896. Because of
      // the negation 512 still fits, as -32768, while -512 doesn't.
      const long r = std::lround(-v * 64.0);
      if (r < -32768 || r > 32767) throw WriterError("a bind position beyond 512 units");
      return static_cast<int16_t>(r);
    };
    w.setBone(static_cast<int>(b), bone.level, fixed(bone.bind[0]), fixed(bone.bind[1]), fixed(bone.bind[2]));
    std::vector<CreatureKey> keys;
    for (const CreatureKey& k : a.keys)
      if (k.bone == static_cast<int>(b)) keys.push_back(k);
    // The source may list keys in any order, but the track has to run forward in time.
    std::sort(keys.begin(), keys.end(), [](const CreatureKey& x, const CreatureKey& y) { return x.frame < y.frame; });
    const std::array<double, 3> rest = restOffset(s, static_cast<int>(b));
    // A key's move is added to the rest translation rather than replacing it: hips resting at (0,
    // 4, 10) with a move of (0, -4, 2) stand at (0, 0, 12). Without a key the result is the rest
    // pose, unrotated.
    auto sample = [&](int frame, const CreatureKey* k) {
      TrackSample t{frame, rest, {0, 0, 0, 1}};
      if (k) {
        for (int i = 0; i < 3; ++i) t.t[i] += k->offset[i];
        t.q = eulerDegrees(k->degrees);
      }
      return t;
    };
    std::vector<TrackSample> track;
    // addSampledTrack takes the initial pose from a sample at frame 0. A bone without keys gets
    // its rest pose there; one keyed later holds its first key's pose from the start, as the jaw
    // does until frame 5.
    if (keys.empty() || keys.front().frame > 0) track.push_back(sample(0, keys.empty() ? nullptr : &keys.front()));
    for (const CreatureKey& k : keys) {
      TrackSample t = sample(k.frame, &k);
      // The shorter way round from the pose before.
      if (!track.empty()) {
        // q and -q are the same rotation, but moving linearly between opposite signs goes the long
        // way. A turn of 350 degrees has w near -0.996, so after an unrotated pose it is negated
        // and becomes 10 degrees back.
        const auto& q = track.back().q;
        if (q[0] * t.q[0] + q[1] * t.q[1] + q[2] * t.q[2] + q[3] * t.q[3] < 0)
          for (double& v : t.q) v = -v;
      }
      track.push_back(t);
    }
    addSampledTrack(w, static_cast<int>(b), track);
  }
  for (const CreatureMarker& m : a.markers) w.setMarker(m.index, m.seconds, static_cast<uint8_t>(m.flags));
  std::map<std::string, int> names;
  std::vector<CreatureSound> sounds = a.sounds;
  // Stable, so sounds at the same frame keep their source order.
  std::stable_sort(sounds.begin(), sounds.end(), [](const CreatureSound& x, const CreatureSound& y) { return x.frame < y.frame; });
  for (const CreatureSound& snd : sounds) {
    auto it = names.find(snd.name);
    // Each distinct name is added to the file once, and repeated sounds reuse its index.
    if (it == names.end()) it = names.emplace(snd.name, w.addSoundName(snd.name)).first;
    AnimSoundEvent e;
    e.frame = snd.frame;
    e.sound = static_cast<int16_t>(it->second);
    e.volume = static_cast<int8_t>(snd.volume);
    w.addSoundEvent(e);
  }
  return w.build();
}

// The model comes first, then the animations in source order. With the name "-" no model is built,
// so a source without boxes can still supply animations.
std::vector<CreatureResource> creatureResources(const std::string& name, const CreatureSource& s) {
  std::vector<CreatureResource> out;
  if (name != "-") out.push_back({name + ".vif", creatureModel(s)});
  for (size_t i = 0; i < s.animations.size(); ++i)
    out.push_back({s.animations[i].name + ".anm", creatureAnimation(s, i)});
  return out;
}

// A compact example that parses as it stands: its bones run depth first, chunk 2 starts hidden
// with a group that shows it in place of chunk 1, and keys appear both with and without a move.
const char* smallCreatureSource() {
  return
    "bone hips - 0 4 10\n"
    "bone head hips 0 -10 14\n"
    "bone jaw head 0 -14 12\n"
    "bone leg hips 4 6 6\n"
    "box 0 hips 0 4 10 5 5 4\n"
    "box 1 head 0 -10 14 3 3 3\n"
    "box 1 jaw 0 -14 11 2 2 1\n"
    "box 2 leg 4 6 3 1 1 3\n"
    "hidden 2\n"
    "group 2 1\n"
    "shadow hips 0 4 10 2560\n"
    "shadow head 0 -10 14 2048\n"
    "attach jaw 0 -16 12\n"
    "attach hips 0 4 14\n"
    "anim lunge 30\n"
    "key 0 hips 0 0 0\n"
    "key 10 hips -10 0 5 0 -4 2\n"
    "key 30 hips 0 0 0 0 -12 0\n"
    "key 5 jaw -30 0 0\n"
    "key 12 jaw 0 0 0\n"
    "sound 8 bite.vag 20\n"
    "marker 0 0.2 2\n"
    "end\n";
}

}  // namespace toolwriters

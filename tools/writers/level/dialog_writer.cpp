/*
 * Turns line-based dialogue and cut-scene sources into structures, and those structures into
 * fixed-layout binary resources. Both parsers split a line with wordsOf() and report errors with
 * the line number; they check the shape of statements, while field lengths, list limits and the
 * order of actions are checked only when the bytes are written. Structures built by hand can
 * therefore go straight to the writers and meet the same checks. Both writers put text through
 * putField(), which keeps the records at a constant size.
 */
#include "tools/writers/level/dialog_writer.h"

#include <cstring>
#include <sstream>

namespace toolwriters {

namespace {

void putField(Bytes& out, const std::string& s, size_t field, const char* what) {
  // A string as long as the field is refused too, so at least one zero byte always follows the
  // text: a 16-byte field takes 15 characters.
  if (s.size() >= field) throw WriterError(std::string(what) + " '" + s + "' does not fit " + std::to_string(field - 1) + " characters");
  putBytes(out, s.data(), s.size());
  out.insert(out.end(), field - s.size(), 0);
}

void putF32(Bytes& out, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  putU32(out, u);
}

std::string dashEmpty(const std::string& s) { return s == "-" ? std::string() : s; }

std::vector<std::string> wordsOf(const std::string& line) {
  // The cut is made at the first '#' even inside a word, so "text A#B" gives "text" and "A".
  // Without a '#', find() returns npos and the whole line stays. A blank or comment-only line
  // yields no words, which the parsers skip.
  std::string l = line.substr(0, line.find('#'));
  std::istringstream in(l);
  std::vector<std::string> w;
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

}  // namespace

Bytes dialogResource(const std::vector<DialogNodeSource>& nodes, int countByte) {
  if (nodes.empty()) throw WriterError("dbin: no nodes");
  if (nodes.size() > 127) throw WriterError("dbin: more than 127 nodes");
  Bytes out;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const DialogNodeSource& n = nodes[i];
    if (n.options.size() > 12) throw WriterError("dbin: more than 12 options");
    const size_t start = out.size();
    // Only the first node carries a count; the others hold 0 here. Any negative countByte selects
    // the real number of nodes.
    putU8(out, i == 0 ? static_cast<uint8_t>(countByte >= 0 ? countByte : static_cast<int>(nodes.size())) : 0);
    putField(out, n.condition, 32, "condition");
    putField(out, n.text, 16, "text key");
    putField(out, n.voice, 16, "voice");
    putField(out, n.speaker, 19, "speaker");
    // A declared count is written as given, even when it differs from the options that follow.
    putU32(out, static_cast<uint32_t>(n.declaredOptions >= 0 ? n.declaredOptions : static_cast<int>(n.options.size())));
    for (size_t k = 0; k < 12; ++k) {
      // Unused slots are written as zeros throughout, so their next node is 0 and not the -1 that
      // ends a dialogue.
      const DialogOptionSource o = k < n.options.size() ? n.options[k] : DialogOptionSource{"", "", "", 0};
      putField(out, o.text, 16, "answer key");
      putField(out, o.condition, 32, "answer condition");
      putField(out, o.action, 32, "answer action");
      putU32(out, static_cast<uint32_t>(o.next));
    }
    // The fields before the options take 1 + 32 + 16 + 16 + 19 + 4 = 88 bytes and the twelve
    // options 12 * 84 = 1,008, which makes 1,096.
    if (out.size() - start != static_cast<size_t>(kDialogNodeBytes)) throw WriterError("dbin: node size");
  }
  return out;
}

std::vector<DialogNodeSource> parseDialogSource(const std::string& text) {
  std::vector<DialogNodeSource> nodes;
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    const std::vector<std::string> w = wordsOf(line);
    if (w.empty()) continue;
    auto fail = [&](const std::string& why) { return WriterError("dialogue line " + std::to_string(lineNo) + ": " + why); };
    if (w[0] == "node") {
      nodes.emplace_back();
      continue;
    }
    if (nodes.empty()) throw fail("'" + w[0] + "' before 'node'");
    // Fetched anew for each line, because adding a node may move the vector's elements.
    DialogNodeSource& n = nodes.back();
    if (w[0] == "option") {
      if (w.size() != 5) throw fail("'option' takes a key, a condition, an action and a next node");
      n.options.push_back(DialogOptionSource{w[1], dashEmpty(w[2]), dashEmpty(w[3]), std::stoi(w[4])});
    } else if (w.size() != 2) {
      throw fail("'" + w[0] + "' takes one word");
    } else if (w[0] == "condition") {
      n.condition = w[1];
    } else if (w[0] == "text") {
      n.text = w[1];
    } else if (w[0] == "voice") {
      n.voice = w[1];
    } else if (w[0] == "speaker") {
      n.speaker = w[1];
    } else {
      throw fail("unknown statement '" + w[0] + "'");
    }
  }
  return nodes;
}

Bytes cutSceneResource(const CutSceneSource& scene) {
  Bytes out;
  const int reserved = ((scene.flags & 0x2) ? 3 : 0) + ((scene.flags & 0x4) ? 3 : 0);
  const uint32_t actionsAt = kCutHeaderBytes;
  // The reserved records count towards this offset but not towards the action count in the header:
  // two actions with flag 0x2 put the actors at 164 + (2 + 3) * 20 = 264.
  const uint32_t actorsAt =
      actionsAt + static_cast<uint32_t>((scene.actions.size() + static_cast<size_t>(reserved)) * kCutActionBytes);
  putU32(out, scene.flags);
  putU32(out, actionsAt);
  putU32(out, static_cast<uint32_t>(scene.actions.size()));
  putU32(out, actorsAt);
  putU32(out, static_cast<uint32_t>(scene.actors.size()));
  // Brings the header to its full size: 20 bytes before this gap, 92 in it, 4 for the light and 48
  // for the music make 164.
  out.insert(out.end(), 92, 0);
  putU32(out, static_cast<uint32_t>(scene.light));
  putField(out, scene.music, 48, "music name");
  float last = -1e30f;
  for (const CutActionSource& a : scene.actions) {
    // Equal times pass. The negated comparison also refuses a NaN, which a plain "less than" would
    // let through.
    if (!(a.time >= last)) throw WriterError("cut: actions are not sorted by time");
    last = a.time;
    putF32(out, a.time);
    // Negative actor numbers keep their 16-bit two's complement form, so -100 is stored as 0xFF9C.
    putU16(out, static_cast<uint16_t>(a.actor));
    putU16(out, static_cast<uint16_t>(a.kind));
    for (int v : a.p) putU32(out, static_cast<uint32_t>(v));
  }
  out.insert(out.end(), static_cast<size_t>(reserved * kCutActionBytes), 0);
  for (const CutActorSource& a : scene.actors) {
    out.insert(out.end(), 8, 0);
    putField(out, a.name, 20, "actor class");
    putF32(out, a.x);
    putF32(out, a.y);
    putF32(out, a.z);
    putU16(out, static_cast<uint16_t>(a.yaw));
    putU8(out, static_cast<uint8_t>(a.thinkSlot));
    putU8(out, static_cast<uint8_t>(a.create));
  }
  return out;
}

CutSceneSource parseCutSceneSource(const std::string& text) {
  CutSceneSource s;
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    const std::vector<std::string> w = wordsOf(line);
    if (w.empty()) continue;
    auto fail = [&](const std::string& why) { return WriterError("cut-scene line " + std::to_string(lineNo) + ": " + why); };
    try {
      if (w[0] == "flags" && w.size() == 2) {
        // Base 0 lets the prefix choose the base: "0x6" and "6" both give 6, while "010" is octal
        // and gives 8.
        s.flags = static_cast<uint32_t>(std::stoul(w[1], nullptr, 0));
      } else if (w[0] == "light" && w.size() == 2) {
        s.light = std::stoi(w[1]);
      } else if (w[0] == "music" && w.size() == 2) {
        s.music = w[1];
      } else if (w[0] == "actor" && w.size() == 8) {
        s.actors.push_back(CutActorSource{w[1], std::stof(w[2]), std::stof(w[3]), std::stof(w[4]), std::stoi(w[5]),
                                          std::stoi(w[6]), std::stoi(w[7])});
      } else if (w[0] == "action" && w.size() == 7) {
        CutActionSource a;
        a.time = std::stof(w[1]);
        // The two words are tested first, since std::stoi would throw on them.
        a.actor = w[2] == "camera" ? -100 : w[2] == "scene" ? -99 : std::stoi(w[2]);
        a.kind = std::stoi(w[3]);
        for (int i = 0; i < 3; ++i) a.p[i] = std::stoi(w[4 + i]);
        s.actions.push_back(a);
      } else {
        throw fail("unknown or malformed statement '" + w[0] + "'");
      }
    } catch (const std::logic_error&) {
      // std::stoi, std::stoul and std::stof throw std::invalid_argument or std::out_of_range, both
      // logic errors, so text that is no number and a value too large end up here alike.
      throw fail("bad number");
    }
  }
  return s;
}

}  // namespace toolwriters

/*
 * Writes the stream audio with the table that describes it, and the text of the ambient sound
 * groups. Lines of dialog are encoded or taken raw, padded to whole sectors and joined, while an
 * entry records where each one starts. The table is made last, because its closing entry needs the
 * total size. Input that does not fit the formats' fixed limits throws WriterError.
 */
#include "tools/writers/sound/sound_writer.h"

#include <cstring>

#include "tools/writers/sound/adpcm.h"

namespace toolwriters {

namespace {
constexpr int kSector = 2048;
constexpr size_t kNameBytes = 64;
}  // namespace

Bytes dialogTable(const std::vector<DialogTableEntry>& entries, int32_t endStart) {
  Bytes out;
  auto put = [&](const DialogTableEntry& e) {
    // A name may have 63 characters at most, so that its field ends in a zero.
    if (e.name.size() >= kNameBytes) throw WriterError("dialog.bin: name too long: " + e.name);
    uint8_t name[kNameBytes] = {};
    std::memcpy(name, e.name.data(), e.name.size());
    putBytes(out, name, sizeof name);
    putU32(out, static_cast<uint32_t>(e.start));
    putU32(out, static_cast<uint32_t>(e.rate));
    putU16(out, static_cast<uint16_t>(e.stereo));
    putU16(out, static_cast<uint16_t>(e.language));
    putU32(out, static_cast<uint32_t>(e.loopStart));
  };
  for (const DialogTableEntry& e : entries) put(e);
  // The closing entry has rate 0, and its start is the end of the audio when streamFile calls, so
  // the last line's padded length can be worked out like the others'.
  DialogTableEntry end;
  end.start = endStart;
  end.rate = 0;
  put(end);
  return out;
}

StreamFile streamFile(const std::vector<StreamLine>& lines) {
  StreamFile f;
  for (const StreamLine& line : lines) {
    // A right channel makes the line stereo, even when its audio comes from raw.
    const bool stereo = !line.right.empty();
    if (stereo && line.right.size() != line.left.size())
      throw WriterError("vat: " + line.name + ": left and right differ in length");
    DialogTableEntry e;
    e.name = line.name;
    e.start = static_cast<int32_t>(f.audio.size());
    e.rate = line.rate;
    e.stereo = stereo ? 1 : 0;
    e.language = static_cast<int16_t>(line.language);
    if (line.loopSample >= 0) {
      long blockBytes = stereo ? 32 : 16;
      // Rounds the loop down to its block, then to its sector. Sample 5000 is in block 178: mono
      // gives byte 2848, sector offset 2048 and loopStart 1024; stereo gives 5696, 4096 and 2048.
      long offset = line.loopSample / 28 * blockBytes / kSector * kSector;
      e.loopStart = static_cast<int32_t>(offset / 2);
    }
    Bytes audio = line.raw.empty() ? streamAudio(line.left, stereo ? &line.right : nullptr, kSector) : line.raw;
    while (audio.size() % kSector) audio.push_back(0);
    f.audio.insert(f.audio.end(), audio.begin(), audio.end());
    f.entries.push_back(e);
  }
  f.table = dialogTable(f.entries, static_cast<int32_t>(f.audio.size()));
  return f;
}

std::string ambientText(const std::vector<AmbientGroupText>& groups) {
  if (groups.size() > 16) throw WriterError("ambient.bin: more than 16 groups");
  std::string text;
  for (const AmbientGroupText& g : groups) {
    if (g.members.size() > 16) throw WriterError("ambient.bin: more than 16 members in a group");
    if (g.minSeconds == g.maxSeconds)
      text += std::to_string(g.minSeconds) + "\n";
    else
      text += std::to_string(g.minSeconds) + "-" + std::to_string(g.maxSeconds) + "\n";
    text += std::to_string(g.volumeGroup) + "\n" + std::to_string(g.volumeVariation) + "\n";
    // No count or separator is written, so only the .vag in a member's line tells it from the
    // numbers that open the next group.
    for (const std::string& m : g.members) {
      if (m.size() >= 40) throw WriterError("ambient.bin: member name too long: " + m);
      if (m.find(".vag") == std::string::npos) throw WriterError("ambient.bin: member without .vag: " + m);
      text += m + "\n";
    }
  }
  return text;
}

}  // namespace toolwriters

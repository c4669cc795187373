// Writers for the sound data the game reads besides ".vag" samples: ".vat"
// stream files with their "dialog.bin" tables, and "ambient.bin" texts.
#pragma once

#include <string>
#include <vector>

#include "tools/writers/bytes.h"

namespace toolwriters {

// One entry of a dialogue table as the file holds it.
struct DialogTableEntry {
  std::string name;  // at most 63 characters
  int32_t start = 0;
  int32_t rate = 24000;
  int16_t stereo = 0;
  int16_t language = 0;
  int32_t loopStart = 0;
};

// The 80-byte entries and the terminator (empty name, start endStart), which
// closes the last entry. Entries are written as given (tests make bad ones);
// throws WriterError for a name of 64 characters or more.
Bytes dialogTable(const std::vector<DialogTableEntry>& entries, int32_t endStart);

// One stretch of stream audio: 16-bit samples, mono or (with right) stereo.
struct StreamLine {
  std::string name;
  std::vector<int16_t> left;
  std::vector<int16_t> right;  // empty: mono
  int rate = 24000;
  int language = 0;
  long loopSample = -1;  // where a looping entry starts again, -1: none
  Bytes raw;             // not empty: stored as it is (a line animation), no audio
};

// A ".vat" file and its table: each line's ADPCM audio (mono blocks, or left
// and right blocks alternating) starts on a 2,048-byte sector. A loop point
// becomes the sector at or before its sample; the table's loop field holds
// half that byte offset, as the game doubles it.
struct StreamFile {
  Bytes audio;
  Bytes table;
  std::vector<DialogTableEntry> entries;
};
StreamFile streamFile(const std::vector<StreamLine>& lines);

// An "ambient.bin" text. Throws WriterError beyond what the game reads: more
// than 16 groups or 16 members, a member name of 40 characters or more.
struct AmbientGroupText {
  int minSeconds = 10;
  int maxSeconds = 10;
  int volumeGroup = 0;
  int volumeVariation = 0;
  std::vector<std::string> members;  // names of dialogue entries ("birds1.vag")
};
std::string ambientText(const std::vector<AmbientGroupText>& groups);

}  // namespace toolwriters

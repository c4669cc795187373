// The lobby files' targets' shared readers: the options record, the hosts
// and configuration lists, and the location and string-table texts (see the
// `lobby_files` target for their inputs).
#pragma once

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/core/files/viflatfile.h"
#include "frontend/game/vigameoptions.h"
#include "frontend/game/vilobbyforms.h"
#include "frontend/game/vilobbytext.h"
#include "fuzz/harness.h"
#include "tests/frontend/game/lobby_doubles.h"

// Runs the lobby's parsers on input bytes and checks what they leave behind; a broken rule goes to
// fuzzFinding, which aborts. The options reader uses the range check here and then a write, read
// and write again. The list reader checks no result itself, so only a stop or a sanitizer report
// can show a fault there. The text reader takes a location piece, a row piece and then the rest as
// the value, so seeds must be written in that order.
inline bool fuzzOptionsInRange(const VIGameOptions& o) {
  // Here n counts elements, not bytes, so one lambda serves texts of different unit widths.
  auto terminated = [](const auto* text, int n) {
    for (int i = 0; i < n; ++i)
      if (text[i] == 0) return true;
    return false;
  };
  return terminated(o.username, VIGameOptions::kTextBytes) && terminated(o.password, VIGameOptions::kTextBytes) &&
         terminated(o.HomeShardName(), VIGameOptions::kHomeShardUnits) &&
         o.battleMusic < VIGameOptions::kBattleMusicChoices && o.soundOutput < VIGameOptions::kSoundOutputChoices &&
         o.cameraType < VIGameOptions::kCameraTypeChoices && o.cameraAxis < VIGameOptions::kCameraAxisChoices &&
         o.compactKeyboard < 2 && o.switchA < 2 && o.switchB < 2 && o.switchC < 2 && o.autoAttack < 2 &&
         o.switchD < 2 && o.language >= 1 && o.language <= VIGameOptions::kLanguages &&
         std::isfinite(o.volume[0]) && o.volume[0] >= 0.0f && o.volume[0] <= 1.0f && std::isfinite(o.volume[1]) &&
         o.volume[1] >= 0.0f && o.volume[1] <= 1.0f;
}

inline void fuzzReadOptions(const std::vector<uint8_t>& bytes) {
  uint8_t record[kVIGameOptionsBytes] = {};
  // Short input leaves the record's tail zero and long input is cut.
  if (!bytes.empty()) std::memcpy(record, bytes.data(), bytes.size() < sizeof record ? bytes.size() : sizeof record);
  VIGameOptions options;
  // The result is ignored on purpose: even a refused record must leave every field in range.
  options.FromBytes(record);
  if (!fuzzOptionsInRange(options)) fuzzFinding("the options record read keeps a field out of its range");
  uint8_t written[kVIGameOptionsBytes], again[kVIGameOptionsBytes];
  options.ToBytes(written);
  VIGameOptions reread;
  if (!reread.FromBytes(written)) fuzzFinding("the options record written is not read again");
  reread.ToBytes(again);
  // Compares the two written forms, not the input, whose bytes reading may have replaced.
  if (std::memcmp(written, again, sizeof written) != 0) fuzzFinding("the options record changes when read again");
}

inline void fuzzReadList(FakeWindow& window, const std::vector<uint8_t>& bytes, bool hosts) {
  std::string text(bytes.begin(), bytes.end());
  // The buffer parsers get a C string that ends at the first 0, while the file below gets the full
  // size: for 'a', 0, 'b' that is one character against three bytes.
  if (hosts)
    window.ParseHostsBuffer(text.c_str());
  else
    window.ParseConfigBuffer(text.c_str());
  // As a file its bytes need not end with a 0; the copy here has none after it.
  std::vector<char> raw(bytes.begin(), bytes.end());
  VIFlatFile file(FlatFileTypeFile);
  file.Initialize(hosts ? "hosts.txt" : "config.txt", raw.data(), static_cast<int>(raw.size()));
  if (hosts)
    window.ParseHostsFile(&file);
  else
    window.ParseConfigFile(&file);
}

inline void fuzzReadLobbyTexts(FuzzInput& in) {
  std::vector<uint8_t> location = in.piece();
  std::string text(location.begin(), location.end());
  char host[64];
  // Starts at -1 so that a refusal that never sets the port to 0 is caught below.
  int port = -1;
  if (VILobbySplitLocation(text.c_str(), host, sizeof host, &port)) {
    if (std::strlen(host) >= sizeof host || port < 1 || port > 65535) fuzzFinding("a location split out of its bounds");
    VIInetAddress address;
    VILobbyParseDottedQuad(host, &address);
  } else if (host[0] != 0 || port != 0) {
    fuzzFinding("a refused location left an address or a port");
  }
  VIInetAddress address;
  VILobbyParseDottedQuad(text.c_str(), &address);
  std::vector<uint8_t> rowBytes = in.piece();
  // The extra unit keeps the row ended by 0; five bytes give three units, two filled low byte
  // first and the odd byte dropped.
  std::vector<unsigned short> row(rowBytes.size() / 2 + 1, 0);
  for (size_t i = 0; i + 1 < rowBytes.size(); i += 2)
    row[i / 2] = static_cast<unsigned short>(rowBytes[i] | rowBytes[i + 1] << 8);
  std::vector<uint8_t> valueBytes = in.rest();
  std::string value(valueBytes.begin(), valueBytes.end());
  for (int units : {1, 16, 256}) {
    // The units past the row hold a marker, so a write just past the end shows in the check below;
    // the size is passed in bytes, and one unit has room for the terminator alone.
    std::vector<unsigned short> out(static_cast<size_t>(units) + 8, 0xBEEF);
    VILobbyFillRow(out.data(), units * 2, row.data(), value.c_str());
    bool ended = false;
    for (int i = 0; i < units && !ended; ++i) ended = out[static_cast<size_t>(i)] == 0;
    if (!ended || out[static_cast<size_t>(units)] != 0xBEEF) fuzzFinding("a filled row is not ended inside its buffer");
    char narrow[32];
    VILobbyNarrow(narrow, sizeof narrow, out.data());
    VILobbyMask(narrow, sizeof narrow, out.data());
  }
}

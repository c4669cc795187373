// The lobby's small readers of the card, the disc and the service's texts:
// the options record ("game.opt", 1,028 bytes), the host override file
// ("data/ui/klv.txt"), the hosts and configuration lists ("key:value"
// lines), the "address:port" and dotted-quad texts of game locations, and
// string-table rows filled with a value.
//
// Input: one byte choosing the reader (modulo 5), then its bytes:
//  0  the options record (cut or padded with zeros to its size); what it
//     reads must keep every field in its range, and writing it and reading
//     it again must give the same record;
//  1  the host override file, on a disc of its own;
//  2  the hosts list, as a text and as a flat file;
//  3  the configuration list, as a text and as a flat file;
//  4  a location text, a 16-bit length and a string-table row (16-bit units),
//     then the value put in the row.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "frontend/core/files/viflatfile.h"
#include "frontend/game/vigameoptions.h"
#include "frontend/game/vilobbyforms.h"
#include "frontend/game/vilobbytext.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "tests/frontend/game/lobby_doubles.h"
#include "platform/disc.h"
#include "tools/writers/disc_writer.h"
#include "tools/writers/options_writer.h"

namespace {

bool inRange(const VIGameOptions& o) {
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

void readOptions(const std::vector<uint8_t>& bytes) {
  uint8_t record[kVIGameOptionsBytes] = {};
  if (!bytes.empty()) std::memcpy(record, bytes.data(), bytes.size() < sizeof record ? bytes.size() : sizeof record);
  VIGameOptions options;
  options.FromBytes(record);
  if (!inRange(options)) fuzzFinding("the options record read keeps a field out of its range");
  uint8_t written[kVIGameOptionsBytes], again[kVIGameOptionsBytes];
  options.ToBytes(written);
  VIGameOptions reread;
  if (!reread.FromBytes(written)) fuzzFinding("the options record written is not read again");
  reread.ToBytes(again);
  if (std::memcmp(written, again, sizeof written) != 0) fuzzFinding("the options record changes when read again");
}

void readHostFile(const std::vector<uint8_t>& bytes) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("fourfold-fuzz-klv-" + std::to_string(::getpid()));
  toolwriters::DiscFolderWriter disc;
  disc.addFile("DATA/UI/KLV.TXT", bytes);
  disc.write(folder.string());
  if (!hostDiscMount(folder.string())) fuzzFinding("cannot mount the host file's disc");
  const char* host = LoadKLVServer();
  hostDiscUnmount();
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  if (host && (std::strlen(host) >= kVIKlvServerBytes || std::strchr(host, '\n') || std::strchr(host, '\r')))
    fuzzFinding("the host override is not one line of its buffer");
}

void readList(const std::vector<uint8_t>& bytes, bool hosts) {
  FakeWindow window;
  std::string text(bytes.begin(), bytes.end());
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

void readTexts(FuzzInput& in) {
  std::vector<uint8_t> location = in.piece();
  std::string text(location.begin(), location.end());
  char host[64];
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
  std::vector<unsigned short> row(rowBytes.size() / 2 + 1, 0);
  for (size_t i = 0; i + 1 < rowBytes.size(); i += 2)
    row[i / 2] = static_cast<unsigned short>(rowBytes[i] | rowBytes[i + 1] << 8);
  std::vector<uint8_t> valueBytes = in.rest();
  std::string value(valueBytes.begin(), valueBytes.end());
  for (int units : {1, 16, 256}) {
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

}  // namespace

FUZZ_TARGET(lobby_files) {
  FuzzInput in(data, size);
  const int reader = in.u8() % 5;
  fuzzMustNotStop([&] {
    switch (reader) {
      case 0:
        readOptions(in.rest());
        break;
      case 1:
        readHostFile(in.rest());
        break;
      case 2:
      case 3:
        readList(in.rest(), reader == 2);
        break;
      default:
        readTexts(in);
        break;
    }
  });
  return 0;
}

FUZZ_SEEDS(lobby_files) {
  auto text = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  std::vector<FuzzSeed> seeds;
  auto add = [&](const char* name, uint8_t reader, const std::vector<uint8_t>& bytes) {
    FuzzInputWriter w;
    w.u8(reader).bytes(bytes);
    seeds.push_back({name, w.out});
  };
  toolwriters::GameOptionsFields f;
  add("options-default", 0, toolwriters::gameOptionsFile(f));
  f.battleMusic = 9;
  f.cameraAxis = 2;
  f.volume0 = 0.25f;
  f.username = "player_one";
  f.password = "secret";
  f.homeShardName = u"Home shard";
  f.language = 8;
  add("options-filled", 0, toolwriters::gameOptionsFile(f));
  add("host-file", 1, text("lobby.example\r\nsecond line\r\n"));
  add("hosts-list", 2, text("# hosts\r\nlobby.example:40802\nother:1\n\n10.0.0.1:0\n"));
  add("config-list", 3, text("# settings\nname:value\r\nkey:\n"));
  FuzzInputWriter texts;
  const std::string row = "Joined %s (%d%%) %s";
  std::vector<uint8_t> units;
  for (char c : row) {
    units.push_back(static_cast<uint8_t>(c));
    units.push_back(0);
  }
  texts.u8(4).piece(text("192.168.1.20:3658")).piece(units).bytes(text("Game name"));
  seeds.push_back({"location-and-row", texts.out});
  return seeds;
}

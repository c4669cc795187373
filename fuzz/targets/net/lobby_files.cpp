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
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "frontend/game/vilobbyforms.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "fuzz/lobby_readers.h"
#include "tests/frontend/game/lobby_doubles.h"
#include "platform/storage/disc.h"
#include "tools/writers/disc_writer.h"
#include "tools/writers/lobby/options_writer.h"

namespace {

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

}  // namespace

FUZZ_TARGET(lobby_files) {
  FuzzInput in(data, size);
  const int reader = in.u8() % 5;
  fuzzMustNotStop([&] {
    switch (reader) {
      case 0:
        fuzzReadOptions(in.rest());
        break;
      case 1:
        readHostFile(in.rest());
        break;
      case 2:
      case 3: {
        FakeWindow window;
        fuzzReadList(window, in.rest(), reader == 2);
        break;
      }
      default:
        fuzzReadLobbyTexts(in);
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

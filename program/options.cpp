#include "program/options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "gamecore/kernel/cd.h"
#include "gamecore/kernel/glob.h"
#include "gamecore/kernel/lump.h"
#include "platform/storage/disc.h"

namespace {

// What an option does with its value (null for a switch); false with *error
// set when the value will not do.
using Apply = std::function<bool(Options*, const char* value, std::string* error)>;

struct Spec {
  const char* name;
  const char* value;  // what the value is, for the help; null: a switch
  const char* help;   // lines after the first are indented under it
  Apply apply;
};

bool wholeNumber(const char* v, long long lo, long long hi, long long* out) {
  char* end = nullptr;
  errno = 0;
  const long long n = std::strtoll(v, &end, 10);
  if (end == v || *end != 0 || errno != 0 || n < lo || n > hi) return false;
  *out = n;
  return true;
}

std::string quoted(const char* v) { return std::string("'") + v + "'"; }

// A whole number from lo to hi as the value of the option `name`; false with
// *e saying so when it is not.
bool numberFor(const char* name, const char* v, long long lo, long long hi, long long* n, std::string* e) {
  if (wholeNumber(v, lo, hi, n)) return true;
  *e = std::string(name) + " needs a number from " + std::to_string(lo) + " to " + std::to_string(hi) + ", not " +
       quoted(v);
  return false;
}

bool gameOption(Options* o, const char* name, const char* value) {
  o->game.push_back(name);
  if (value) o->game.push_back(value);
  return true;
}

const std::vector<Spec>& specs() {
  static const std::vector<Spec> table = {
      {"--disc", "DIR", "the disc folder (default: the sample disc beside the\nprogram)",
       [](Options* o, const char* v, std::string*) { return o->disc = v, true; }},
      {"--card", "DIR",
       "the memory card in port 1 (default: the folder \"card\" beside the\n"
       "program); a file \"probe.kvz\" at its top turns debugging on",
       [](Options* o, const char* v, std::string*) { return o->card = v, true; }},
      {"--frames", "N", "end cleanly after N frames (default: run until stopped)",
       [](Options* o, const char* v, std::string* e) {
         if (wholeNumber(v, 1, LLONG_MAX, &o->frames)) return true;
         *e = "--frames needs a positive number, not " + quoted(v);
         return false;
       }},
      {"--window", nullptr, "show the picture in a window and run on wall time",
       [](Options* o, const char*, std::string*) { return o->window = true; }},
      {"--pads", "FILE", "controller input by field (see platform/input/pad.h and data/pads/)",
       [](Options* o, const char* v, std::string*) { return o->padScript = v, true; }},
      {"--png", "FILE", "at the end, write the picture on screen as a PNG",
       [](Options* o, const char* v, std::string*) { return o->png = v, true; }},
      {"--held-dma", nullptr,
       "hold DMA transfers until the frame's end (same picture; shows\n"
       "packets freed or rewritten before the DMA read them)",
       [](Options* o, const char*, std::string*) { return o->heldDma = true; }},
      {"--no-picture", nullptr,
       "the GS takes everything but draws no pixel (not with --window\n"
       "or --png): for long runs that need no picture",
       [](Options* o, const char*, std::string*) { return o->noPicture = true; }},
      {"--stats", nullptr,
       "every second: fields a second, and the GS's drawing and the\n"
       "game's own work per frame",
       [](Options* o, const char*, std::string*) { return o->stats = true; }},
      {"--raster-threads", "N", "GS band workers, 1 to 16 (default 1, or up to 4 with\n--window)",
       [](Options* o, const char* v, std::string* e) {
         long long n = 0;
         if (!numberFor("--raster-threads", v, 1, 16, &n, e)) return false;
         o->rasterThreads = static_cast<int>(n);
         return true;
       }},
      {"--raster-kernel", "SET",
       "the GS's instruction set, avx512, avx2 or portable (default the\n"
       "widest the processor has): a narrower one's speed, the same picture",
       [](Options* o, const char* v, std::string* e) {
         const std::string k = v;
         if (k == "avx512") o->rasterKernel = HostGsRasterKernel::Avx512;
         else if (k == "avx2") o->rasterKernel = HostGsRasterKernel::Avx2;
         else if (k == "portable") o->rasterKernel = HostGsRasterKernel::Portable;
         else return *e = "--raster-kernel needs avx512, avx2 or portable, not " + quoted(v), false;
         return true;
       }},
      {"--gs-record", "N:FILE",
       "write to FILE a recording of the GS's input over frame N (its\n"
       "state, then every packet and write; tests replay it)",
       [](Options* o, const char* v, std::string* e) {
         const std::string s = v;
         const size_t colon = s.find(':');
         if (colon != std::string::npos && colon + 1 < s.size() &&
             wholeNumber(s.substr(0, colon).c_str(), 1, LLONG_MAX, &o->gsRecordFrame)) {
           o->gsRecordFile = s.substr(colon + 1);
           return true;
         }
         *e = "--gs-record needs a frame and a file, N:FILE, not " + quoted(v);
         return false;
       }},
      {"--reference-raster", nullptr, "draw every pixel through the GS's reference rasteriser\n(slow; the same picture)",
       [](Options* o, const char*, std::string*) { return o->referenceRaster = true; }},
      {"--address", "A",
       "this console's own address, on loopback (127.x.y.z): two\n"
       "instances on one machine each take their own",
       [](Options* o, const char* v, std::string* e) {
         unsigned q[4] = {};
         char tail = 0;
         if (std::sscanf(v, "%u.%u.%u.%u%c", &q[0], &q[1], &q[2], &q[3], &tail) != 4 || q[0] != 127 || q[1] > 255 ||
             q[2] > 255 || q[3] > 255) {
           *e = "--address needs a loopback address (127.x.y.z), not " + quoted(v);
           return false;
         }
         o->address = v;
         return true;
       }},
      {"--lobby-account", "NAME:PASSWORD", "the lobby's automatic login",
       [](Options* o, const char* v, std::string* e) {
         if (!std::strchr(v, ':') || *v == ':') {
           *e = "--lobby-account needs NAME:PASSWORD";
           return false;
         }
         o->lobbyAccount = v;
         return true;
       }},
      {"--net-down", nullptr,
       "the network interface starts down, with one Ethernet configuration\n"
       "on the card: the online front end runs its set-up program first",
       [](Options* o, const char*, std::string*) { return o->netDown = true; }},
      {"--level", "NAME", "start in that level of the disc in place of the title",
       [](Options* o, const char* v, std::string* e) {
         if (!*v) {
           *e = "--level needs a level's name";
           return false;
         }
         o->level = v;
         return gameOption(o, "--level", v);
       }},
      {"--players", "N", "with --level: N players (1-4), each on its own controller\nbehind a multitap in port 1",
       [](Options* o, const char* v, std::string* e) {
         long long n = 0;
         if (!numberFor("--players", v, 1, 4, &n, e)) return false;
         o->players = static_cast<int>(n);
         return gameOption(o, "--players", v);
       }},
      {"--character", "N", "with --level: the first player of character type N (0-9)",
       [](Options* o, const char* v, std::string* e) {
         long long n = 0;
         return numberFor("--character", v, 0, 9, &n, e) && gameOption(o, "--character", v);
       }},
      {"--entrance", "NAME", "with --level: at the level's start of that name",
       [](Options* o, const char* v, std::string*) { return gameOption(o, "--entrance", v); }},
      {"--net", nullptr, "start in network mode",
       [](Options* o, const char*, std::string*) { return gameOption(o, "--net", nullptr); }},
      {"--mainmenu", nullptr, "start at the game's menus",
       [](Options* o, const char*, std::string*) { return gameOption(o, "--mainmenu", nullptr); }},
      {"--help", nullptr, "this list (also -h)", nullptr},
  };
  return table;
}

const Spec* find(const char* name) {
  if (std::strcmp(name, "-h") == 0) name = "--help";
  for (const Spec& s : specs())
    if (std::strcmp(s.name, name) == 0) return &s;
  return nullptr;
}

}  // namespace

OptionsParse parseOptions(int argc, const char* const* argv, Options* o, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    const Spec* s = find(a);
    if (!s) {
      *error = a[0] == '-' ? std::string("unknown option '") + a + "'" : std::string("unexpected argument '") + a + "'";
      return OptionsParse::Refused;
    }
    if (!s->apply) return OptionsParse::Help;
    const char* value = nullptr;
    if (s->value) {
      if (i + 1 >= argc) {
        *error = std::string(s->name) + " needs " + s->value;
        return OptionsParse::Refused;
      }
      value = argv[++i];
    }
    if (!s->apply(o, value, error)) return OptionsParse::Refused;
  }
  if (o->noPicture && (o->window || !o->png.empty() || !o->gsRecordFile.empty())) {
    *error = std::string("--no-picture leaves nothing for ") +
             (o->window ? "--window" : !o->png.empty() ? "--png" : "--gs-record") + " to show";
    return OptionsParse::Refused;
  }
  return OptionsParse::Run;
}

const char* usageLine() { return "usage: fourfold [OPTION]...  (fourfold --help lists every option)\n"; }

std::string helpText() {
  constexpr size_t kColumn = 28;
  std::string out = "usage: fourfold [OPTION]...\n";
  for (const Spec& s : specs()) {
    std::string head = std::string("  ") + s.name + (s.value ? std::string(" ") + s.value : "");
    head += head.size() + 2 <= kColumn ? std::string(kColumn - head.size(), ' ') : "\n" + std::string(kColumn, ' ');
    out += head;
    for (const char* p = s.help; *p; ++p) {
      out += *p;
      if (*p == '\n') out += std::string(kColumn, ' ');
    }
    out += '\n';
  }
  return out;
}

std::string programFolder() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : self.parent_path().string();
}

namespace {

constexpr const char* kDataFolder = "\\QV\\DATA\\";
constexpr uint32_t kLevelLumpHead = 65536;  // a level lump's table and names lie within this

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

bool discHasLevel(const std::string& request) {
  const std::string base = request.substr(0, request.find('_'));
  if (base.empty() || base.size() + 4 >= static_cast<size_t>(kLumpNameChars)) return false;
  // Its lump, or its level's glob that packs it.
  for (const char* extension : {".LMP;1", ".GOB;1"}) {
    const std::string path = kDataFolder + upper(base) + extension;
    if (hostDiscSearch(path.c_str(), 0, nullptr) || hostDiscSearch(path.c_str(), 1, nullptr)) return true;
  }
  return false;
}

namespace {

// The level a lump image names itself (its "level.id" entry) with the given
// lump name, lower-cased and without ".lmp"; empty when it holds no level.
std::string levelOfLump(std::vector<uint8_t>& image, std::string lumpName) {
  if (!lumpInitNames(image.data(), static_cast<int>(image.size())) || !lumpFind(image.data(), "level.id")) return "";
  for (char& c : lumpName) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const size_t dot = lumpName.rfind(".lmp");
  return dot == std::string::npos ? lumpName : lumpName.substr(0, dot);
}

// The levels packed in a glob: each member's head, read past the directory
// and the members before it, sector-padded.
void levelsOfGlob(const std::string& path, std::vector<std::string>* out) {
  std::vector<uint8_t> dir;
  if (!hostDiscReadFileHead(path.c_str(), &dir, kGlobDirBytes) || dir.size() < kGlobDirBytes) return;
  uint64_t offset = kGlobDirBytes;
  for (int member = 0; member < kGlobMaxMembers; ++member) {
    const uint8_t* rec = dir.data() + static_cast<size_t>(kGlobRecordBytes) * member;
    const void* end = std::memchr(rec, 0, kGlobNameBytes);
    if (rec[0] == 0 || !end) return;
    const std::string name(reinterpret_cast<const char*>(rec), static_cast<const uint8_t*>(end) - rec);
    const uint32_t size = static_cast<uint32_t>(rec[kGlobNameBytes]) | static_cast<uint32_t>(rec[kGlobNameBytes + 1]) << 8 |
                          static_cast<uint32_t>(rec[kGlobNameBytes + 2]) << 16 |
                          static_cast<uint32_t>(rec[kGlobNameBytes + 3]) << 24;
    const uint64_t head = std::min<uint64_t>(size, kLevelLumpHead);
    std::vector<uint8_t> upTo;
    if (offset + head > UINT32_MAX || !hostDiscReadFileHead(path.c_str(), &upTo, static_cast<uint32_t>(offset + head)) ||
        upTo.size() < offset + head)
      return;
    std::vector<uint8_t> image(upTo.begin() + static_cast<std::ptrdiff_t>(offset), upTo.end());
    const std::string level = levelOfLump(image, name);
    if (!level.empty()) out->push_back(level);
    offset += (static_cast<uint64_t>(size) + kCdSectorBytes - 1) / kCdSectorBytes * kCdSectorBytes;
  }
}

}  // namespace

std::vector<std::string> discLevels() {
  std::vector<std::string> out;
  for (int layer = 0; layer < 2; ++layer) {
    for (const std::string& file : hostDiscListFolder(kDataFolder, layer)) {
      const std::string path = kDataFolder + file;
      if (file.size() > 6 && file.compare(file.size() - 6, 6, ".GOB;1") == 0) {
        levelsOfGlob(path, &out);
        continue;
      }
      const size_t dot = file.rfind(".LMP;1");
      if (dot == std::string::npos || dot + 6 != file.size()) continue;
      std::vector<uint8_t> head;
      if (!hostDiscReadFileHead(path.c_str(), &head, kLevelLumpHead)) continue;
      const std::string level = levelOfLump(head, file.substr(0, dot));
      if (!level.empty()) out.push_back(level);
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

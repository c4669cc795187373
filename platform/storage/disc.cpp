/*
 * Turns one or two host folders into a sector-addressed volume and serves reads from it. Mounting
 * goes through scanFolder, which builds a tree of nodes, then layOut, which gives the nodes
 * sectors and writes the directory records, and ends with a sorted extent table over both layers.
 * A command-slot read is noted by startRead and copied later, when hostDiscSync runs
 * completePending; the stream calls readSectors directly from each hostDiscStreamRead. Both paths
 * find the data through findExtent and share the one Drive returned by drive(). The lookup log is
 * kept apart from it, under its own mutex.
 */
#include "platform/storage/disc.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

#include "platform/hostmem.h"
#include "platform/iop/iop_memory.h"
#include "platform/log.h"

namespace fs = std::filesystem;

namespace {

// Sectors 0 to 15 are the system area of an ISO 9660 volume; directories start
// a little above it.
constexpr uint32_t kFirstDirectorySector = 18;
// Checked before ";1" is added, so a recorded file identifier can be 32 bytes long.
constexpr size_t kMaxFileIdentifier = 30;  // name, dot and extension
constexpr size_t kMaxDirIdentifier = 31;

// One file or directory of a layer. Nodes refer to each other by index into Layer::nodes, because
// that vector grows during the scan and pointers into it would not survive.
struct Node {
  std::string identifier;  // as recorded: "ENGINE.LMP;1", "DATA"
  bool directory = false;
  fs::path hostPath;       // set at mount from the folder scan only
  uint64_t size = 0;       // bytes (a directory: its extent's bytes)
  uint32_t sector = 0;     // relative to the start of its layer
  // 0 for an empty file, which then gets no extent.
  uint32_t sectors = 0;
  // -1 marks the root, whose parent record points back at the root itself.
  int parent = -1;
  std::vector<int> children;     // sorted by identifier
  std::vector<uint8_t> records;  // a directory's extent
  // Stays open for later reads until closeFiles runs at unmount.
  int fd = -1;                   // opened on first read
};

struct Layer {
  std::vector<Node> nodes;  // node 0 is the root
  uint32_t base = 0;        // absolute sector of the layer's sector 0
  // Counted from sector 0 of the layer, so it includes the sectors ahead of the root directory.
  uint32_t sectors = 0;
};

// Maps a run of absolute sectors to the node that supplies their bytes. Runs do not overlap, and
// sectors in no run read as zeros.
struct Extent {
  uint32_t start;  // absolute
  uint32_t count;
  int layer;
  int node;
};

// The single read in flight. The iop flag decides whether dest or iopAddress is the target;
// nothing is copied until the read completes.
struct PendingRead {
  bool active = false;
  bool iop = false;
  uint32_t sector = 0;
  uint32_t count = 0;
  void* dest = nullptr;
  uint32_t iopAddress = 0;
  // Taken from Drive::latency at the start, so a later change of latency leaves this read alone.
  int pollsLeft = 0;
};

struct Stream {
  bool ready = false;
  // The most sectors one hostDiscStreamRead delivers. No data is buffered here; each stream read
  // copies straight to the caller.
  uint32_t ringSectors = 0;
  bool started = false;
  bool paused = false;
  uint32_t position = 0;
  int delay = 0;
};

struct Drive {
  bool mounted = false;
  std::vector<Layer> layers;
  std::vector<Extent> extents;  // sorted by start
  uint32_t totalSectors = 0;
  PendingRead pending;
  // Written when a command-slot read completes and cleared by a mount. Stream errors go to the
  // caller's error argument instead.
  int lastError = 0;
  Stream stream;
  // The injected settings from here to failCode, and the stats, survive mounting and unmounting.
  int latency = 0;
  int refuse = 0;
  int failReads = 0;
  int failCode = kHostDiscErrorRead;
  HostDiscStats stats;
};

Drive& drive() {
  static Drive d;
  return d;
}

bool isDChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// ASCII only, so the result does not depend on the host's locale.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The ISO 9660 identifier of a host entry, or "" when the name is not one.
std::string isoIdentifier(const std::string& hostName, bool directory) {
  std::string name;
  for (char c : hostName) name += upper(c);
  if (directory) {
    if (name.empty() || name.size() > kMaxDirIdentifier) return "";
    for (char c : name)
      if (!isDChar(c)) return "";
    return name;
  }
  // A leading dot rules out hidden host files.
  if (name.empty() || name.size() > kMaxFileIdentifier || name.front() == '.') return "";
  int dots = 0;
  for (char c : name) {
    if (c == '.') {
      ++dots;
    } else if (!isDChar(c)) {
      return "";
    }
  }
  // One dot at most: "engine.lmp" becomes "ENGINE.LMP;1" and "README" becomes "README;1", while
  // "A.B.C" is rejected.
  if (dots > 1) return "";
  return name + ";1";
}

// Rounds up: 0 bytes need 0 sectors, 2,048 need 1 and 2,049 need 2.
uint32_t sectorsFor(uint64_t bytes) {
  return static_cast<uint32_t>((bytes + kHostDiscSectorBytes - 1) / kHostDiscSectorBytes);
}

// Stores the value little-endian in p[0] to p[3] and big-endian in p[4] to p[7], as ISO 9660 asks
// for numbers in both orders. 18 gives 12 00 00 00 00 00 00 12 in hex.
void put32both(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    p[i] = static_cast<uint8_t>(v >> (8 * i));
    p[7 - i] = static_cast<uint8_t>(v >> (8 * i));
  }
}

// 33 fixed bytes plus the identifier, padded to an even length. "ENGINE.LMP;1" has 12 characters,
// so 33 + 12 + 1 = 46. The longest identifier accepted here gives 66, which fits the one-byte
// length field.
size_t recordLength(size_t identifierLength) {
  return 33 + identifierLength + ((identifierLength % 2 == 0) ? 1 : 0);
}

// Appends one directory record, first filling the current sector with zeros if the record would
// not fit. With 2,010 bytes used, a 46-byte record would end at 2,056, so 38 zeros go in and the
// record opens the next sector.
void appendRecord(std::vector<uint8_t>& out, const std::string& identifier, uint32_t sector,
                  uint32_t size, bool directory) {
  size_t len = recordLength(identifier.size());
  size_t used = out.size() % kHostDiscSectorBytes;
  // A record never crosses a sector boundary.
  if (used + len > kHostDiscSectorBytes) out.resize(out.size() + (kHostDiscSectorBytes - used), 0);
  size_t at = out.size();
  out.resize(at + len, 0);
  // Taken after the resize, which may move the buffer.
  uint8_t* r = out.data() + at;
  r[0] = static_cast<uint8_t>(len);
  put32both(r + 2, sector);
  put32both(r + 10, size);
  // Recording date: 2004-01-01 00:00:00 GMT.
  r[18] = 104;
  r[19] = 1;
  r[20] = 1;
  // Bit 1 of the file flags marks a directory.
  r[25] = directory ? 2 : 0;
  r[28] = 1;  // volume sequence number, both byte orders
  r[31] = 1;
  r[32] = static_cast<uint8_t>(identifier.size());
  std::memcpy(r + 33, identifier.data(), identifier.size());
}

// Bytes of a directory's records, which depend only on the identifiers.
size_t directoryBytes(const Layer& layer, const Node& dir) {
  // Building dummy records with appendRecord gives the same sector padding as the real ones.
  // Sector and size can be 0 here because those fields have a fixed width.
  std::vector<uint8_t> probe;
  // ISO 9660 names the directory itself with a zero byte and its parent with a one byte; these two
  // records come first.
  appendRecord(probe, std::string(1, '\0'), 0, 0, true);
  appendRecord(probe, std::string(1, '\1'), 0, 0, true);
  for (int c : dir.children) {
    const Node& child = layer.nodes[c];
    appendRecord(probe, child.identifier, 0, 0, child.directory);
  }
  return probe.size();
}

// Adds the entries of one folder as nodes, then descends into its subfolders. A false return from
// any depth ends the scan and fails the mount.
bool scanFolder(Layer& layer, int dirIndex, const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    hostPrintf("disc: cannot read folder '%s': %s\n", folder.c_str(), ec.message().c_str());
    return false;
  }
  // Serves two ends: it catches names that become equal once upper-cased, and its key order gives
  // the children the sorted order a directory extent needs.
  std::map<std::string, int> byIdentifier;
  for (const fs::directory_entry& entry : it) {
    bool isDir = entry.is_directory(ec);
    bool isFile = !isDir && entry.is_regular_file(ec);
    std::string hostName = entry.path().filename().string();
    // Skips entries that are neither folders nor regular files, such as sockets or devices.
    if (!isDir && !isFile) continue;
    std::string identifier = isoIdentifier(hostName, isDir);
    if (identifier.empty()) {
      hostPrintf("disc: skipping '%s' (not an ISO 9660 name)\n", entry.path().c_str());
      continue;
    }
    if (byIdentifier.count(identifier)) {
      hostPrintf("disc: '%s' and another entry of '%s' share the name %s\n", hostName.c_str(),
                 folder.c_str(), identifier.c_str());
      return false;
    }
    Node node;
    node.identifier = identifier;
    node.directory = isDir;
    node.hostPath = entry.path();
    node.parent = dirIndex;
    if (isFile) node.size = entry.file_size(ec);
    // Covers the type test of a folder as well as the size query of a file, since both report
    // through ec.
    if (ec) {
      hostPrintf("disc: cannot read '%s': %s\n", entry.path().c_str(), ec.message().c_str());
      return false;
    }
    layer.nodes.push_back(std::move(node));
    byIdentifier[identifier] = static_cast<int>(layer.nodes.size()) - 1;
  }
  for (const auto& [identifier, index] : byIdentifier) layer.nodes[dirIndex].children.push_back(index);
  // Walks a copy of the child list: the recursive call appends to layer.nodes, which can move the
  // node that owns the original list.
  for (int child : std::vector<int>(layer.nodes[dirIndex].children)) {
    if (layer.nodes[child].directory && !scanFolder(layer, child, layer.nodes[child].hostPath))
      return false;
  }
  return true;
}

// Lays one layer out: directories first (breadth first), then files.
void layOut(Layer& layer) {
  // Serves as the queue of the breadth-first walk and grows while the loop reads it, so the loop
  // goes by index. Parents end up ahead of their children.
  std::vector<int> order{0};
  for (size_t i = 0; i < order.size(); ++i)
    for (int c : layer.nodes[order[i]].children)
      if (layer.nodes[c].directory) order.push_back(c);
  uint32_t next = kFirstDirectorySector;
  for (int d : order) {
    Node& dir = layer.nodes[d];
    // Directory sizes are settled before any record is written, because records hold the sectors
    // of children that have no place yet.
    dir.sectors = std::max<uint32_t>(1, sectorsFor(directoryBytes(layer, dir)));
    dir.sector = next;
    // The whole extent counts as the directory's size, padding included; records and searches
    // report this value.
    dir.size = uint64_t{dir.sectors} * kHostDiscSectorBytes;
    next += dir.sectors;
  }
  for (int d : order) {
    for (int c : layer.nodes[d].children) {
      Node& file = layer.nodes[c];
      if (file.directory) continue;
      file.sector = next;
      // An empty file takes no room, so the next file gets the same sector number.
      file.sectors = sectorsFor(file.size);
      next += file.sectors;
    }
  }
  // Last pass: every sector and size is now known, so the real records can be written.
  for (int d : order) {
    Node& dir = layer.nodes[d];
    const Node& parent = layer.nodes[dir.parent < 0 ? d : dir.parent];
    std::vector<uint8_t> records;
    appendRecord(records, std::string(1, '\0'), dir.sector, static_cast<uint32_t>(dir.size), true);
    appendRecord(records, std::string(1, '\1'), parent.sector, static_cast<uint32_t>(parent.size),
                 true);
    for (int c : dir.children) {
      const Node& child = layer.nodes[c];
      appendRecord(records, child.identifier, child.sector, static_cast<uint32_t>(child.size),
                   child.directory);
    }
    // Fills the extent with zeros to its full length, because readSectors copies whole sectors out
    // of records.
    records.resize(dir.size, 0);
    dir.records = std::move(records);
  }
  layer.sectors = next;
}

// Must run before the nodes are dropped, since a Node does not close its descriptor itself. Files
// that were not read still have -1.
void closeFiles(Drive& d) {
  for (Layer& layer : d.layers)
    for (Node& node : layer.nodes)
      if (node.fd >= 0) {
        ::close(node.fd);
        node.fd = -1;
      }
}

// Finds the first extent that starts after the sector and steps back one. With extents 18 to 18
// and 19 to 21, sector 20 lands on the second. Returns null in the system area and in the gap
// between layers. The result points into the table, so it holds until the next mount or unmount.
const Extent* findExtent(uint32_t sector) {
  const auto& ex = drive().extents;
  auto it = std::upper_bound(ex.begin(), ex.end(), sector,
                             [](uint32_t s, const Extent& e) { return s < e.start; });
  if (it == ex.begin()) return nullptr;
  --it;
  return sector < it->start + it->count ? &*it : nullptr;
}

// Copies sectors of the volume into dest; returns 0 or an error code.
int readSectors(uint32_t sector, uint32_t count, uint8_t* dest) {
  Drive& d = drive();
  // Compares by subtraction because sector + count could wrap around. With 100 sectors in all, 11
  // from sector 90 are refused since only 10 remain. Without a disc the total is 0.
  if (sector > d.totalSectors || count > d.totalSectors - sector) return kHostDiscErrorRange;
  while (count > 0) {
    const Extent* ex = findExtent(sector);
    uint32_t run = 1;
    // A sector that belongs to no node reads as zeros, one sector per pass.
    if (!ex) {
      std::memset(dest, 0, kHostDiscSectorBytes);
    } else {
      Node& node = d.layers[ex->layer].nodes[ex->node];
      uint32_t within = sector - ex->start;
      // Stops at the end of the extent; the loop goes on with the next one. For an extent of 3
      // sectors at 20, a read of 5 from 21 takes 2 here and leaves 3.
      run = std::min(count, ex->count - within);
      uint64_t offset = uint64_t{within} * kHostDiscSectorBytes;
      size_t bytes = size_t{run} * kHostDiscSectorBytes;
      if (node.directory) {
        std::memcpy(dest, node.records.data() + offset, bytes);
      } else {
        if (node.fd < 0) node.fd = ::open(node.hostPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (node.fd < 0) {
          hostPrintf("disc: cannot open '%s'\n", node.hostPath.c_str());
          return kHostDiscErrorRead;
        }
        // The last sector of a file is seldom full. For 5,000 bytes, the third sector starts at
        // 4,096, so 904 bytes are read and the other 1,144 become zeros.
        size_t want = offset >= node.size ? 0 : static_cast<size_t>(std::min<uint64_t>(bytes, node.size - offset));
        size_t got = 0;
        while (got < want) {
          ssize_t n = ::pread(node.fd, dest + got, want - got, static_cast<off_t>(offset + got));
          // pread may return less than asked, hence the loop. A return of 0 means the host file
          // ends before the size noted at mount, and counts as a read error. dest may be partly
          // filled by then.
          if (n <= 0) {
            hostPrintf("disc: read error in '%s'\n", node.hostPath.c_str());
            return kHostDiscErrorRead;
          }
          got += static_cast<size_t>(n);
        }
        std::memset(dest + want, 0, bytes - want);
      }
    }
    sector += run;
    count -= run;
    dest += size_t{run} * kHostDiscSectorBytes;
  }
  return 0;
}

void completePending() {
  Drive& d = drive();
  PendingRead& p = d.pending;
  if (!p.active) return;
  // Frees the slot before the outcome is known, so a failed read does not block the next command.
  p.active = false;
  // An injected failure uses up one count and leaves the destination untouched.
  if (d.failReads > 0) {
    --d.failReads;
    d.lastError = d.failCode;
    ++d.stats.readsFailed;
    return;
  }
  uint8_t* dest = p.iop ? hostIopPointer(p.iopAddress, p.count * kHostDiscSectorBytes)
                        : static_cast<uint8_t*>(p.dest);
  // Sectors beyond the end of the disc are reported here, not when the read is started.
  d.lastError = readSectors(p.sector, p.count, dest);
  if (d.lastError == 0) {
    ++d.stats.readsCompleted;
  } else {
    ++d.stats.readsFailed;
  }
}

// Uses up one injected refusal. Callers ask after their own checks, so a command refused for
// another reason does not consume one.
bool takeRefusal() {
  Drive& d = drive();
  if (d.refuse > 0) {
    --d.refuse;
    ++d.stats.commandsRefused;
    return true;
  }
  return false;
}

bool startRead(uint32_t sector, uint32_t count, void* dest, bool iop, uint32_t iopAddress,
               const HostDiscReadMode& mode) {
  Drive& d = drive();
  // A paused stream leaves the command slot free.
  bool busy = d.pending.active || (d.stream.started && !d.stream.paused);
  if (!d.mounted || busy || mode.pattern != 0) {
    ++d.stats.commandsRefused;
    return false;
  }
  if (takeRefusal()) return false;
  if (iop && !hostIopPointer(iopAddress, count * kHostDiscSectorBytes))
    hostFatal("disc: read of %u sectors to I/O-processor address %#x lies outside its memory\n",
              count, iopAddress);
  if (!iop && !dest && count > 0) hostFatal("disc: read into a null buffer\n");
  // The values follow the field order of PendingRead; a field added there must be added here in
  // the same place.
  d.pending = PendingRead{true, iop, sector, count, dest, iopAddress, d.latency};
  ++d.stats.commandsAccepted;
  d.stats.requests.push_back(HostDiscRequest{iop, sector, count});
  return true;
}

}  // namespace

bool hostDiscMount(const std::string& layer0Folder, const std::string& layer1Folder) {
  HostAllocScope hostAllocScope;
  // The old disc goes first, so a failed scan leaves no disc mounted.
  hostDiscUnmount();
  Drive& d = drive();
  std::vector<std::string> folders{layer0Folder};
  if (!layer1Folder.empty()) folders.push_back(layer1Folder);
  std::vector<Layer> layers;
  uint32_t base = 0;
  for (const std::string& folder : folders) {
    Layer layer;
    Node root;
    root.directory = true;
    root.identifier = std::string(1, '\0');
    root.hostPath = folder;
    layer.nodes.push_back(root);
    if (!scanFolder(layer, 0, folder)) return false;
    layOut(layer);
    layer.base = base;
    // The next layer starts on a 16-sector boundary.
    base += (layer.sectors + 15) & ~15u;
    layers.push_back(std::move(layer));
  }
  d.layers = std::move(layers);
  d.extents.clear();
  for (int l = 0; l < static_cast<int>(d.layers.size()); ++l) {
    const Layer& layer = d.layers[l];
    for (int n = 0; n < static_cast<int>(layer.nodes.size()); ++n) {
      const Node& node = layer.nodes[n];
      // Leaves out empty files, which would otherwise share a start sector with their neighbour
      // and confuse the search in findExtent.
      if (node.sectors > 0) d.extents.push_back(Extent{layer.base + node.sector, node.sectors, l, n});
    }
  }
  // findExtent does a binary search and depends on this order.
  std::sort(d.extents.begin(), d.extents.end(),
            [](const Extent& a, const Extent& b) { return a.start < b.start; });
  // base has been rounded up after the last layer too, so the volume can end in a few sectors of
  // zeros.
  d.totalSectors = base;
  d.mounted = true;
  d.pending = PendingRead{};
  d.lastError = 0;
  d.stream = Stream{};
  return true;
}

// Drops a read in flight without completing it; the next hostDiscSync returns 0. The last error
// stays as it was.
void hostDiscUnmount() {
  HostAllocScope hostAllocScope;
  Drive& d = drive();
  closeFiles(d);
  d.layers.clear();
  d.extents.clear();
  d.totalSectors = 0;
  d.mounted = false;
  d.pending = PendingRead{};
  d.stream = Stream{};
}

bool hostDiscMounted() {
  HostAllocScope hostAllocScope;
  return drive().mounted;
}

// Reports the mount alone: a read in flight or an injected refusal does not change the answer.
bool hostDiscReady() {
  HostAllocScope hostAllocScope;
  return drive().mounted;
}

void hostDiscLayerInfo(int* isDual, uint32_t* layer1Start) {
  HostAllocScope hostAllocScope;
  const Drive& d = drive();
  bool dual = d.layers.size() > 1;
  if (isDual) *isDual = dual ? 1 : 0;
  if (layer1Start) *layer1Start = dual ? d.layers[1].base : 0;
}

namespace {

constexpr size_t kMaxLookups = 65536;

// Outlives mounts and unmounts; hostDiscClearLookups empties it.
struct SearchLog {
  std::mutex m;
  std::vector<HostDiscLookup> lookups;
};
SearchLog& searchLog() {
  static SearchLog log;
  return log;
}

int findNode(const char* path, int layer);
bool searchLayer(const char* path, int layer, HostDiscFile* out);

}  // namespace

bool hostDiscSearch(const char* path, int layer, HostDiscFile* out) {
  HostAllocScope hostAllocScope;
  // The search itself runs outside the log's lock. Failed lookups are logged too, but a null path
  // is not.
  const bool found = searchLayer(path, layer, out);
  if (path) {
    SearchLog& log = searchLog();
    std::lock_guard<std::mutex> lock(log.m);
    // A long run keeps its first lookups only.
    if (log.lookups.size() < kMaxLookups) log.lookups.push_back(HostDiscLookup{path, layer, found});
  }
  return found;
}

std::vector<HostDiscLookup> hostDiscLookups() {
  HostAllocScope hostAllocScope;
  SearchLog& log = searchLog();
  std::lock_guard<std::mutex> lock(log.m);
  return log.lookups;
}

void hostDiscClearLookups() {
  HostAllocScope hostAllocScope;
  SearchLog& log = searchLog();
  std::lock_guard<std::mutex> lock(log.m);
  log.lookups.clear();
}

namespace {

// The node a path names on one layer; -1 when there is none.
int findNode(const char* path, int layer) {
  Drive& d = drive();
  if (!d.mounted || !path || layer < 0 || layer >= static_cast<int>(d.layers.size())) return -1;
  const Layer& l = d.layers[layer];
  // The walk starts at the root, so an empty path or one made of separators names the root.
  // Repeated and trailing separators are skipped.
  int node = 0;
  const char* p = path;
  while (*p) {
    while (*p == '\\' || *p == '/') ++p;
    if (!*p) break;
    const char* end = p;
    while (*end && *end != '\\' && *end != '/') ++end;
    std::string component(p, end);
    p = end;
    const Node& dir = l.nodes[node];
    // A path that goes on below a file names nothing.
    if (!dir.directory) return -1;
    int found = -1;
    for (int c : dir.children)
      if (l.nodes[c].identifier == component) found = c;
    if (found < 0) return -1;
    node = found;
  }
  return node;
}

bool searchLayer(const char* path, int layer, HostDiscFile* out) {
  const int node = findNode(path, layer);
  if (node < 0) return false;
  const Layer& l = drive().layers[layer];
  if (out) {
    // Node sectors count from the start of their layer; callers get absolute ones.
    out->sector = l.base + l.nodes[node].sector;
    out->size = static_cast<uint32_t>(l.nodes[node].size);
  }
  return true;
}

}  // namespace

uint32_t hostDiscSectorCount() {
  HostAllocScope hostAllocScope;
  return drive().totalSectors;
}

namespace {

// The first `limit` bytes of a file found by its path on either layer (all of
// it when shorter); a file longer than `whole` is refused.
bool readFileStart(const char* path, std::vector<uint8_t>* out, uint32_t limit, uint32_t whole) {
  // Emptied first, so each failure below leaves the caller with no bytes.
  out->clear();
  // Files carry a version (";1"); directories never do.
  if (path == nullptr || std::strchr(path, ';') == nullptr) return false;
  HostDiscFile file;
  if (!hostDiscSearch(path, 0, &file) && !hostDiscSearch(path, 1, &file)) return false;
  if (file.size > whole) return false;
  const uint32_t bytes = std::min(file.size, limit);
  const uint32_t sectors = sectorsFor(bytes);
  // readSectors writes whole sectors, so the buffer is rounded up and trimmed afterwards. A limit
  // of 3,000 reads 2 sectors into 4,096 bytes and keeps 3,000.
  std::vector<uint8_t> data(size_t{sectors} * kHostDiscSectorBytes);
  if (sectors && readSectors(file.sector, sectors, data.data()) != 0) return false;
  data.resize(bytes);
  *out = std::move(data);
  return true;
}

}  // namespace

bool hostDiscReadFile(const char* path, std::vector<uint8_t>* out, uint32_t maxBytes) {
  HostAllocScope hostAllocScope;
  return readFileStart(path, out, maxBytes, maxBytes);
}

std::vector<std::string> hostDiscListFolder(const char* path, int layer) {
  HostAllocScope hostAllocScope;
  std::vector<std::string> out;
  // Goes to findNode directly, so listing a folder adds nothing to the lookup log.
  const int node = findNode(path, layer);
  if (node < 0) return out;
  const Layer& l = drive().layers[layer];
  if (!l.nodes[node].directory) return out;
  for (int c : l.nodes[node].children) out.push_back(l.nodes[c].identifier);
  return out;
}

bool hostDiscReadFileHead(const char* path, std::vector<uint8_t>* out, uint32_t maxBytes) {
  HostAllocScope hostAllocScope;
  // The highest possible size bound turns off the refusal of long files; only the limit applies.
  return readFileStart(path, out, maxBytes, UINT32_MAX);
}

bool hostDiscRead(uint32_t sector, uint32_t count, void* dest, const HostDiscReadMode& mode) {
  HostAllocScope hostAllocScope;
  return startRead(sector, count, dest, false, 0, mode);
}

bool hostDiscReadIop(uint32_t sector, uint32_t count, uint32_t iopAddress,
                     const HostDiscReadMode& mode) {
  HostAllocScope hostAllocScope;
  return startRead(sector, count, nullptr, true, iopAddress, mode);
}

int hostDiscSync(int mode) {
  HostAllocScope hostAllocScope;
  PendingRead& p = drive().pending;
  if (!p.active) return 0;
  // With a latency of 2, polls return 1, 1 and then 0. The data is copied inside the call that
  // returns 0, so the destination has to stay valid until then.
  if (mode == 1 && p.pollsLeft > 0) {
    --p.pollsLeft;
    return 1;
  }
  completePending();
  return 0;
}

int hostDiscError() {
  HostAllocScope hostAllocScope;
  return drive().lastError;
}

bool hostDiscStreamInit(uint32_t bufferSectors, uint32_t banks, uint32_t iopBuffer) {
  HostAllocScope hostAllocScope;
  Stream& s = drive().stream;
  if (bufferSectors == 0 || banks == 0 ||
      !hostIopPointer(iopBuffer, bufferSectors * kHostDiscSectorBytes))
    return false;
  // Starting from a fresh Stream also ends one that was running. A call that fails above leaves
  // the old stream as it was.
  s = Stream{};
  s.ready = true;
  s.ringSectors = bufferSectors;
  return true;
}

bool hostDiscStreamStart(uint32_t sector, const HostDiscReadMode& mode) {
  HostAllocScope hostAllocScope;
  Drive& d = drive();
  Stream& s = d.stream;
  if (!d.mounted || !s.ready || d.pending.active || mode.pattern != 0) {
    ++d.stats.commandsRefused;
    return false;
  }
  if (takeRefusal()) return false;
  // A stream already running simply moves to the new sector. The sector is not checked here; a
  // position beyond the disc shows up as an error in hostDiscStreamRead.
  s.started = true;
  s.paused = false;
  s.position = sector;
  s.delay = d.latency;
  ++d.stats.streamStarts;
  return true;
}

int hostDiscStreamRead(uint32_t sectors, void* dest, int* error) {
  HostAllocScope hostAllocScope;
  Drive& d = drive();
  Stream& s = d.stream;
  if (error) *error = 0;
  if (!s.started || s.paused || sectors == 0) return 0;
  // Each call during the delay counts as one poll and delivers nothing.
  if (s.delay > 0) {
    --s.delay;
    return 0;
  }
  uint32_t n = std::min(sectors, s.ringSectors);
  int e = readSectors(s.position, n, static_cast<uint8_t*>(dest));
  // The position does not move on an error, so the next call tries the same sectors again.
  // Injected read failures do not apply to the stream.
  if (e != 0) {
    if (error) *error = e;
    return 0;
  }
  s.position += n;
  d.stats.streamSectors += n;
  return static_cast<int>(n);
}

bool hostDiscStreamPause() {
  HostAllocScope hostAllocScope;
  Stream& s = drive().stream;
  if (!s.started) return false;
  s.paused = true;
  return true;
}

bool hostDiscStreamResume() {
  HostAllocScope hostAllocScope;
  Stream& s = drive().stream;
  if (!s.started) return false;
  // Set again only when the stream was really paused, so resuming a running stream costs no delay.
  if (s.paused) s.delay = drive().latency;
  s.paused = false;
  return true;
}

// Returns whether a stream was running. The ring set up by hostDiscStreamInit stays ready, so the
// stream can start again without it.
bool hostDiscStreamStop() {
  HostAllocScope hostAllocScope;
  Stream& s = drive().stream;
  bool was = s.started;
  s.started = false;
  s.paused = false;
  return was;
}

bool hostDiscStreaming() {
  HostAllocScope hostAllocScope;
  return drive().stream.started;
}

void hostDiscSetLatency(int polls) {
  HostAllocScope hostAllocScope;
  drive().latency = std::max(0, polls);
}
void hostDiscRefuseCommands(int n) {
  HostAllocScope hostAllocScope;
  drive().refuse = std::max(0, n);
}
void hostDiscFailReads(int n, int error) {
  HostAllocScope hostAllocScope;
  drive().failReads = std::max(0, n);
  drive().failCode = error;
}
// Affects commands started later; a read in flight keeps the polls it was given.
void hostDiscClearFaults() {
  HostAllocScope hostAllocScope;
  drive().latency = 0;
  drive().refuse = 0;
  drive().failReads = 0;
}

// Refers to the live counters, which go on changing; copy them to compare two moments.
const HostDiscStats& hostDiscStats() {
  HostAllocScope hostAllocScope;
  return drive().stats;
}
void hostDiscResetStats() {
  HostAllocScope hostAllocScope;
  drive().stats = HostDiscStats{};
}

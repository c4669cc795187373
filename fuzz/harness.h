// What every fuzz target shares: taking the input apart, telling a reader's
// documented refusal from a finding, and the game core's start-up state.
//
// A finding stops the program (abort), so that libFuzzer keeps the input and
// the replay test fails on it. What counts as a finding:
//  - any sanitizer report (the sanitizer stops the program itself);
//  - for readers of the disc and the card, an assertion line or a stop of one
//    of the host's guards (an address outside main memory, the texture
//    decoder's own limits); a fatal stop with any other line is the reader
//    refusing the resource (fuzzRefusable);
//  - for readers of the network, any fatal stop (fuzzMustNotStop).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

// ---- the input --------------------------------------------------------------------
// Reads an input from its start; past the end every read gives zeros and
// empty pieces, so that any input is a valid one.
class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  size_t left() const { return size_ - at_; }
  uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t u16() { return static_cast<uint16_t>(u8() | u8() << 8); }
  uint32_t u32() { return u16() | static_cast<uint32_t>(u16()) << 16; }
  bool flag() { return u8() & 1; }
  // n bytes (fewer at the end of the input).
  std::vector<uint8_t> bytes(size_t n);
  // A piece of the input: a 16-bit length, then that many bytes.
  std::vector<uint8_t> piece() { return bytes(u16()); }
  // Everything not read yet.
  std::vector<uint8_t> rest() { return bytes(left()); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Builds inputs of the same shape for the seeds.
struct FuzzInputWriter {
  std::vector<uint8_t> out;
  FuzzInputWriter& u8(uint8_t v) {
    out.push_back(v);
    return *this;
  }
  FuzzInputWriter& u16(uint16_t v) { return u8(static_cast<uint8_t>(v)).u8(static_cast<uint8_t>(v >> 8)); }
  FuzzInputWriter& u32(uint32_t v) { return u16(static_cast<uint16_t>(v)).u16(static_cast<uint16_t>(v >> 16)); }
  FuzzInputWriter& bytes(const std::vector<uint8_t>& b) {
    out.insert(out.end(), b.begin(), b.end());
    return *this;
  }
  FuzzInputWriter& piece(const std::vector<uint8_t>& b);
};

// ---- refusals and findings --------------------------------------------------------------
// Sets up the program for fuzzing once: the debug print goes nowhere (unless
// FUZZ_VERBOSE is set in the environment) and fatal stops unwind to the
// target instead of ending the program.
void fuzzSetUp();

// The program stops here with the finding.
[[noreturn]] void fuzzFinding(const std::string& what);

// Runs a reader of the disc or the card. True when it stopped with its own
// refusal line; an assertion is a finding.
bool fuzzRefusable(const std::function<void()>& reader);
// The same, where a stop whose line holds `notAFinding` is the harness's own
// limit rather than the reader's fault (a target that lets the host's
// allocator serve a reader whose packets must have main-memory addresses).
bool fuzzRefusable(const std::function<void()>& reader, const char* notAFinding);

// Runs a reader of the network: any fatal stop is a finding.
void fuzzMustNotStop(const std::function<void()>& reader);

// ---- the game core --------------------------------------------------------------------
// Where fuzz targets place their data: a heap as the game core's start-up
// makes it (memInit over main memory above the static region), smaller than
// the game's by default so that emptying it for every input stays cheap.
constexpr uint32_t kFuzzHeapAt = 0x400000;
constexpr int kFuzzHeapBytes = 0x200000;
// Enough for the main-memory cache of decoded textures as well.
constexpr int kFuzzHeapWithTextureCache = 0x800000;

// Runs body on the game's main thread of a fresh kernel run, with the heap
// empty, the graphics hardware reset and the draw lists and texture cache as
// the engine's start-up leaves them; the kernel is shut down again after.
// A fatal stop inside comes out of here as it would from the reader.
void fuzzGameRun(const std::function<void()>& body, int heapBytes = kFuzzHeapBytes);

// Inside fuzzGameRun: one frame of the engine, the draw buffer cleared and
// the packet buffer empty as a frame start leaves them; after body the queued
// draw lists go out (textures uploaded, packets run on the GS).
void fuzzDrawFrame(const std::function<void()>& body);

// A draw-list packet in the heap that draws one sprite of w x h pixels at
// (x, y) sampling the texture from texel (0, 0) one texel a pixel (for
// drawAddToList with the texture).
void* fuzzSpritePacket(int x, int y, int w, int h);

// A texture initialised in place: decoded by the decompression thread when
// it is compressed (page: its page number, or -1 for a resource), then drawn
// in one frame whose draw list uploads it to the GS.
struct _texture;
void fuzzDrawTexture(_texture* t, int page);

// Forgets every loaded lump and every text key without visiting them (a
// stop may have left them half made, in a heap about to be emptied).
void fuzzResetLumps();

// A lump image copied into the heap and added as loaded under its name (its
// resources initialised by their types).
void* fuzzAddLump(const char* name, const std::vector<uint8_t>& image);

// The engine's own lump as far as drawing needs it: "engine.lmp" with the
// 128 x 128 render target "bigblank.tex".
void fuzzAddEngineLump();

// Like fuzzGameRun, with the sound system started as the game starts it
// (the stream server's module loaded from a disc of its own, the sound
// manager's state as at program start), and stopped after body with every
// lump unloaded.
void fuzzSoundRun(const std::function<void()>& body, int heapBytes = kFuzzHeapBytes);

// Files the sound disc holds besides its own (module, "fuzz.vat",
// "mouth.vat") from the next fuzzSoundRun on, by disc path
// ("QV/DATA/fuzz.gob"); the disc is written and mounted again.
struct FuzzDiscFile {
  std::string path;
  std::vector<uint8_t> bytes;
};
void fuzzSetDiscFiles(const std::vector<FuzzDiscFile>& files);

// The stream file on the sound disc, as "fuzz.vat" and "mouth.vat": the
// lines "hello", "birds1.vag" and "wind.vag", whose table the seeds use.
struct FuzzStreamFile {
  std::vector<uint8_t> audio;
  std::vector<uint8_t> table;
};
const FuzzStreamFile& fuzzSoundStream();

// n fields of the game loop as far as sound goes (inside fuzzSoundRun).
void fuzzSoundFrames(int n);

// A file of the sample disc (built from the project's data/disc.manifest
// once per program), by its disc path ("QV/DATA/GTEXT.LMP"); for seeds.
std::vector<uint8_t> fuzzSampleDiscFile(const std::string& discPath);
// The folder the sample disc is written to (once per program), or the one
// the build made when FOURFOLD_FUZZ_DISC names it.
const std::string& fuzzSampleDiscFolder();

// A level's worth of object state as a level start leaves it (heap, node
// and block pools, the object manager with the entity factory installed, the
// fixed looks' lumps, no world), then body, then every object and lump
// cleared.
void fuzzObjectsRun(const std::function<void()>& body);

// The heap alone (for readers that need no kernel): empty again on every call.
void fuzzResetHeap(int heapBytes = kFuzzHeapBytes);

// For a lean target reading lumps with no kernel and no sound system: a
// fresh heap with no lump and no sample, samples checked but none sent to
// sound memory, then body (as fuzzRefusable runs it), then every lump
// forgotten and samples sent again. Returns whether body stopped.
bool fuzzLumpsAlone(const std::function<void()>& body);

// A copy of bytes in a new heap block (aligned as the heap aligns), as a lump
// would hold them. In a sanitizer build the bytes just past the copy are
// marked unreadable, so that a read beyond the resource is reported.
void* fuzzHeapCopy(const std::vector<uint8_t>& bytes, const char* tag = "fuzz input");

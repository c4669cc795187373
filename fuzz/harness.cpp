#include "fuzz/harness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>

#include <sanitizer/asan_interface.h>
#include <unistd.h>

#include "fuzz/fuzz_target.h"
#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/draw.h"
#include "gamecore/graphics/texture.h"
#include "gamecore/graphics/texture_internal.h"
#include "gamecore/kernel/cd.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/list.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/kernel/text.h"
#include "gamecore/net/net.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objrecord.h"
#include "gamecore/objects/script.h"
#include "gamecore/sound/sound.h"
#include "gamecore/world/world.h"
#include "gamecore/kernel/emath.h"
#include "platform/storage/disc.h"
#include "platform/display.h"
#include "platform/dma.h"
#include "platform/iop/iop_modules.h"
#include "platform/session.h"
#include "platform/sound/spu.h"
#include "platform/gs.h"
#include "platform/gsregs.h"
#include "platform/kernel.h"
#include "platform/log.h"
#include "platform/mainmem.h"
#include "platform/vif.h"
#include "tests/gamecore/graphics/scene_state.h"
#include "tests/gamecore/objects/objects_state.h"
#include "tests/gamecore/sound/sound_state.h"
#include "tools/writers/sound/adpcm.h"
#include "tools/writers/graphics/anim_writer.h"
#include "tools/writers/disc_writer.h"
#include "tools/writers/sound/sound_writer.h"
#include "tools/writers/lump_writer.h"
#include "tools/writers/manifest.h"
#include "tools/writers/graphics/texture_writer.h"

std::vector<FuzzTargetEntry>& fuzzTargets() {
  static std::vector<FuzzTargetEntry> targets;
  return targets;
}

std::vector<uint8_t> FuzzInput::bytes(size_t n) {
  if (n > left()) n = left();
  std::vector<uint8_t> b(data_ + at_, data_ + at_ + n);
  at_ += n;
  return b;
}

FuzzInputWriter& FuzzInputWriter::piece(const std::vector<uint8_t>& b) {
  if (b.size() > 0xFFFF) {
    std::fprintf(stderr, "fuzz seed: a piece of %zu bytes does not fit its 16-bit length\n", b.size());
    std::abort();
  }
  u16(static_cast<uint16_t>(b.size()));
  return bytes(b);
}

namespace {

// A fatal stop on its way back to the target.
struct FuzzStop {
  std::string line;
};

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

void fuzzSetUp() {
  static bool done = false;
  if (done) return;
  done = true;
  if (!std::getenv("FUZZ_VERBOSE")) hostSetLogSink([](std::string_view) {});
  hostSetStopHook([](const std::string& line) { throw FuzzStop{line}; });
}

void fuzzFinding(const std::string& what) {
  std::fprintf(stderr, "fuzz finding: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

bool fuzzRefusable(const std::function<void()>& reader) { return fuzzRefusable(reader, nullptr); }

bool fuzzRefusable(const std::function<void()>& reader, const char* notAFinding) {
  fuzzSetUp();
  try {
    reader();
  } catch (const FuzzStop& stop) {
    if (notAFinding && stop.line.find(notAFinding) != std::string::npos) return true;
    // The game's own invariants, and the host's guards that catch an address
    // a reader made up, are no refusal of a resource.
    for (const char* guard : {"Assertion", "main memory:", "texture decode:", "blockFree:"})
      if (startsWith(stop.line, guard)) fuzzFinding("the reader broke a guard: " + stop.line);
    return true;
  }
  return false;
}

void fuzzMustNotStop(const std::function<void()>& reader) {
  fuzzSetUp();
  try {
    reader();
  } catch (const FuzzStop& stop) {
    fuzzFinding("a network reader stopped the program: " + stop.line);
  }
}

namespace {

// Bytes after each copy that a sanitizer build marks unreadable: the game's
// heap is one block of main memory, so without them a read past a resource
// would land in the next block unseen.
constexpr int kRedZone = 64;

}  // namespace

void fuzzResetHeap(int heapBytes) {
  ASAN_UNPOISON_MEMORY_REGION(hostMainMemBase() + kFuzzHeapAt, kFuzzHeapWithTextureCache);
  mark = 0;
  memInit(hostMainMemBase() + kFuzzHeapAt, heapBytes);
  // A stop in an earlier input may have left a world registered over the old
  // heap: a new resource copied to the same address would be taken for it.
  world = nullptr;
  worldForgetAll();
}

bool fuzzLumpsAlone(const std::function<void()>& body) {
  const bool stopped = fuzzRefusable([&] {
    fuzzResetHeap();
    fuzzResetLumps();
    nmSounds = 0;
    noNewVags = 1;
    body();
  });
  noNewVags = 0;
  fuzzResetLumps();
  return stopped;
}

void* fuzzHeapCopy(const std::vector<uint8_t>& bytes, const char* tag) {
  auto* p = static_cast<uint8_t*>(memAlloc(static_cast<int>(bytes.size()) + kRedZone, tag));
  if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
  ASAN_POISON_MEMORY_REGION(p + bytes.size(), kRedZone);
  return p;
}

void fuzzDrawFrame(const std::function<void()>& body) {
  supersampleMode = 1;
  engineFullFrameMode = 0;
  draw.field = 0;
  engineScreenSlide = 0;
  engineScissory1 = 0;
  engineScissory2 = 447;
  engineYOffset = 0x7000;
  frameStartPacket(0, true, 0);  // no clear: the picture is not looked at
  // Only the top left corner is drawn: the host GS shades every pixel a
  // primitive covers, and hostile data makes primitives of any size.
  auto* scissor = static_cast<uint64_t*>(memAlloc(48, "scissor"));
  scissor[0] = gsGifTagLow(2, true, 1);
  scissor[1] = kGsGifRegsAD;
  scissor[2] = scissor[4] = gsScissor(0, 63, 0, 63);
  scissor[3] = GS_SCISSOR_1;
  scissor[5] = GS_SCISSOR_2;
  hostDmaGifSend(scissor, 3);
  gstart = glistp = packetBuffer[0];
  body();
  drawStart();
  drawWaitFinished();
  ++drawFrameNm;
}

void* fuzzSpritePacket(int x, int y, int w, int h) {
  const int writes = 8;
  const uint32_t qwc = 1 + writes;
  auto* q = static_cast<uint64_t*>(memAlloc(static_cast<int>(16 * (qwc + 1)), "sprite packet"));
  q[0] = hostDmaTag(DMA_TAG_RET, qwc, 0);
  q[1] = uint64_t{0x50000000u | qwc} << 32;  // NOP, DIRECT qwc
  q[2] = gsGifTagLow(writes, true, 1);
  q[3] = kGsGifRegsAD;
  auto ad = [&](int i, int reg, uint64_t v) {
    q[4 + 2 * i] = v;
    q[5 + 2 * i] = static_cast<uint64_t>(reg);
  };
  auto u = [](int v) { return static_cast<uint32_t>(v) * 16; };
  ad(0, GS_TEXFLUSH, 0);
  ad(1, GS_TEX0_1, 0);  // the draw lists write the texture's TEX0 here
  ad(2, GS_PRIM, gsPrim(GS_PRIM_SPRITE, false, true, false, false, true, 0));
  ad(3, GS_RGBAQ, gsRgbaq(0x80808080));
  ad(4, GS_UV, gsUv(0, 0));
  ad(5, GS_XYZ2, gsXyz2(u(x), u(y), 0));
  ad(6, GS_UV, gsUv(u(w), u(h)));
  ad(7, GS_XYZ2, gsXyz2(u(x + w), u(y + h), 0));
  return q;
}

void fuzzDrawTexture(_texture* t, int page) {
  if (t->initMark == TEX_INIT_MARK && (t->flags & (TEX_FLAG_VQ | TEX_FLAG_HUFFMAN))) {
    texCacheData(t, page);
    for (int i = 0; i < 8 && !t->uploadChain && t->initMark == TEX_INIT_MARK; ++i) {
      hostTimer0Write(0);
      texProcessDecompress();
      ++drawFrameNm;
    }
  }
  if (t->initMark != TEX_INIT_MARK) return;
  if ((t->flags & (TEX_FLAG_VQ | TEX_FLAG_HUFFMAN)) && !t->uploadChain) return;
  const int w = std::clamp<int>(t->width, 1, 64), h = std::clamp<int>(t->height, 1, 64);
  fuzzDrawFrame([&] {
    const int flags = (t->flags & (TEX_FLAG_PAL256 | TEX_FLAG_PAL16)) ? 0 : static_cast<int>(DRAW_FLAG_NO_PALETTE);
    drawAddToList(fuzzSpritePacket(0, 0, w, h), 0, t, nullptr, flags);
  });
  texturePackDown();
}

void fuzzResetLumps() {
  std::memset(lumps, 0, sizeof lumps);
  nmLumps = 0;
  ++resourceFrame;
  discardable[0] = 0;
  textReset();
}

void* fuzzAddLump(const char* name, const std::vector<uint8_t>& image) {
  void* at = fuzzHeapCopy(image, name);
  lumpAdd(at, name, static_cast<int>(image.size()));
  return at;
}

void fuzzAddEngineLump() { fuzzAddLump("engine.lmp", engineLumpImage()); }

const FuzzStreamFile& fuzzSoundStream() {
  static const FuzzStreamFile file = [] {
    std::vector<toolwriters::StreamLine> lines(3);
    lines[0].name = "hello";
    lines[0].left = toolwriters::sineTone(440, 24000, 3000, 8000);
    lines[1].name = "birds1.vag";
    lines[1].left = toolwriters::sineTone(2000, 24000, 1500, 6000);
    lines[1].right = toolwriters::sineTone(2100, 24000, 1500, 6000);
    lines[2].name = "wind.vag";
    lines[2].left = toolwriters::sineTone(120, 24000, 4000, 9000);
    lines[2].loopSample = 1000;
    toolwriters::StreamFile f = toolwriters::streamFile(lines);
    return FuzzStreamFile{f.audio, f.table};
  }();
  return file;
}

void fuzzSoundFrames(int n) {
  for (int i = 0; i < n; ++i) {
    soundFrame();
    cdProcess();
    hostClockAdvance(kHostFieldNanos);
  }
}

namespace {

// A run that stopped may have left the texture cache's buffer taken (in the
// heap about to be emptied): it is given back first, while that heap is
// still as the run left it, with no thread to stop.
void dropTextureCache() {
  decompressThreadid = -1;
  try {
    huffmanDecodeReset();
    vqDecodeReset();
    textureFreeCacheBuffer();
  } catch (...) {
  }
}

}  // namespace

namespace {

// The disc the sound start-up loads the stream server's module from: written
// to a temporary folder and mounted, again whenever a target changes the
// files it adds (fuzzSetDiscFiles).
std::vector<FuzzDiscFile> extraDiscFiles;
bool discStale = true;

std::filesystem::path soundDiscFolder() {
  return std::filesystem::temp_directory_path() / ("fourfold-fuzz-" + std::to_string(::getpid()));
}

void mountSoundDisc() {
  if (!discStale) return;
  discStale = false;
  const std::filesystem::path folder = soundDiscFolder();
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  toolwriters::DiscFolderWriter disc;
  disc.addFile("QV/0MOD/HELLO.IRX", toolwriters::Bytes{'i', 'r', 'x'});
  disc.addFile("QV/DATA/FUZZ.VAT", fuzzSoundStream().audio);
  disc.addFile("QV/DATA/MOUTH.VAT", fuzzSoundStream().audio);
  for (const FuzzDiscFile& f : extraDiscFiles) disc.addFile(f.path, f.bytes);
  disc.write(folder.string());
  if (!hostDiscMount(folder.string())) fuzzFinding("cannot mount the sound disc at " + folder.string());
  // Registered after the drive's first mount, so that it runs before the
  // drive's own state goes at exit.
  static bool cleanUp = false;
  if (!cleanUp) {
    cleanUp = true;
    std::atexit([] {
      hostDiscUnmount();
      std::error_code ec;
      std::filesystem::remove_all(soundDiscFolder(), ec);
    });
  }
}

}  // namespace

void fuzzSetDiscFiles(const std::vector<FuzzDiscFile>& files) {
  extraDiscFiles = files;
  discStale = true;
}

void fuzzSoundRun(const std::function<void()>& body, int heapBytes) {
  fuzzSetUp();
  dropTextureCache();
  mountSoundDisc();
  hostKernelInit();
  hostDisplayReset();
  hostSessionReset();
  hostIopReset();
  hostSpuReset();
  decompressThreadid = -1;
  drawFrameNm = 1024;
  fuzzResetHeap(heapBytes);
  fuzzResetLumps();
  listInit();
  animInit();
  animFrame();
  resetSoundState();
  std::exception_ptr failure;
  try {
    if (hostIopLoadModule("cdrom0:\\QV\\0MOD\\HELLO.IRX;1", 0, nullptr) < 0)
      fuzzFinding("the stream server's module does not load");
    // A fresh kernel has none of the last run's semaphores or handlers.
    vblankSemaphore = vblankSemaphore2 = vblankHID = -1;
    hostKernelRunMain([&] {
      engineInstallVBlank();
      drawInit();
      textureInit(static_cast<int>(textureBufferStartAddress), 0x400000 - static_cast<int>(textureBufferStartAddress));
      cdInit();
      soundInit(1.0f);
      body();
      cdClear();
      lumpClear(0x7FFFFFFF);
      soundSleep();
    });
  } catch (...) {
    failure = std::current_exception();
  }
  hostKernelShutdown();
  if (failure) std::rethrow_exception(failure);
}

const std::string& fuzzSampleDiscFolder() {
  static const std::string folder = [] {
    // The disc the build made (scripts/fuzz.sh names it): building one here
    // takes seconds of every short run.
    if (const char* built = std::getenv("FOURFOLD_FUZZ_DISC"); built && *built) {
      std::error_code ec;
      if (std::filesystem::is_directory(built, ec)) return std::string(built);
    }
    std::filesystem::path f = std::filesystem::temp_directory_path() /
                              ("fourfold-fuzz-disc-" + std::to_string(::getpid()));
    toolwriters::buildDiscFolder(FUZZ_SOURCE_DIR "/data/disc.manifest", f.string());
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                      ("fourfold-fuzz-disc-" + std::to_string(::getpid())),
                                  ec);
    });
    return f.string();
  }();
  return folder;
}

std::vector<uint8_t> fuzzSampleDiscFile(const std::string& discPath) {
  return toolwriters::readHostFile((std::filesystem::path(fuzzSampleDiscFolder()) / discPath).string());
}

void fuzzObjectsRun(const std::function<void()>& body) {
  fuzzSetUp();
  fuzzResetHeap(kFuzzHeapWithTextureCache);
  fuzzResetLumps();
  resetLevelObjects();
  resetScriptHost();
  animInit();
  eRandState = 12345;
  levelFlags = 0;
  gameobjInit();
  // The skeletons' looks, moves and the skelight: empty, as in a level
  // without them.
  for (const char* lump : {"skelnorm.lmp", "skelwat.lmp", "skelred.lmp", "skelblue.lmp", "skelcom.lmp", "skele_b.lmp"})
    fuzzAddLump(lump, toolwriters::LumpWriter().build());
  toolwriters::LumpWriter fx;
  fx.add("goldpile_fall.anm", toolwriters::AnimWriter(1, 30).build());
  fuzzAddLump("fx.lmp", fx.build());
  // The fixed looks' lumps; their resources may be missing, as in a level without them.
  for (const char* lump : {"sackburl.lmp", "flag.lmp", "mtlcrate.lmp", "equipmnt.lmp", "ghoul.lmp", "ghoulblu.lmp",
                           "badger.lmp", "snobadge.lmp", "cat.lmp", "scorpion.lmp", "mermaid.lmp", "crusher.lmp",
                           "crow.lmp", "rat.lmp", "tuskmar.lmp", "mudgrell.lmp", "ldemon.lmp", "soul.lmp",
                           "g_gneric.lmp", "g_naviga.lmp", "wraith.lmp", "barrel.lmp", "powderk.lmp", "cratea.lmp",
                           "pot.lmp", "stonejar.lmp", "chest.lmp", "strongbox.lmp", "gate.lmp", "savepnt.lmp",
                           "rolldoor.lmp", "orc.lmp", "orc_vari.lmp", "orc_weap.lmp", "orc_wep2.lmp", "goblin.lmp",
                           "goblin_z.lmp", "mummy.lmp", "mumyking.lmp"})
    fuzzAddLump(lump, toolwriters::LumpWriter().build());
  auto clear = [] {
    scriptSetScript(nullptr, 0);
    objectClear();
    lumpClear(1 << 30);
  };
  try {
    body();
  } catch (...) {
    // The objects made before a stop still hold host memory: clear what can
    // be cleared, then let the stop go on.
    std::exception_ptr stop = std::current_exception();
    try {
      clear();
    } catch (...) {
    }
    std::rethrow_exception(stop);
  }
  clear();
}


void fuzzGameRun(const std::function<void()>& body, int heapBytes) {
  fuzzSetUp();
  dropTextureCache();
  hostKernelInit();
  hostGsReset();
  hostDmaReset();
  hostVifReset(HostVif::Vif1);
  decompressThreadid = -1;
  drawFrameNm = 1024;
  fuzzResetHeap(heapBytes);
  fuzzResetLumps();
  std::exception_ptr failure;
  try {
    hostKernelRunMain([&] {
      drawInit();
      textureInit(static_cast<int>(textureBufferStartAddress), 0x400000 - static_cast<int>(textureBufferStartAddress));
      body();
    });
  } catch (...) {
    failure = std::current_exception();
  }
  hostDmaSetTap(nullptr);
  hostDmaSetTiming(HostDmaTiming::AtStart);
  hostKernelShutdown();
  if (failure) std::rethrow_exception(failure);
}

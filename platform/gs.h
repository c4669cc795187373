// The host's graphics synthesiser: 4 MB of local memory in the console's own
// block, page and column arrangement, the drawing and transfer registers, the
// three GIF paths that feed it, a rasteriser of its primitives, its event
// registers (FINISH, SIGNAL) and the display circuits that read a picture out
// of local memory.
//
// Register values, GIF tags and pixel formats are the hardware's documented
// 64-bit layouts; callers build them as the console's programs do. Everything
// runs at once: a primitive is drawn when its last vertex arrives, an image
// transfer lands as its data arrives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gsregs.h"

// ---- event registers ----------------------------------------------------------------
// The display circuit's registers are platform/display.h's; the status register
// CSR is read there too (hostGsCsrRead), with the field bit and these events.
enum : uint64_t {
  GS_CSR_SIGNAL = 1u << 0,
  GS_CSR_FINISH = 1u << 1,
  GS_CSR_RESET = 1u << 9,
};
// IMR bits (a set bit masks the event's interrupt).
enum : uint64_t {
  GS_IMR_SIGNAL = 1u << 8,
  GS_IMR_FINISH = 1u << 9,
};
// Writing an event bit clears that event; the RESET bit resets the GS as
// hostGsResetGraph does, keeping the video mode.
void hostGsCsrWrite(uint64_t value);
void hostGsImrWrite(uint64_t value);
uint64_t hostGsImrRead();
// SIGNAL's and LABEL's identifiers: SIGID in the low word, LBLID in the high.
uint64_t hostGsSiglblid();

// ---- the three ways in --------------------------------------------------------------
// PATH1: vector unit 1's XGKICK; PATH2: VIF1's DIRECT; PATH3: the GIF DMA channel.
enum class HostGifPath { Path1 = 0, Path2 = 1, Path3 = 2 };

constexpr uint32_t kGsMemoryBytes = 4u << 20;

// Clears local memory, the registers and every path's GIF state.
void hostGsReset();
// The console library's graphics reset: the GS is reset (registers, paths,
// events; local memory keeps its contents) and the video mode is set.
void hostGsResetGraph(bool interlaced, bool fieldMode);
// The console library's path reset, GIF side: every path forgets a packet it
// was part-way through; registers, local memory and the display stay.
void hostGsResetPaths();

// Local memory as bytes, to read (tests); writes go through hostGsWriteMemory
// so that what the rasteriser keeps of it is renewed.
const uint8_t* hostGsMemory();
void hostGsWriteMemory(uint32_t offset, const void* bytes, size_t count);

// Feeds quadwords of GIF packets into a path. A tag's data may continue in a
// later call; each path keeps its own place.
void hostGsFeed(HostGifPath path, const void* qwords, size_t qwordCount);
// The GIF's MODE register (PATH3 masking and intermittent mode), kept as
// written: PATH3 transfers here run whole, so it changes nothing.
void hostGsWriteGifMode(uint32_t value);
uint32_t hostGsGifMode();

// Tests may watch PATH1: the tap sees each XGKICK's packet whole once the GS
// has taken it. A null tap stops watching.
using HostGsKickTap = void (*)(const uint8_t* qwords, uint32_t count);
void hostGsSetKickTap(HostGsKickTap tap);
// True when the path is between GIF packets (its last tag's data is complete).
bool hostGsPathIdle(HostGifPath path);

// One register write, as an A+D write on a path would do it.
void hostGsWriteRegister(int address, uint64_t value);
// The last value written to a general register.
uint64_t hostGsRegister(int address);


// ---- pixels in local memory ----------------------------------------------------------
// bp: base in 256-byte blocks; bw: buffer width in 64-pixel units. Coordinates
// wrap at 2048 as the hardware's do. Values are the format's own bits (a
// palette index, a 16-bit colour, a Z value); 24-bit formats keep the top byte
// of the word on writes.
uint32_t hostGsReadPixel(int psm, uint32_t bp, uint32_t bw, int x, int y);
void hostGsWritePixel(int psm, uint32_t bp, uint32_t bw, int x, int y, uint32_t value);
// Byte address of the pixel in local memory; for 4-bit formats the byte that
// holds it (low nibble for even element indices).
uint32_t hostGsPixelByteAddress(int psm, uint32_t bp, uint32_t bw, int x, int y);
// Element index (in units of the format's pixel size) of the pixel.
uint32_t hostGsPixelElement(int psm, uint32_t bp, uint32_t bw, int x, int y);
// Bits per pixel of a format; 0 for a format the host does not know.
int hostGsBitsPerPixel(int psm);

// ---- how the GS draws -----------------------------------------------------------------------
// Without a picture the GS takes every GIF packet, register write, transfer,
// FINISH and SIGNAL as always and keeps all of its state, but changes no pixel
// of local memory: lockstep games, replays and long scripted runs need none.
// Anything that reads pixels back (hostGsReadPixel, hostGsReadFrame,
// hostGsReadDisplay, hostGsMemory, a local-to-host transfer, the window) then
// stops with a clear line; so it does after the picture is turned back on,
// until hostGsReset clears local memory, rather than answer with stale pixels.
void hostGsSetPicture(bool on);
bool hostGsPicture();

// Which rasteriser draws: the span rasteriser, which leaves to the reference
// what it cannot draw the same way, or the reference alone (one pixel at a
// time through the whole pipeline). Both give the same pixels.
enum class HostGsRaster { Spans, Reference };
void hostGsSetRaster(HostGsRaster raster);
HostGsRaster hostGsRaster();
// Threads of the span rasteriser (1 to 16): with more than one, each draws
// its share of every primitive's rows and the pixels stay the same. One by
// default.
void hostGsSetRasterThreads(int threads);
int hostGsRasterThreads();
// The instruction set the span rasteriser draws with: the widest the
// processor has by default; a narrower one draws the same pixels more slowly
// (for tests). False, and no change, where the processor lacks it.
enum class HostGsRasterKernel { Widest, Avx512, Avx2, Portable };
bool hostGsSetRasterKernel(HostGsRasterKernel kernel);
// Triangles in the drawing states the span rasteriser has functions of its
// own for take them (the default); off, every primitive takes the general
// one, which draws the same pixels more slowly (for tests and benchmarks).
// How many such states there are, and the triangles each has drawn.
void hostGsSetRasterSpecialised(bool on);
int hostGsRasterSpecialisedStates();
uint64_t hostGsRasterSpecialisedDrawn(int state);
// Wall time spent drawing pixels (primitives, transfers, copies) since the
// last call, in nanoseconds, while timing is on (it costs a clock read per
// primitive).
void hostGsSetRasterTiming(bool on);
uint64_t hostGsTakeRasterNanoseconds();

// ---- recordings of the GS's input ----------------------------------------------------------
// A recording holds the GS's state when it starts (local memory, registers,
// paths, events) and then everything fed to it, in order (packets on each
// path, XGKICKs, register and memory writes, resets), so that a stretch of a
// game's drawing can be drawn again elsewhere. Starting fails, changing
// nothing, while an image transfer is part-way through; it needs the picture.
bool hostGsRecordStart();
bool hostGsRecording();
// Ends the recording and returns it (compressed); empty when none was made.
std::vector<uint8_t> hostGsRecordStop();
// Puts the GS in the recording's starting state and feeds it everything
// recorded, drawing with the rasteriser set now. False, and nothing changed,
// for bytes that are not a whole recording.
bool hostGsReplay(const uint8_t* recording, size_t size);

// ---- display ----------------------------------------------------------------------------
struct HostImage {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // row-major, each 0xAABBGGRR
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// What the display circuits show now (registers of platform/display.h): the
// read circuits enabled in PMODE, each reading its frame buffer (DISPFB) over
// its display area (DISPLAY), merged as PMODE says over the background colour.
// One image line per frame line; in field mode (SMODE2 FFMD) each buffer row
// serves two lines. With both circuits off the picture is black at the size of
// circuit 2's area.
HostImage hostGsReadDisplay();
// The same into `image`, whose pixels keep their storage when the size is the
// same: a window reading every field allocates nothing.
void hostGsReadDisplayInto(HostImage& image);

// What the display circuits read at one moment, made into a picture later and
// on another thread: the display registers, and local memory's bytes where
// the circuits read them (the rest of `memory` is left as it was). Taking a
// snapshot is a copy of the frame's pages; the work of the picture is left to
// hostGsSnapshotPicture. Both keep their storage when taken again.
struct HostDisplaySnapshot {
  uint64_t registers[7] = {};   // as platform/display.h numbers them
  std::vector<uint8_t> memory;  // empty, or local memory's size
};
void hostGsSnapshotDisplay(HostDisplaySnapshot& snapshot);
// The picture hostGsReadDisplay gave when the snapshot was taken.
void hostGsSnapshotPicture(const HostDisplaySnapshot& snapshot, HostImage& image);

// A rectangle of a frame buffer as 0xAABBGGRR (16-bit colour expanded).
HostImage hostGsReadFrame(int psm, uint32_t bp, uint32_t bw, int x, int y, int width, int height);

// Writes an RGB PNG of the image; false (with a printed reason) on failure.
bool hostWritePng(const std::string& path, const HostImage& image);

// Interactive runs: a window that shows each picture handed to it.
bool hostDisplayOpenWindow(const char* title, int scale);
void hostDisplayShow(const HostImage& image);
// The same, taking the picture by exchange: `image` comes back holding an
// older picture's storage, to be read into again.
void hostDisplayShowSwap(HostImage& image);
void hostDisplayCloseWindow();
// True once the person closed the window.
bool hostDisplayWindowClosed();

// ---- the GIF DMA channel from the CPU's side --------------------------------------------
// Sends quadwords of GIF packets over the GIF channel in normal mode and
// returns when the channel has finished with them.
void hostDmaGifSend(const void* data, uint32_t qwords);
// Waits until the graphics path is idle: every transfer started on the VIF1
// and GIF channels has run and everything sent has been drawn (with raster
// threads, drawn as far as anything reading pixels back can tell: their
// bands may still be drawing until the next read-back waits for them).
void hostGsWaitIdle();

// XGKICK: sends the GIF packet (tags up to and including the one marked EOP)
// that starts at quadword `start` of a vector unit's data memory to PATH1;
// addresses wrap at memQwords.
void hostGsKick(const uint8_t* mem, uint32_t memQwords, uint32_t start);

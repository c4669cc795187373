// Frame start, frame end and pacing: the bracket around every frame, the switch
// between 60 frames a second (one per field, triple buffered) and 30 (one per two
// fields), the vertical-blank handler that shows finished frames, the copy of
// the finished picture into a display buffer with blur and tint, and the main
// stack's guard.
#pragma once

#include <cstdint>

#include "platform/gsregs.h"

struct _texture;

// ---- timing and mode --------------------------------------------------------------
extern int32_t fullFrameMode;        // 1 in 30-frame mode
extern int32_t trippleBufferMode;    // always the opposite of fullFrameMode
extern int32_t engineFullFrameMode;  // copy of fullFrameMode for other subsystems
extern int32_t engineDisable30fps;   // while non-zero no mode change is made
extern int32_t switchToHalfCounter;  // spare timer ticks saved in 30-frame mode
extern int32_t switchTo30Counter;    // frames in a row in field mode that did not wait
extern int32_t lastFrameVBlankCount; // fields the last frame took, rounded
extern int32_t vblankCount;          // vertical blanks since the handler was installed
extern uint8_t vblankField;          // field shown at the last vertical blank
extern int32_t drawFrameNm;          // frames completed by engineFrameEnd
extern int32_t engineDisplayDisable; // frames for which the output stays blanked
extern int32_t compositeAlpha;       // weight of the new frame in the copy pass, 128 opaque
extern int32_t compositeR, compositeG, compositeB;  // tint of the copy pass, 128 neutral
extern float engineBrightnessCorrection;            // never taken below 0.2
extern int32_t engineYOffset;        // vertical drawing offset of the next frame, 1/16 pixel
extern int32_t engineScreenSlide, engineScissory1, engineScissory2;  // interface rows
extern uint8_t supersampleMode;
extern uint64_t zwritesOn, zwritesOff;  // ZBUF_2 with Z writes on and masked

// Timer 0 ticks (bus clock / 256) the pacing counts as one field, and the
// spare ticks of 30-frame mode that switch back to field mode.
constexpr int kEngineTicksPerField = 9766;
constexpr int kEngineSwitchToFieldTicks = 29299;
constexpr int kEngineFramesBeforeHalfRate = 32;

// Graphics synthesiser memory map (byte addresses in its 4 MB).
extern uint32_t engineDrawBufferStartAddress;
extern uint32_t engineZBufferStartAddress;
extern uint32_t displayBuffer1StartAddress;
extern uint32_t displayBuffer2StartAddress;
extern uint32_t engineEnvTexAddress;
extern uint32_t engineShadowTexAddress;
extern uint32_t textureBufferStartAddress;

// ---- the frame record shared with the vertical-blank handler -------------------------
struct DrawQueueEntry {
  int32_t valid;
  int32_t fullFrame;
  int32_t field;
  int32_t frameNumber;
};

struct DrawFrameState {
  int32_t started;
  int32_t mode;
  int32_t field;
  int32_t inProgress;
  int32_t prevMode;
  int32_t prevField;
  DrawQueueEntry queue[2];
  int32_t shownNumber;
  int32_t shownIndex;  // 0 shows display buffer 1, 1 display buffer 2
};
extern DrawFrameState draw;

// ---- packet buffers ------------------------------------------------------------------
constexpr int kPacketBufferBytes = 280000;
// In main memory, where the DMA reads them.
extern uint8_t (*const packetBuffer)[kPacketBufferBytes];
extern uint8_t* gstart;  // start of the current frame's buffer
extern uint8_t* glistp;  // write position in it

// ---- semaphores and handler -----------------------------------------------------------
extern int vblankSemaphore;   // paces frames
extern int vblankSemaphore2;  // serves engineSyncVBlank
extern int vblankHID;         // the installed handler, or -1

// Creates the two vertical-blank semaphores, installs vblankHandler on the
// vertical blank and enables it (the engine's start-up does this once).
void engineInstallVBlank();
// Disables the vertical blank and removes the handler (before the online front end).
void engineRemoveVBlank();
// At the end of a run: the handler goes and the semaphores go back to the
// kernel. engineForgetVBlank, after the run, forgets their numbers without
// the kernel, which may be gone or started afresh, where they name nothing or
// something else.
void engineLetGoVBlank();
void engineForgetVBlank();

// ---- interfaces -------------------------------------------------------------------------
void engineFrameStart(unsigned clearColour, bool fullScreen);
void engineFrameEnd(bool unTinted);
void engineSetVideoMode(bool full);
int engineGetAIStepCount();
int engineSyncVBlank();
int engineGetField();
void engineSetBlur(int amount);
void engineSetScreenColor(int r, int g, int b, int);
void engineSetDisplayDisable(int frames);
void _engineCheckStack(const char* file, int line);
void enginePushBorderColor(unsigned);
void enginePopBorderColor();
void initSupersample();
void initVIF();
// Sends an initialised uncompressed texture's upload packet over the GIF
// channel into video memory at the given byte address (its BITBLTBUF
// destination patched), and waits for the graphics path. A texture that is not
// initialised, or whose packet is not such an upload, is not sent: false.
bool engineSendTexture(_texture* texture, uint32_t address);
// The texture becomes the environment map at engineEnvTexAddress.
void engineLoadEnvTex(_texture* texture);

// Both read circuits' display area: PAL, 512 pixels magnified five times.
constexpr uint64_t kEngineDisplayArea = gsDisplay(684, 66, 4, 0, 2559, 510);
void vblankHandler(int);

// The pieces of the frame's graphics set-up, exposed so the packets can be checked.
void frameStartPacket(unsigned clearColour, bool fullScreen, int field);
void doSuperSample(int slot, int fullFrame, bool unTinted);
void makeSamplePacket(bool full);

// The copy packet as last patched: where its FRAME_1, RGBAQ and ALPHA_1 values
// sit, and how many quadwords it has.
struct SamplePacketView {
  const uint64_t* quadwords;  // two 64-bit halves per quadword
  int count;
  uint64_t frame;   // FRAME_1 value
  uint64_t colour;  // RGBAQ value
  uint64_t alpha;   // ALPHA_1 value
  int builtFor;     // the mode it was built for, -1 before the first
};
SamplePacketView engineSamplePacket();
// Local-to-local copies of the other display buffer made so far (blur in field mode).
int engineBlurCopies();

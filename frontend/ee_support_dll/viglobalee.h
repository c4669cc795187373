// The front end's thin console layer: the game pad with timed vibration,
// the DMA helpers the renderer sends its packet chains through, I/O-processor
// modules from the disc, the allocator's free space, and the network
// interface check.
#pragma once

#include <cstdint>

// The pad record VIPad::Read fills: a leading word the reader leaves alone,
// then the four stick axes from -1 to 1 and sixteen buttons as 1 or 0.
struct VIConsolePad {
  int32_t kind;
  float value[20];
};
static_assert(sizeof(VIConsolePad) == 84, "a word and twenty floats");

// Indices into VIConsolePad::value.
enum VIConsolePadIndex {
  VIPadRightX = 0,
  VIPadRightY,
  VIPadLeftX,
  VIPadLeftY,
  VIPadTriangle,
  VIPadSquare,
  VIPadCross,
  VIPadCircle,
  VIPadLeft,
  VIPadRight,
  VIPadUp,
  VIPadDown,
  VIPadL1,
  VIPadL2,
  VIPadR1,
  VIPadR2,
  VIPadStart,
  VIPadSelect,
  VIPadL3,
  VIPadR3,
};

class VIPad {
 public:
  VIPad() = default;
  ~VIPad() { Close(); }
  VIPad(const VIPad&) = delete;
  VIPad& operator=(const VIPad&) = delete;

  int Init(int port, int slot);
  void Close();
  // 1 when the record was filled, 0 otherwise.
  int Read(VIConsolePad& pad);
  // Stores the time and stops motors whose time is up.
  void Process(long now);
  // Run a motor until now + duration (the unit of Process's times); nothing
  // happens while the motors are not usable.
  int VibrateLf(unsigned char speed, int duration);
  int VibrateHf(int duration);

  // -1 to 1 with a dead zone from 88 to 167.
  static float ScaleStick(unsigned char value);

  bool MotorsUsable() const { return m_actuators == 2 && !m_requestPending; }
  int ActuatorCount() const { return m_actuators; }
  bool RequestPending() const { return m_requestPending != 0; }
  int LastState() const { return m_lastState; }

 private:
  void StopMotors();

  int32_t m_port = 0;
  int32_t m_slot = 0;
  long m_now = 0;
  long m_stopLarge = 0;
  long m_stopSmall = 0;
  int32_t m_actuators = 0;  // -1 to be asked, 0 none usable, 2 two motors
  int32_t m_requestPending = 0;
  unsigned char m_actData[6] = {};
  int32_t m_changed = 0;
  int32_t m_open = 0;
  unsigned char m_readBuffer[32] = {};
  int32_t m_lastState = 0;
};

// ---- DMA ------------------------------------------------------------------------------
// Channel numbers as the DMA controller numbers them; channel 1 is the vector
// unit 1 interface the renderer sends to. Chains and data live in main
// memory.
void VIEEDMAReset();
// The way from the processor to the GS starts clean: VIF1 and the GIF forget
// any packet they were part-way through (what another program left behind).
void VIEEResetPath();
void VIEEDMASend(int channel, void* chain);
void VIEEDMASendN(int channel, void* data, int count);
void VIEEDMASync(int channel);
int VIEEDMAIsBusy();
void VIEEDebugVU0Memory(int from, int to);
void VIEEDebugVU1Memory(int from, int to);

// ---- I/O-processor modules ---------------------------------------------------------------
// Loads "cdrom0:\MODULES\<name>;1" (the second form from "\MODULES2")
// with its argument block of argLength bytes, trying again while the
// processor is busy; the module id, or negative when the module is not on
// the disc or its name does not fit the path buffer.
int VIEELoadIrx(const char* name, int argLength, const char* args);
int VIEELoadIrx2(const char* name, int argLength, const char* args);
// Stops and unloads; the unload's result.
int VIEEUnloadIrx(int id);

// ---- memory -----------------------------------------------------------------------------
// The free space of the allocator that serves the front end, in KB.
int VIEEKBFree();

// ---- network interfaces ---------------------------------------------------------------------
class VINetworkStatus {
 public:
  static constexpr int kMaxInterfaces = 10;
  static constexpr int kBufferBytes = 2048;

  VINetworkStatus() = default;
  ~VINetworkStatus();
  VINetworkStatus(const VINetworkStatus&) = delete;
  VINetworkStatus& operator=(const VINetworkStatus&) = delete;

  int Initialize();
  // 0 when an interface is up, 1 when none is, 2 before Initialize.
  int CheckNetwork();

 private:
  unsigned char* m_rawBuffer = nullptr;
  unsigned char* m_buffer = nullptr;
  int32_t m_ids[kMaxInterfaces] = {};
  int32_t m_count = 0;
};

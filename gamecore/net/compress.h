// Bit coding of runs of controller records for the lockstep control packets.
//
// Sticks travel as one-step moves of an adaptive step and are smoothed by a
// spring filter on the receiving side; the camera yaw travels as a predicted
// velocity with occasional corrections. The reconstruction differs from what
// was read, so every console (the sender too) plays each player's frames from
// the decoded records, and coder and decoder carry state from frame to frame
// that evolves identically everywhere.
//
// The coded stream is a series of 16-bit words, most significant bit first,
// each word stored little-endian. Coded bytes come from the network: the
// reader never reads beyond its limit (it reads zeros there and notes the
// overrun), and every decoding loop ends when the stream is used up.
#pragma once

#include <cstdint>

// The 12-byte controller record of one frame, as a control packet carries it.
struct netControllerRecord {
  uint16_t buttons;     // held buttons, active high
  uint8_t sticks[4];    // left x, left y, right x, right y; 128 is centre
  uint8_t pressure[2];  // never coded: decoded records carry 0
  int32_t camera;       // the camera yaw, bit 0 replaced by the custom-control flag
};
static_assert(sizeof(netControllerRecord) == 12, "the controller record is 12 bytes");

// Writes `words[]` as little-endian 16-bit words at bytes[2i], bytes[2i + 1].
struct BitBufferWriter {
  uint8_t* bytes = nullptr;
  uint32_t bitPos = 0;
  uint32_t capacityWords = 0;  // words the buffer holds; writes beyond are dropped
  bool overflow = false;       // a write fell beyond the capacity

  BitBufferWriter() = default;
  // Zeroes the first word, as the stream's first write needs.
  BitBufferWriter(uint8_t* out, uint32_t capacityBytes);
  // Appends the low n bits (n 1..16) of value, most significant first.
  void write(uint32_t value, int n);
  // Bytes the stream occupies: (bitPos + 7) / 8.
  uint32_t byteCount() const { return (bitPos + 7) / 8; }
};

struct BitBufferReader {
  const uint8_t* bytes = nullptr;
  uint32_t bitPos = 0;
  uint32_t limitBytes = 0;  // bytes that may be read; beyond them the stream reads as zeros
  bool overrun = false;     // a read reached beyond the limit

  BitBufferReader() = default;
  BitBufferReader(const uint8_t* in, uint32_t lengthBytes) : bytes(in), limitBytes(lengthBytes) {}
  // The next n bits (n 1..16) as an unsigned value.
  uint32_t read(int n);
  // The next n bits as a two's-complement value.
  int32_t readSigned(int n);

 private:
  uint32_t word(uint32_t index);
};

// The step table of the stick coding.
constexpr int kNetStickSteps = 9;
extern const uint16_t netStickStepTable[kNetStickSteps];

// The yaw state of a coder or decoder.
struct netYawState {
  int16_t previous = 0;  // coder only
  int16_t predicted = 0;
  int16_t velocity = 0;
};

class CCompress {
 public:
  struct analState {
    int32_t stepIndex = 0;
    int32_t value = 0;
    float position = 128.0f;  // decoder only
    float velocity = 0.0f;    // decoder only
  };
  static_assert(sizeof(analState) == 16, "a stick state is 16 bytes");

  // Codes `count` values of one axis and advances its state over all of them.
  static void analCompress(BitBufferWriter* w, analState* axis, const unsigned char* values, int count);

  // Codes n frames (n >= 1) into the writer: buttons, the four sticks, the
  // yaw, the custom-control flags and the end mark.
  void compress(BitBufferWriter* w, const netControllerRecord* frames, int n);

  // Back to the initial state.
  void reset() { *this = CCompress(); }

  analState axes[4];
  netYawState yaw;
};

class CDecompress {
 public:
  using analState = CCompress::analState;

  // Reads skip + count values of one axis; the first skip are read past
  // without changing the state, the last count update it and go to out.
  static void analDecompress(BitBufferReader* r, analState* axis, unsigned char* out, int count, int skip);

  // Decodes a block of n frames of which the first `skip` are already held
  // (0 <= skip <= n). The n - skip new records go to out. Returns n - skip,
  // or -1 when the arguments are out of range or the stream ended before the
  // block did (the state is then unreliable: the caller discards the packet).
  int decompress(BitBufferReader* r, netControllerRecord* out, int n, int skip);

  void reset() { *this = CDecompress(); }

  analState axes[4];
  netYawState yaw;
};

// The end mark of a coded block.
constexpr uint16_t kNetBlockEndMark = 0xA5A5;
// The longest block a packet can carry: the frame count is one byte.
constexpr int kNetMaxBlockFrames = 255;

// The module coders: the console's own frames as they are executed, and the
// same for the local prediction.
extern CCompress compLocalCompressor;
extern CDecompress compLocalDecompressor;
extern CCompress compImmediateCompressor;
extern CDecompress compImmediateDecompressor;

// Codes n frames into out (room bytes) with the coder; the bytes written, or
// -1 when they do not fit.
int netCodeBlock(CCompress& coder, const netControllerRecord* frames, int n, uint8_t* out, int room);
// Runs one frame through a coder and decoder pair, as every console does with
// its own frames before playing them: the reconstructed record.
netControllerRecord netReconstructFrame(CCompress& coder, CDecompress& decoder, const netControllerRecord& in);
// Advances a coder over n frames, discarding the bits (n may be 0).
void netAdvanceCoder(CCompress& coder, const netControllerRecord* frames, int n);

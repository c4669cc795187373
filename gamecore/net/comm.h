// Headset voice chat: every player of a network game with a USB headset
// talks to the others. Blocks of 80 ms (640 samples at 8 kHz) are captured,
// sent while the player speaks as 133-byte voice packets of GSM frames, held
// in a small jitter buffer per player on arrival, and each block period the
// due packets of all players are decoded, mixed and played on the headset. A
// one-byte status message tells the other consoles when a headset comes and
// goes. One engine task advances the asynchronous transfers each frame.
#pragma once

#include <cstdint>

constexpr int kCommPacketBytes = 133;    // four 33-byte GSM frames and the sender
constexpr int kCommCodecBytes = 132;
constexpr int kCommBlockSamples = 640;
constexpr int kCommBlockBytes = 1280;
constexpr int kCommSlots = 16;           // jitter-buffer slots per player
constexpr int kCommStartDelay = 4;       // blocks between a talk spurt's first packet and its playback
constexpr int kCommHangBlocks = 5;       // the loud block and four after it are sent
constexpr uint8_t kCommStatusActive = 0x80;

// A slot holds a packet's codec bytes and, in its last byte, 1 while due.
extern uint8_t packetbuffer[4][kCommSlots][kCommPacketBytes];
extern int32_t packetshift;
extern uint8_t buffr[kCommBlockBytes];

extern int32_t commEnable;
extern float commRecord, commThresh, commPlayback;
extern int32_t commEcho;
extern int32_t commRVInternal;
extern int32_t commRVThresh;
extern int32_t commPV;
extern int32_t commSendmask;
extern int32_t commNameMask;
extern float commCVol;
extern int32_t timeout;
extern int32_t comm_handle;
extern int32_t codec;
extern int32_t commHandle, commStatusHandle;
extern int32_t audinitted;
extern int32_t lastCE, lastlastCE;
extern int32_t commRVInternalLast;
extern int32_t buffrmode;
extern int32_t buffrfull, buffrout;

void commSystemInit();
void commInitNet();
void commInit();
// The engine task "commProcess" (priority 124, logic pass).
void commProcess();
void commProcessReal();
void commHandler(unsigned char* data, int length);
void recievePacket(int player, unsigned char* data);
void commStatusHandler(unsigned char* data, int length);
void commSystemEnable();
void commSystemDisable();
void commSetRecordVolume(int v);
void commSetRecordThreshold(int v);
void commSetPlaybackVolume(int v);
void commSetLocalEcho(int on);
void commSystemShutdown();
uint8_t* getBuffer(int player, int k);
void advancePacketshift();
void clearPacketBuffer();

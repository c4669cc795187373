// Pacing of a route's or an instance's traffic: a leaky bucket of bytes that
// drains at a byte-per-second limit, with the measured send and receive
// rates. Byte counts include 28 bytes of IP and UDP headers per datagram.
#pragma once

#include "frontend/drdp/buffer.h"

struct bandwidth_t {
  float bps_limit;
  float queue_size;
  float queue_size_max;
  uns32 time_last_process;
  int32 bps_sent;
  int32 bps_recv;
  uns32 time_last_sample;
  int64 m_iBytesSentSinceLastSample;
  int64 m_iBytesRecvSinceLastSample;
};

// Processes, then adds the bytes to the bucket and to the sent count.
void bandwidth_send(bandwidth_t* bandwidth, uns32 now, int32 bytes);
// Processes, then adds the bytes to the received count.
void bandwidth_recv(bandwidth_t* bandwidth, uns32 now, int32 bytes);

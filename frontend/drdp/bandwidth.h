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

void bandwidth_init(bandwidth_t* bandwidth, int32 bps_limit, int32 queue_size_max);
// Drains the bucket by the time elapsed and refreshes the measured rates.
void bandwidth_process(bandwidth_t* bandwidth, uns32 now);
// Processes, then adds the bytes to the bucket and to the sent count.
void bandwidth_send(bandwidth_t* bandwidth, uns32 now, int32 bytes);
// Processes, then adds the bytes to the received count.
void bandwidth_recv(bandwidth_t* bandwidth, uns32 now, int32 bytes);
// The earliest time at which the bucket is down to its maximum (now when it
// already is).
uns32 bandwidth_get_flush_time(bandwidth_t* bandwidth, uns32 now);
// Processes with the old limit, then sets the new one (at least 1).
void bandwidth_set_bps_limit(bandwidth_t* bandwidth, uns32 now, int32 bps);
void bandwidth_set_queue_size_max(bandwidth_t* bandwidth, int32 bytes);
int32 bandwidth_get_queue_size_max(const bandwidth_t* bandwidth);
// Seconds a full allowance takes to drain.
float bandwidth_get_process_interval_max(const bandwidth_t* bandwidth);
int32 bandwidth_get_bps_limit(const bandwidth_t* bandwidth);
int32 bandwidth_get_bps_sent(const bandwidth_t* bandwidth);
int32 bandwidth_get_bps_recv(const bandwidth_t* bandwidth);

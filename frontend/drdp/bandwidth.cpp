#include "frontend/drdp/bandwidth.h"

#include <climits>

#include "frontend/drdp/usocket.h"

namespace {
const char kBandwidthFile[] = "../drdp/bandwidth";
const int64 DRDP_INT64_MAX = INT64_MAX;
}  // namespace

void bandwidth_init(bandwidth_t* b, int32 bps_limit, int32 queue_size_max) {
  *b = bandwidth_t{};
  b->bps_limit = static_cast<float>(bps_limit > 0 ? bps_limit : 1);
  b->queue_size_max = static_cast<float>(queue_size_max);
}

void bandwidth_process(bandwidth_t* b, uns32 now) {
  float elapsed = static_cast<float>(now - b->time_last_process);
  b->queue_size -= b->bps_limit * elapsed * 0.001f;
  if (b->queue_size < 0) b->queue_size = 0;
  b->time_last_process = now;
  uns32 interval = now - b->time_last_sample;
  if (interval >= 1001) {
    if (!(b->m_iBytesSentSinceLastSample < DRDP_INT64_MAX / 1000))
      _uassert("pBandwidth->m_iBytesSentSinceLastSample < DRDP_INT64_MAX / 1000", kBandwidthFile, 42);
    if (!(b->m_iBytesRecvSinceLastSample < DRDP_INT64_MAX / 1000))
      _uassert("pBandwidth->m_iBytesRecvSinceLastSample < DRDP_INT64_MAX / 1000", kBandwidthFile, 43);
    int64 sent = 1000 * b->m_iBytesSentSinceLastSample / interval;
    int64 recv = 1000 * b->m_iBytesRecvSinceLastSample / interval;
    if (!(sent < INT_MAX))
      _uassert("( 1000 * pBandwidth->m_iBytesSentSinceLastSample ) / TimeSinceLastSample < INT_MAX",
               kBandwidthFile, 44);
    if (!(recv < INT_MAX))
      _uassert("( 1000 * pBandwidth->m_iBytesRecvSinceLastSample ) / TimeSinceLastSample < INT_MAX",
               kBandwidthFile, 45);
    b->bps_sent = static_cast<int32>(sent);
    b->bps_recv = static_cast<int32>(recv);
    b->m_iBytesSentSinceLastSample = 0;
    b->m_iBytesRecvSinceLastSample = 0;
    b->time_last_sample = now;
  }
}

void bandwidth_send(bandwidth_t* b, uns32 now, int32 bytes) {
  bandwidth_process(b, now);
  b->queue_size += static_cast<float>(bytes);
  b->m_iBytesSentSinceLastSample += bytes;
}

void bandwidth_recv(bandwidth_t* b, uns32 now, int32 bytes) {
  bandwidth_process(b, now);
  b->m_iBytesRecvSinceLastSample += bytes;
}

uns32 bandwidth_get_flush_time(bandwidth_t* b, uns32 now) {
  bandwidth_process(b, now);
  float excess = b->queue_size - b->queue_size_max;
  if (excess <= 0) return now;
  return now + static_cast<uns32>(excess * 1000.0f / b->bps_limit);
}

void bandwidth_set_bps_limit(bandwidth_t* b, uns32 now, int32 bps) {
  bandwidth_process(b, now);
  b->bps_limit = static_cast<float>(bps > 0 ? bps : 1);
}

void bandwidth_set_queue_size_max(bandwidth_t* b, int32 bytes) {
  b->queue_size_max = static_cast<float>(bytes);
}
int32 bandwidth_get_queue_size_max(const bandwidth_t* b) { return static_cast<int32>(b->queue_size_max); }
float bandwidth_get_process_interval_max(const bandwidth_t* b) { return b->queue_size_max / b->bps_limit; }
int32 bandwidth_get_bps_limit(const bandwidth_t* b) { return static_cast<int32>(b->bps_limit); }
int32 bandwidth_get_bps_sent(const bandwidth_t* b) { return b->bps_sent; }
int32 bandwidth_get_bps_recv(const bandwidth_t* b) { return b->bps_recv; }

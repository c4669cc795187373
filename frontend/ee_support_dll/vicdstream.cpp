#include "frontend/ee_support_dll/vicdstream.h"

#include "platform/storage/disc.h"

namespace {

struct Client {
  int busy = 0;
  int status = kVICdStreamOk;
};
Client gClient;

// Ends the read in progress once the drive reports it done; the drive's
// error becomes the client's status.
void settle(int wait) {
  if (!gClient.busy) return;
  if (hostDiscSync(wait ? 0 : 1) != 0) return;
  gClient.busy = 0;
  gClient.status = hostDiscError() == 0 ? kVICdStreamOk : kVICdStreamFailed;
}

}  // namespace

int VICdStreamInit() {
  gClient = Client();
  return 0;
}

void VICdStreamFree() {}

int VICdSearchFile(const char* name, unsigned int* sector, unsigned int* size) {
  if (gClient.busy) {
    gClient.status = kVICdStreamBusy;
    return -1;
  }
  HostDiscFile found;
  int dual = 0;
  uint32_t layer1 = 0;
  hostDiscLayerInfo(&dual, &layer1);
  bool there = hostDiscSearch(name, 0, &found) || (dual && hostDiscSearch(name, 1, &found));
  gClient.status = kVICdStreamOk;
  if (!there) return -1;
  if (sector) *sector = found.sector;
  if (size) *size = found.size;
  return 0;
}

int VICdStreamRead(unsigned int sector, unsigned int count, void* buffer, int mode) {
  if (gClient.busy) {
    gClient.status = kVICdStreamBusy;
    return -1;
  }
  HostDiscReadMode readMode;
  readMode.retries = 0;
  readMode.spindle = static_cast<uint8_t>(mode);
  readMode.pattern = 0;
  if (!hostDiscRead(sector, count, buffer, readMode)) {
    gClient.status = kVICdStreamFailed;
    return -1;
  }
  gClient.busy = 1;
  gClient.status = kVICdStreamOk;
  return 0;
}

int VICdStreamCancel() {
  if (!gClient.busy) return -1;
  hostDiscSync(0);
  gClient.busy = 0;
  gClient.status = kVICdStreamOk;
  return 0;
}

int VICdStreamDiskReady() { return hostDiscReady() ? 0 : -1; }

int VICdStreamSync(int mode) {
  settle(mode == 0);
  return gClient.busy;
}

int VICdStreamStatus() { return gClient.status; }

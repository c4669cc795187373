#include "bench/frontend/frontend_host.h"

#include "frontend/core/math/vicollide.h"
#include "frontend/core/render/viraster.h"
#include "frontend/core/scene/viscene.h"
#include "gamecore/kernel/mem.h"
#include "platform/display.h"
#include "platform/dma.h"
#include "platform/gs.h"
#include "platform/kernel.h"
#include "platform/mainmem.h"
#include "platform/vif.h"

void benchWithFrontEndHost(const std::function<void()> &body) {
  static bool heapReady = false;
  if (!heapReady) {
    memInit(hostMainMemPointer(0x800000), 0x1000000);
    heapReady = true;
  }
  enableMallocWrapper = 1;
  hostKernelInit();
  hostDisplayReset();
  hostGsReset();
  hostDmaReset();
  hostVifReset(HostVif::Vif1);
  hostKernelRunMain(body);
  hostKernelShutdown();
  enableMallocWrapper = 0;
}

void benchWithFrontEndScene(const std::function<void(VIScene &, VIRaster &, VICollide &)> &body) {
  benchWithFrontEndHost([&] {
    VIRaster raster;
    raster.Init(nullptr, 640, 512, 0);
    VIDictionary dictionary;
    dictionary.Init(0);
    VICollide collide;
    collide.Init();
    VIScene scene;
    scene.Init(0, dictionary, &raster, nullptr, collide);
    body(scene, raster, collide);
    scene.Clear();
  });
}

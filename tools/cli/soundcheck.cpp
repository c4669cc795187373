// soundcheck DISC_FOLDER OUT.wav [SECONDS]: plays the sample disc's sounds
// through the sound system on the virtual clock and writes what the sound
// processor made to a WAV file: the title music from the global stream table,
// with the engine lump's samples played over it one after another.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gamecore/kernel/cd.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/sound/sound.h"
#include "platform/iop/iop_memory.h"
#include "platform/iop/iop_modules.h"
#include "platform/kernel.h"
#include "platform/log.h"
#include "platform/mainmem.h"
#include "platform/sound/spu.h"
#include "platform/storage/disc.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: soundcheck DISC_FOLDER OUT.wav [SECONDS]\n");
    return 2;
  }
  const int seconds = argc == 4 ? std::atoi(argv[3]) : 10;
  if (!hostDiscMount(argv[1])) {
    std::fprintf(stderr, "soundcheck: cannot mount %s\n", argv[1]);
    return 1;
  }
  hostKernelInit();
  hostIopMemoryReset();
  hostSpuReset();
  memInit(hostMainMemPointer(0x800000), 0x1000000);
  listInit();
  if (hostIopLoadModule("cdrom0:\\QV\\0MOD\\HELLO.IRX;1", 0, nullptr) < 0) {
    std::fprintf(stderr, "soundcheck: the disc has no stream server module\n");
    return 1;
  }
  bool ok = true;
  try {
    hostKernelRunMain([&] {
      engineInstallVBlank();
      cdInit();
      soundInit(1.0f);
      if (!hostSpuStartWav(argv[2])) {
        ok = false;
        return;
      }
      lumpLoad("engine.lmp");
      soundStartGlobalMusic("mx_title.vag", kStreamLoop);
      const char* samples[] = {"menu_move.vag", "menu_select.vag", "footstep.vag", "hit.vag"};
      for (int f = 0; f < seconds * 50; ++f) {
        if (f % 50 == 25) {
          Point3 at = {static_cast<float>((f / 50) % 3 - 1) * 300.0f, 200.0f, 0.0f};
          soundPlaySound(soundMapSound(samples[(f / 50) % 4], 0), &at, 1.0f, 0.8f, 0.0f);
        }
        soundFrame();
        cdProcess();
        hostClockAdvance(kHostFieldNanos);
      }
      hostSpuStopWav();
      soundSleep();
    });
  } catch (const std::exception& e) {
    std::fprintf(stderr, "soundcheck: %s\n", e.what());
    ok = false;
  }
  hostKernelShutdown();
  return ok ? 0 : 1;
}

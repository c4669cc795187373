// Stand-in for the front end's sound device: it only keeps the music version.
#include "standins/frontend_sound.h"

namespace {
int gBgmVersion = 0;
}

void VISoundDevice::SetBgmVersion(int version) { gBgmVersion = version; }
int VISoundDevice::BgmVersion() { return gBgmVersion; }

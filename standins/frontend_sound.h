// Stand-in declarations of the front end's sound device names used before
// the front-end effects and sound subsystem is built (see README.md).
#pragma once

class VISoundDevice {
 public:
  // The music version number the device uses (the console start-up passes 1).
  static void SetBgmVersion(int version);
  static int BgmVersion();
};

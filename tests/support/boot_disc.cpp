#include "tests/support/boot_disc.h"

#include <sstream>

#include "tools/writers/iop_module_writer.h"
#include "tools/writers/lump_writer.h"

using toolwriters::Bytes;
using toolwriters::DiscFolderWriter;
using toolwriters::LumpWriter;

void addBootModules(DiscFolderWriter& disc) {
  static const char* const kModules[] = {"sio2man", "mtapman", "mcman",   "mcserv",  "padman",
                                         "cdvdstm", "libsd",   "sdrdrv",  "hello",   "usbd",
                                         "lgkbm",   "lgaud",   "dev9",    "netcnf",  "inet",
                                         "inetctl", "msifrpc", "libnet",  "eznetctl", "eznetcnf"};
  for (const char* m : kModules) disc.addFile(std::string("QV/0MOD/") + m + ".irx", toolwriters::iopModuleImage(m, 4096));
  disc.addFile("QV/0MOD/IOPIMAGE.IMG", Bytes{'i', 'm', 'g'});
}

DiscFolderWriter bootDisc(const std::string& extraLevels, const std::map<std::string, Bytes>& lumps) {
  DiscFolderWriter disc;
  addBootModules(disc);
  std::string levels = "intro varnholt " + extraLevels;
  // Start-up's lumps, the game-wide ones a level load takes (global sounds,
  // HUD, icons, map icons, water) and the first player model's lump and head
  // parts, the loading screen's pictures.
  std::istringstream names("engine pfont mouth interfac fx frontend gtext gtext_fr gtext_ge gtext_sp plegal veklogo tqxlogo "
                           "mwlogo globsnd hud icons mapicons equipmnt waterenv hrovik2 select select2 shop load0 load1 load2 load3 load4 dlgbox " + levels);
  for (std::string name; names >> name;) {
    if (lumps.count(name + ".lmp")) continue;
    // Every lump holds one small entry that names it.
    LumpWriter w;
    w.add(name + ".id", Bytes(name.begin(), name.end()));
    disc.addFile("QV/DATA/" + name + ".lmp", w.build());
  }
  for (const auto& [name, image] : lumps) disc.addFile("QV/DATA/" + name, image);
  return disc;
}

// VIConsole: the console start-up object of the front end's console layer:
// the I/O processor's modules by connection type, the memory card, the
// pads, the disc streaming client and the network brought up from the
// configuration stored on the memory card; then input polled from the USB
// keyboard and the pad in turn. The front end's running programs start
// their modules, network and pads through the application's launcher
// instead; this object is the complete stand-alone start-up.
#pragma once

#include "frontend/ee_support_dll/viglobalee.h"
#include "gamecore/net/vikeyboard.h"

class VIConsole {
 public:
  // GetInput's kinds of record.
  enum { KindKey = 2, KindPad = 4 };

  VIConsole() = default;
  ~VIConsole() = default;
  VIConsole(const VIConsole&) = delete;
  VIConsole& operator=(const VIConsole&) = delete;

  // 0, or -1 when a module, the streaming client, the network configuration
  // or the interface cannot be had.
  int Init();
  int Close();
  int Process(long now);
  // The keyboard and the pad take turns. 0 with a record (a VIConsoleKey of
  // kind 2, or a VIConsolePad of kind 4) when one was taken, 1 when none;
  // -1 when the record's size cannot hold it.
  int GetInput(int* kind, void* record, int size);

  bool PadPresent() const { return m_padPresent != 0; }

 private:
  int LoadNetworkModules(int connectionType, bool sceVendor);

  VIPad m_pad;
  VIKeyboard m_keyboard;
  int m_padPresent = 0;
  int m_keyboardTurn = 1;
  int m_padTurn = 1;
};

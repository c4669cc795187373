// SDL2 side of the USB keyboard (inside the platform only).
#pragma once

// Forgets the keys seen so far.
void hostKbdSdlStart();
// Turns the changes of SDL's keyboard state since the last poll into key
// events of the host keyboard.
void hostKbdSdlPoll();

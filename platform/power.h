// The console's power button and switching off, which the disc drive's
// controller handles, and the network adapter's power.
#pragma once

using HostPowerOffCallback = void (*)(void* arg);

// The callback runs at interrupt level when the power button is pressed; null
// removes it.
void hostSetPowerOffCallback(HostPowerOffCallback callback, void* arg);
// Presses the power button (tests, or the window being closed in interactive runs).
void hostPressPowerButton();
// Asks the drive's controller to switch the console off. True when the request
// was taken; *status is then 0 on success. Once it succeeded the run ends as
// soon as the calling thread blocks.
bool hostPowerOffRequest(int* status);
// Device control of a named device. "dev9x:" with code 0x4402 powers the network
// adapter down. 0 on success, negative on failure.
int hostDevControl(const char* device, int code);
bool hostNetworkAdapterPowered();

// Tests: the next n requests of each kind fail (device control returns -1; the
// power-off request is refused), and the adapter powered again.
void hostPowerInjectFailures(int devControlFailures, int powerOffRefusals);
void hostPowerReset();

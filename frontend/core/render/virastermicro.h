// The renderer's two vector unit 1 microprograms, written in C++ and run by
// the host's vector unit. What MPG loads into micro memory is a marked image
// of each program, one word per instruction; the entries the renderer calls
// are bound to a dispatcher that runs whichever program the image at the
// entry belongs to, so that the raster and the billboard program can take
// turns at the same entry addresses as they are made resident.
#pragma once

#include <cstdint>

#include "platform/vif.h"

struct VIDmaTag;

namespace virastermicro {

// Instructions in each program's image.
constexpr int kRasterInstructions = 1024;
constexpr int kBillboardInstructions = 64;
// The marks in the top 16 bits of an image word.
constexpr uint64_t kRasterMark = 0x5652;
constexpr uint64_t kBillboardMark = 0x5642;

// Billboard entries.
constexpr int kBbInitOffset = 0;
constexpr int kBbRenderOffset = 20;

// The DMA chains that load the images (built once, in main memory).
VIDmaTag *RasterMicrocode();
VIDmaTag *BillboardMicrocode();

// Binds the dispatcher to every entry of the two programs; the programs bound
// there before are kept and run when micro memory holds neither image.
void Install();
// Gives the entries back to what was bound before Install.
void Uninstall();

// The programs' entries.
void VIRInit(HostVuRun &run);
void VIRMaterial(HostVuRun &run);
void VIRFan(HostVuRun &run);
void VIRStrip(HostVuRun &run);
void VIRStrip2(HostVuRun &run);
void VIRStrip3(HostVuRun &run);
void VIRStrip4(HostVuRun &run);
void VIRStrip5(HostVuRun &run);
void VIRStrip6(HostVuRun &run);
void VIRStrip7(HostVuRun &run);
void VIBbInit(HostVuRun &run);
void VIBbRender(HostVuRun &run);
// Prints the raster program's state; no entry calls it.
void DebugDumpRegs();

}  // namespace virastermicro

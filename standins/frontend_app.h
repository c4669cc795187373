// Stand-in declarations of the front-end application's names used before
// the application and lobby screens are built (see README.md).
#pragma once

// The front end's feature flags word (the console start-up passes 0x300).
void VISetFeatureFlags(unsigned int flags);
unsigned int VIGetFeatureFlags();

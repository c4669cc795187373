// Stand-in for the front-end application: it only keeps the feature flags.
#include "standins/frontend_app.h"

namespace {
unsigned int gFeatureFlags = 0;
}

void VISetFeatureFlags(unsigned int flags) { gFeatureFlags = flags; }
unsigned int VIGetFeatureFlags() { return gFeatureFlags; }

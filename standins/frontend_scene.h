// Stand-in for the front-end scene's camera until that subsystem is built:
// the camera's fields in their order, so that the clip stack can read the
// eye, the view direction, the far distance and the view frustum. Tests fill
// them directly.
#pragma once

#include "frontend/core/vibvolume.h"
#include "frontend/core/vimatrix44.h"
#include "frontend/core/vivect.h"

class VICamera {
 public:
  float nearPlane = 0.0f;
  float farPlane = 0.0f;
  VIVect3 forward;  // unit viewing direction
  float fieldOfView = 0.0f;
  float aspect = 0.0f;
  VIVect3 eye;
  VIMatrix44 view;
  VIMatrix44 projection;
  VIMatrix44 cameraToWorld;
  VIMatrix44 viewProjection;
  VIFrustum frustum;  // vertices 0 to 3 at the near end, 4 to 7 at the far end
};

#include "frontend/core/viresource.h"

// Stand-in for the scene's resource dictionary: the renderer only asks it to
// forget a named resource at its last release. Each removal is recorded as
// "VIDictionary::Remove <id>"; it always succeeds.
class VIDictionary {
 public:
  int Remove(VIResource &resource);
};

#include "standins/frontend_scene.h"

#include <string>

#include "standins/calls.h"

int VIDictionary::Remove(VIResource &resource) {
  standinRecord("VIDictionary::Remove " + std::to_string(resource.id));
  return 0;
}

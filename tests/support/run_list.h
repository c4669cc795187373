// The objects of one class that are on the object manager's run lists, in
// list order: what a test looks for after code made objects of its own.
#pragma once

#include <vector>

#include "gamecore/objects/object.h"

template <class T>
std::vector<T*> runListObjectsOf() {
  static std::vector<T*> found;
  found.clear();
  objectIterateRunLists([](GameObject* o) {
    if (T* t = dynamic_cast<T*>(o)) found.push_back(t);
  });
  return found;
}

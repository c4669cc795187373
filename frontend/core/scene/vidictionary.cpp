/*
 * Registers resources under their ids and looks them up, with or without a type check, by passing
 * each request to the map; a failed lookup leaves the caller's outputs as they were.
 */
#include "frontend/core/scene/vidictionary.h"

int VIDictionary::Init(int n) {
  Clear();
  return map.Init(n);
}

int VIDictionary::Clear() { return map.Clear(); }

int VIDictionary::Add(VIResource &resource, unsigned int id, VIResourceType type, int index) {
  resource.id = id;
  VIDictEntry entry;
  entry.type = type;
  entry.index = index;
  return map.Insert(id, entry) < 0 ? -1 : 0;
}

int VIDictionary::Find(unsigned int id, VIResourceType &type, int &index) const {
  int h = map.Find(id);
  if (h == map.End()) return 0;
  type = map.Value(h).type;
  index = map.Value(h).index;
  return 1;
}

int VIDictionary::FindTyped(unsigned int id, VIResourceType type, int &index) const {
  int h = map.Find(id);
  if (h == map.End() || map.Value(h).type != type) return 0;
  index = map.Value(h).index;
  return 1;
}

int VIDictionary::Remove(VIResource &resource) {
  // The id that Add stored in the resource is the key, so it must not change while registered.
  int h = map.Find(resource.id);
  if (h == map.End()) return -1;
  map.Erase(h);
  return 0;
}

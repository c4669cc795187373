/*
 * Unpacks a byte block of named records into a tree of heap-allocated nodes and looks files up in
 * it by path. Parsing hands each accepted record to MakeFile, which walks the path one component
 * at a time and creates missing directories; FindFile later takes the same walk without creating
 * anything. Both use firstComponent to cut the path and FindChild to match a name within one
 * directory. Nodes hold their own copies of name and data, so the tree does not depend on the
 * block after parsing, and deleting a directory deletes the subtree under it.
 */
#include "frontend/core/files/viflatfile.h"

#include <cstring>

#include "frontend/core/base/vibytes.h"
#include "frontend/core/base/vimem.h"
#include "frontend/core/base/vistring.h"
#include "platform/log.h"

namespace {

// The extra bytes are zeroed after the copy: callers pass 1 to terminate a string and 0 for raw
// data. The result belongs to the caller and is freed with VIMemFree.
char* copyBytes(const char* src, size_t n, size_t extra) {
  char* p = static_cast<char*>(VIMemAlloc(n + extra));
  if (!p) return nullptr;
  if (n) std::memcpy(p, src, n);
  for (size_t i = 0; i < extra; ++i) p[n + i] = 0;
  return p;
}

// The first component of a path: leading slashes are skipped, the component
// runs to the next "/" or the end. Returns its start; *length gets its size
// and *rest where the remainder starts.
const char* firstComponent(const char* path, int* length, const char** rest) {
  while (*path == '/') ++path;
  const char* end = path;
  while (*end && *end != '/') ++end;
  *length = static_cast<int>(end - path);
  *rest = end;
  return path;
}

// The lengths are compared first because the component is not terminated at its end and a mere
// prefix must not match: "page" differs from "page.xml".
bool sameName(const char* name, const char* component, int length) {
  return name && static_cast<int>(std::strlen(name)) == length &&
         VIString::strncasecmp(name, component, length) == 0;
}

}  // namespace

VIFlatFile::~VIFlatFile() {
  VIMemFree(m_name);
  VIMemFree(m_data);
  m_name = nullptr;
  m_data = nullptr;
  m_length = -1;
  m_type = static_cast<VIFlatFileType>(0);
}

bool VIFlatFile::SetName(const char* name) {
  char* copy = copyBytes(name, std::strlen(name), 1);
  if (!copy) return false;
  VIMemFree(m_name);
  m_name = copy;
  return true;
}

void VIFlatFile::Initialize(const char* name, const char* data, int length) {
  if (!name || !data || length < 1) return;
  // The data copy gets no terminator, so readers must go by m_length. It is dropped again if the
  // name cannot be stored, which leaves the node as it was.
  char* copy = copyBytes(data, static_cast<size_t>(length), 0);
  if (!copy) return;
  if (!SetName(name)) {
    VIMemFree(copy);
    return;
  }
  VIMemFree(m_data);
  m_data = copy;
  m_length = length;
  hostPrintf("Adding flat file %s\n", name);
}

VIFlatFileDirectory::~VIFlatFileDirectory() {
  for (VIListPos p = m_children.Begin(); p != m_children.End(); p = m_children.Next(p)) {
    delete m_children[p];
  }
  m_children.Clear();
}

void VIFlatFileDirectory::Initialize(VIFlatFileDirectory* parent, const char* name) {
  if (!name) return;
  m_parent = parent;
  SetName(name);
}

void VIFlatFileDirectory::AddFile(VIFlatFile* file) {
  if (file) m_children.Add(file);
}

VIFlatFile* VIFlatFileDirectory::FindChild(const char* name, int length) {
  for (VIListPos p = m_children.Begin(); p != m_children.End(); p = m_children.Next(p)) {
    if (sameName(m_children[p]->GetFileName(), name, length)) return m_children[p];
  }
  return nullptr;
}

VIFlatFile* VIFlatFileDirectory::FindFile(const char* path) {
  if (!path) return nullptr;
  int length;
  const char* rest;
  const char* name = firstComponent(path, &length, &rest);
  if (length == 0) return nullptr;
  VIFlatFile* child = FindChild(name, length);
  if (!child) return nullptr;
  if (child->GetFileType() == FlatFileTypeFile) return child;
  return static_cast<VIFlatFileDirectory*>(child)->FindFile(rest);
}

VIFlatFile* VIFlatFileDirectory::MakeFile(const char* path, const char* data, int length) {
  if (!path) return nullptr;
  int nameLength;
  const char* rest;
  const char* name = firstComponent(path, &nameLength, &rest);
  if (nameLength == 0) return nullptr;
  VIFlatFile* child = FindChild(name, nameLength);
  int restLength;
  const char* after;
  firstComponent(rest, &restLength, &after);
  // For "ui/page.xml" the first call finds 8 more characters after "ui" and makes a directory; the
  // recursive call gets "/page.xml", finds nothing after it and makes the file.
  bool last = restLength == 0;
  if (child) {
    if (child->GetFileType() == FlatFileTypeFile) return child;
    return static_cast<VIFlatFileDirectory*>(child)->MakeFile(rest, data, length);
  }
  // Initialize needs a terminated string, which the component inside the path is not. The node
  // copies it again, so this one is freed below.
  char* component = copyBytes(name, static_cast<size_t>(nameLength), 1);
  if (!component) return nullptr;
  VIFlatFile* made = nullptr;
  if (!last) {
    VIFlatFileDirectory* dir = new VIFlatFileDirectory();
    dir->Initialize(this, component);
    AddFile(dir);
    made = dir->MakeFile(rest, data, length);
  } else {
    VIFlatFile* file = new VIFlatFile(FlatFileTypeFile);
    file->Initialize(component, data, length);
    AddFile(file);
    made = file;
  }
  VIMemFree(component);
  return made;
}

VIFlatFileStructure::VIFlatFileStructure() { Initialize(nullptr, "/"); }

VIFlatFile* VIFlatFileStructure::FindFile(const char* path) {
  if (path && *path == '/') ++path;
  return VIFlatFileDirectory::FindFile(path);
}

void VIFlatFileStructure::ParseFileStructureData(const char* data, int size) {
  if (!data || size < 1) return;
  const unsigned char* block = reinterpret_cast<const unsigned char*>(data);
  long at = 0;
  char name[kMaxPathBytes];
  while (at < size) {
    // Every length is checked against the block before anything is copied
    // or allocated by it.
    if (size - at < 4) return;
    uint32_t nameLength = VILoadBE32(block + at);
    at += 4;
    // The limit of 1023 bytes leaves at least one zero of the cleared buffer as the terminator.
    if (nameLength > static_cast<uint32_t>(size - at) || nameLength >= sizeof name) return;
    std::memset(name, 0, sizeof name);
    std::memcpy(name, data + at, nameLength);
    at += nameLength;
    if (size - at < 4) return;
    uint32_t dataLength = VILoadBE32(block + at);
    at += 4;
    if (dataLength > static_cast<uint32_t>(size - at)) return;
    MakeFile(name, data + at, static_cast<int>(dataLength));
    // The next record follows without padding: a 3-byte name with 5 bytes of data takes 4 + 3 + 4
    // + 5 = 16 bytes.
    at += dataLength;
  }
}

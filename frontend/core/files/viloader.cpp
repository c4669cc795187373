/*
 * Drives load requests through reading and parsing in small steps, so that the caller can keep
 * running in between. Load turns a resource's place in an open file into a transaction, and m_head
 * marks the next one to be worked on. Process starts its read into the shared buffer, notices when
 * the read has ended and has Complete parse the bytes before the next read may overwrite them.
 * Parsed transactions keep their handles until the last reference is released. Init comes first,
 * then the files are opened by index, then requests are queued.
 */
#include "frontend/core/files/viloader.h"

#include "frontend/core/base/vimem.h"

namespace {
constexpr int kSector = VIFile::kSectorBytes;
}

VILoader::VILoader() = default;

VILoader::~VILoader() {
  Clear();
  // Clear leaves the parser alone so that a second Init can reuse it; it is destroyed here.
  VISceneFileDestroyParser(m_parser);
  m_parser = nullptr;
}

int VILoader::Allocate() {
  VIMemFree(m_rawBuffer);
  m_rawBuffer = static_cast<unsigned char*>(VIMemAlloc(static_cast<size_t>(m_bufferSize) + 64));
  if (!m_rawBuffer) {
    m_buffer = nullptr;
    return -1;
  }
  // Rounds up to a multiple of 64: an address ending in 0x1010 becomes 0x1040. At most 63 bytes
  // are skipped, so the 64 spare bytes still leave m_bufferSize usable ones.
  m_buffer = reinterpret_cast<unsigned char*>((reinterpret_cast<uintptr_t>(m_rawBuffer) + 63) & ~uintptr_t(63));
  return 0;
}

int VILoader::Init(int bufferSize, int fileCount) {
  Clear();
  if (bufferSize <= 0 || fileCount < 0) return -1;
  if (m_transactions.Init(kInitialTransactions) != 0) return -1;
  // A head at End() marks an empty queue, which is what AllComplete tests.
  m_head = m_transactions.End();
  m_bufferSize = bufferSize;
  m_fileCount = fileCount;
  if (Allocate() != 0 || (fileCount > 0 && m_slots.Init(fileCount) != 0)) {
    Clear();
    return -1;
  }
  if (!m_parser) m_parser = VISceneFileCreateParser();
  VISceneFileSetPermResource(m_parser, 0);
  return 0;
}

int VILoader::Clear() {
  int result = 0;
  for (int i = 0; i < m_slots.Size(); ++i) {
    if (m_slots[i].file.Close() != 0) result = -1;
  }
  m_slots.Clear();
  m_fileCount = 0;
  if (m_transactions.Clear() != 0 || m_names.Clear() != 0) result = -1;
  VIMemFree(m_rawBuffer);
  m_rawBuffer = m_buffer = nullptr;
  // Init also passes through here, so a progress callback has to be set after Init, not before.
  m_callback = nullptr;
  m_user = nullptr;
  m_bufferSize = 0;
  m_head = -1;
  return result;
}

int VILoader::Open(int index, const char* name) {
  if (!ValidIndex(index)) return -1;
  return m_slots[index].file.Open(name, VIFile::ModeRead | VIFile::ModeObject | VIFile::ModeAsynch);
}

int VILoader::OpenResourceFile(int index, const char* name, VIScene& scene) {
  if (!ValidIndex(index)) return -1;
  VIResourceDir& dir = m_slots[index].directory;
  if (VISceneFileParseResourceFile(name, 1, scene, dir) != 0) return -1;
  // The directory comes from the file: the search below needs it sorted.
  for (int i = 1; i < dir.Size(); ++i) {
    // Equal neighbours pass this test; with a repeated id, Find returns whichever entry its search
    // meets first.
    if (dir[i - 1].id > dir[i].id) {
      dir.Clear();
      return -1;
    }
  }
  return Open(index, name);
}

int VILoader::Close(int index) {
  if (!ValidIndex(index)) return -1;
  return m_slots[index].file.Close();
}

int VILoader::Find(int index, unsigned int nameId, unsigned long& offset, unsigned int& size) {
  if (!ValidIndex(index)) return 0;
  const VIResourceDir& dir = m_slots[index].directory;
  int low = 0, high = dir.Size() - 1;
  // An empty directory gives high = -1 and skips the loop. The offset and size are written only on
  // a match.
  while (high >= low) {
    int middle = (low + high) / 2;
    const VIResourceElem& e = dir[middle];
    if (e.id == nameId) {
      offset = static_cast<unsigned long>(e.offset);
      size = e.size;
      return 1;
    }
    if (nameId < e.id) {
      high = middle - 1;
    } else {
      low = middle + 1;
    }
  }
  return 0;
}

bool VILoader::IsResourceAvailable(int index, unsigned int nameId) {
  unsigned long offset;
  unsigned int size;
  return Find(index, nameId, offset, size) == 1;
}

// Widens the request to whole sectors. An offset of 5000 with size 3000 gives r = 904: the read
// starts at 4096, the resource lies 904 bytes into the window, and 3904 bytes round up to a window
// of 4096. The sum is 64-bit so that a large size cannot wrap.
int VILoader::Align(VILoaderTrans& t) {
  t.readSize = t.size;
  t.bufferOffset = t.dataOffset;
  uint32_t r = static_cast<uint32_t>(t.fileOffset % kSector);
  t.dataOffset += r;
  t.fileOffset -= r;
  uint64_t window = (uint64_t(t.size) + r + kSector - 1) / kSector * kSector;
  t.readSize = static_cast<uint32_t>(window);
  return 0;
}

int VILoader::Load(int index, unsigned int nameId, unsigned long offset, unsigned int size, int zone) {
  if (!ValidIndex(index) || !m_buffer) return -1;
  if (nameId != 0) {
    int node = m_names.Find(nameId);
    if (node != m_names.End()) {
      int shared = m_names.Value(node);
      // The second request's file, offset, size and zone are ignored; it gets the same handle and
      // owes a Release of its own.
      m_transactions[shared].refs += 1;
      return shared;
    }
  }
  // The resource and its alignment margin must fit the buffer.
  if (uint64_t(size) + 2ull * VIFile::AsynchAlignment() > uint64_t(m_bufferSize)) return -1;
  VILoaderTrans t;
  t.state = VILoaderTrans::Queued;
  t.refs = 1;
  t.nameId = nameId;
  t.file = index;
  t.fileOffset = offset;
  t.size = size;
  t.dataOffset = 0;
  t.zone = zone;
  Align(t);
  int handle = m_transactions.Add(t);
  if (handle < 0) return -1;
  bool wasIdle = AllComplete();
  // Only an idle queue needs its head set; otherwise Process reaches the new transaction by
  // stepping through the pool. The old state is remembered so that a failed name insertion can
  // undo both changes.
  if (wasIdle) m_head = handle;
  if (nameId != 0 && m_names.Insert(nameId, handle) < 0) {
    m_transactions.Erase(handle);
    if (wasIdle) m_head = m_transactions.End();
    return -1;
  }
  return handle;
}

int VILoader::Load(int index, unsigned int nameId) {
  unsigned long offset;
  unsigned int size;
  if (Find(index, nameId, offset, size) != 1) return -1;
  return Load(index, nameId, offset, size, -1);
}

int VILoader::Load(int index, unsigned int nameId, unsigned long offset, unsigned int size) {
  return Load(index, nameId, offset, size, -1);
}

int VILoader::Load(int index, unsigned long offset, unsigned int size, int zone) {
  // Name id 0 keeps the request out of the name map, so it is never shared.
  return Load(index, 0u, offset, size, zone);
}

int VILoader::Complete(int transaction, VIScene& scene) {
  VILoaderTrans& t = m_transactions[transaction];
  if (t.state != VILoaderTrans::Read) return -1;
  // The object is opened directly over the read buffer, past the bytes that sector alignment put
  // in front of the resource.
  if (m_object.OpenObject(m_buffer + t.dataOffset, t.size) != 0) return -1;
  m_object.FileType(kSceneFileType);
  int parsed = t.zone == -1 ? VISceneFileParse(m_parser, m_object, scene)
                            : VISceneFileParseZoneResource(m_parser, m_object, t.zone, scene);
  if (parsed < 0) {
    m_object.Close();
    return -1;
  }
  // Set only after a successful parse: a failed one leaves the state at Read.
  t.state = VILoaderTrans::Parsed;
  int result = 0;
  if (t.nameId != 0 && VISceneFileShareResource(scene, t.nameId) != 0) result = -1;
  m_object.Close();
  return result;
}

// Advances the queue by one step without waiting for the disc. A result of 0 means no error, not
// that something finished; AllComplete or IsComplete tells that. One call can parse the head and
// start the next read.
int VILoader::Process(VIScene& scene) {
  if (AllComplete()) return 0;
  VILoaderTrans* t = &m_transactions[m_head];
  VIFile* file = &m_slots[t->file].file;
  // A request on a file that is not open could never be read.
  if (!file->IsOpen()) return -1;
  if (t->state == VILoaderTrans::Reading && file->IsAsynchComplete() == 1) t->state = VILoaderTrans::Read;
  // A head whose parse failed is tried again and fails again, so that a
  // caller waiting for the queue to empty is told instead of waiting for
  // ever.
  if (t->state == VILoaderTrans::Read) {
    if (Complete(m_head, scene) != 0) return -1;
    m_head = m_transactions.Next(m_head);
    if (AllComplete()) return 0;
    // The head has moved, and the next transaction may belong to another file, so both pointers
    // are fetched again.
    t = &m_transactions[m_head];
    file = &m_slots[t->file].file;
    if (!file->IsOpen()) return -1;
  }
  if (t->state == VILoaderTrans::Queued && file->IsAsynchComplete() == 1) {
    if (file->ReadAsynch(static_cast<long>(t->fileOffset), m_buffer + t->bufferOffset,
                         static_cast<int>(t->readSize)) != 0) {
      return -1;
    }
    t->state = VILoaderTrans::Reading;
  }
  return 0;
}

int VILoader::CompleteAll(VIScene& scene) {
  while (!AllComplete()) {
    if (Process(scene) != 0) return -1;
    // Runs once per polling pass, not once per finished transaction.
    if (m_callback) m_callback(m_user);
  }
  return 0;
}

bool VILoader::IsComplete(int transaction) const {
  return m_transactions[transaction].state == VILoaderTrans::Parsed;
}

int VILoader::Release(int transaction, VIScene& scene) {
  VILoaderTrans& t = m_transactions[transaction];
  t.refs -= 1;
  if (t.refs > 0) return 0;
  if (t.nameId != 0) {
    int node = m_names.Find(t.nameId);
    if (node == m_names.End()) return -1;
    // With the name gone from the map, a later Load of it queues a fresh transaction.
    m_names.Erase(node);
    if (t.state == VILoaderTrans::Parsed && VISceneFileReleaseResource(scene, t.nameId) != 0) return -1;
  }
  // The head must step on before the erase, while the transaction's successor can still be looked
  // up.
  if (m_head == transaction) m_head = m_transactions.Next(transaction);
  m_transactions.Erase(transaction);
  return 0;
}

int VILoader::ReleaseAllComplete(VIScene& scene) {
  for (int h = m_transactions.Begin(); h != m_transactions.End();) {
    // Fetched first because Release may erase h. Each parsed transaction loses one reference, so
    // one that is still shared stays in the pool.
    int next = m_transactions.Next(h);
    if (m_transactions[h].state == VILoaderTrans::Parsed && Release(h, scene) != 0) return -1;
    h = next;
  }
  return 0;
}

void VILoader::SetProgressCallback(void (*callback)(void*), void* user) {
  m_callback = callback;
  m_user = user;
  // The parser gets the same callback, so progress is also reported from there and not just from
  // CompleteAll.
  VISceneFileSetProgressCallback(m_parser, callback, user);
}

// VILoader: streams resources of a scene in the background. It keeps a fixed
// number of resource files open for asynchronous reads (each with a
// directory of its resources by name id), queues load requests as
// reference-counted transactions, reads one transaction at a time into a
// single 64-byte aligned buffer in whole sectors, and parses what arrived as
// one object of a scene file into the scene.
//
// Transactions are read strictly in the order they were queued; a named
// request for a name already queued shares that transaction.
#pragma once

#include <cstdint>

#include "frontend/core/base/viarray.h"
#include "frontend/core/files/vifile.h"
#include "frontend/core/base/vimap.h"
#include "frontend/core/files/viobjfile.h"
#include "frontend/core/base/vipool.h"
#include "frontend/core/files/visceneparse.h"

class VIESFParse;
class VIScene;

struct VILoaderTrans {
  enum State { Queued = 0, Reading = 1, Read = 2, Parsed = 3 };
  int32_t state = Queued;
  int32_t refs = 0;
  uint32_t nameId = 0;  // 0 for an unnamed request
  int32_t file = 0;
  uint64_t fileOffset = 0;  // after alignment: the start of the read window
  uint32_t size = 0;
  uint32_t dataOffset = 0;  // where the resource starts inside the window
  uint32_t readSize = 0;    // the window's length, whole sectors
  uint32_t bufferOffset = 0;
  int32_t zone = -1;  // -1: a whole scene file; else the zone's resource
};

class VILoader {
 public:
  static constexpr int kInitialTransactions = 100;
  static constexpr unsigned int kSceneFileType = 0xAB4F;

  VILoader();
  ~VILoader();
  VILoader(const VILoader&) = delete;
  VILoader& operator=(const VILoader&) = delete;

  int Init(int bufferSize, int fileCount);
  int Clear();
  int Open(int index, const char* name);
  int OpenResourceFile(int index, const char* name, VIScene& scene);
  int Close(int index);
  bool IsResourceAvailable(int index, unsigned int nameId);

  // A transaction's index, or -1.
  int Load(int index, unsigned int nameId, unsigned long offset, unsigned int size, int zone);
  int Load(int index, unsigned int nameId);
  int Load(int index, unsigned int nameId, unsigned long offset, unsigned int size);
  int Load(int index, unsigned long offset, unsigned int size, int zone);

  int Process(VIScene& scene);
  int CompleteAll(VIScene& scene);
  bool AllComplete() const { return m_head < 0 || m_head == m_transactions.End(); }
  bool IsComplete(int transaction) const;
  int Release(int transaction, VIScene& scene);
  int ReleaseAllComplete(VIScene& scene);
  void SetProgressCallback(void (*callback)(void*), void* user);

  const VILoaderTrans& Transaction(int transaction) const { return m_transactions[transaction]; }
  int NumTransactions() const { return m_transactions.Size(); }
  // Where transactions are read to.
  const unsigned char* Buffer() const { return m_buffer; }

 private:
  struct Slot {
    VIFile file;
    VIResourceDir directory;
  };

  int Allocate();
  // 1 found (offset and size returned), 0 not.
  int Find(int index, unsigned int nameId, unsigned long& offset, unsigned int& size);
  int Align(VILoaderTrans& t);
  int Complete(int transaction, VIScene& scene);
  bool ValidIndex(int index) const { return index >= 0 && index < m_fileCount; }

  int32_t m_fileCount = 0;
  VIArray<Slot> m_slots;
  VIObjFile m_object;
  VIESFParse* m_parser = nullptr;
  int32_t m_head = -1;
  VIPool<VILoaderTrans> m_transactions;
  VIMap<unsigned int, int> m_names;
  void (*m_callback)(void*) = nullptr;
  void* m_user = nullptr;
  int32_t m_bufferSize = 0;
  unsigned char* m_buffer = nullptr;
  unsigned char* m_rawBuffer = nullptr;
};

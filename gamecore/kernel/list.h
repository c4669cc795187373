// Intrusive link lists whose nodes come from one static pool shared by the
// whole core. The two nodes of a link are partners: removing either removes
// both, so a list never keeps a link to an object that has destroyed its own
// lists.
#pragma once

#include <cstddef>
#include <cstdint>

struct __listNode {
  __listNode* next;     // next node, null at the end; a free node's link in the free chain
  __listNode** back;    // where this node is pointed at: a list head or the previous node's next
  __listNode* partner;  // the other node of the link, or null
  void* object;         // the object this node stands for; null in back nodes and iterators
  uint16_t flags;       // cleared when the node is taken
};
// A node's back may point at a list head or at another node's next: both
// begin with that pointer.
static_assert(offsetof(__listNode, next) == 0, "a node begins with its next pointer");

// One pointer: the first node, null when empty. A copy starts empty so that
// copied objects never share nodes; assigning keeps the target's own nodes.
struct ListHead {
  __listNode* first = nullptr;

  ListHead() = default;
  ListHead(const ListHead&) : first(nullptr) {}
  ListHead& operator=(const ListHead&) { return *this; }
  bool empty() const { return first == nullptr; }
};
static_assert(offsetof(ListHead, first) == 0, "a list head is its first pointer");

constexpr int kListNodes = 6096;
extern __listNode nodes[kListNodes];
extern __listNode* freeNodes;

// Chains every node of the pool into the free chain in address order.
void listInit();
// Puts a node for the object at the front of the list; returns it.
__listNode* listLink(ListHead* list, void* object);
// Node A for the object at the front of list, partner node B (no object) at
// the front of backList; returns A. Destroying backList removes A.
__listNode* listOnewayLink(ListHead* list, ListHead* backList, void* object);
// Node A in listA standing for objectB, node B in listB standing for objectA;
// partners.
void listMutualLink(ListHead* listA, void* objectA, ListHead* listB, void* objectB);
// Puts a node for the object after the given node, or at the front when
// after is null; returns it.
__listNode* listInsert(ListHead* list, __listNode* after, void* object);
// Unlinks the node and its partner and gives both back; returns the node's
// object.
void* listRemove(__listNode* node);
// Removes every node of the list, partners included.
void listDestroy(ListHead* list);
// Checks every node of the pool; the first bad pointer stops the program with
// "list integrity breach! %s:%d\n".
void _listCheckAllIntegrity(const char* file, int line);
// Free nodes left in the pool.
int listNmFree();

// The iterator skips objects by their game-object flag word. The object
// system installs the reader of that word; until one is installed, a walk
// with a non-zero mask is a fatal stop.
using ListObjectFlagsReader = uint32_t (*)(const void* object);
ListObjectFlagsReader listSetObjectFlagsReader(ListObjectFlagsReader reader);

// Walks a list while the walk's body removes nodes, the current one
// included. It is itself a node (with no object, so other walks pass over
// it) linked directly after the current node; its back is therefore the
// current node's next field, which is the current node itself.
//
//   for (ListSafeIterator it(&list, mask); it.current(); it.next()) {
//     use(it.current()->object);
//   }
//
// Read the current node right after construction or next(), before the body
// changes the list.
class ListSafeIterator : public __listNode {
 public:
  ListSafeIterator(ListHead* list, int skipMask);
  ~ListSafeIterator();
  ListSafeIterator(const ListSafeIterator&) = delete;
  ListSafeIterator& operator=(const ListSafeIterator&) = delete;

  // Moves to the next qualifying node after the iterator's own position;
  // returns its object, or null when the walk is over.
  void* next();
  // The current node, or null when the walk is over.
  __listNode* current() const { return reinterpret_cast<__listNode*>(back); }
  void* currentObject() const { return back ? current()->object : nullptr; }

  int skipMask;

 private:
  void linkAfter(__listNode* node);
  void unlinkSelf();
  bool qualifies(const __listNode* node) const;
};

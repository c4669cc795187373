#include "gamecore/kernel/list.h"

#include <cstring>

#include "platform/log.h"
#include "platform/mainmem.h"

__listNode nodes[kListNodes];
__listNode* freeNodes = nullptr;

namespace {

ListObjectFlagsReader objectFlagsReader = nullptr;

bool inPool(const __listNode* n) { return n >= nodes && n < nodes + kListNodes; }

bool isPoolNode(const __listNode* n) {
  if (!inPool(n)) return false;
  auto offset = reinterpret_cast<const char*>(n) - reinterpret_cast<const char*>(nodes);
  return offset % static_cast<std::ptrdiff_t>(sizeof(__listNode)) == 0;
}

// Every caller stays within the pool; running out means a leak of links, and
// handing out a null node would only move the crash elsewhere.
__listNode* takeNode() {
  __listNode* n = freeNodes;
  if (n == nullptr) hostFatal("list node pool exhausted!  (%d nodes)\n", kListNodes);
  freeNodes = n->next;
  n->flags = 0;
  return n;
}

void giveNode(__listNode* n) {
  n->back = nullptr;
  n->partner = nullptr;
  n->object = nullptr;
  n->next = freeNodes;
  freeNodes = n;
}

void unlink(__listNode* n) {
  if (n->back) *n->back = n->next;
  if (n->next) n->next->back = n->back;
}

// Links n directly after the location at (a list head's first pointer or a
// node's next field).
void linkAt(__listNode** at, __listNode* n) {
  n->next = *at;
  n->back = at;
  if (n->next) n->next->back = &n->next;
  *at = n;
}

__listNode* newNode(void* object) {
  __listNode* n = takeNode();
  n->object = object;
  n->partner = nullptr;
  return n;
}

// Node A for objectInA at the front of listA and node B for objectInB at the
// front of listB, partners; returns A.
__listNode* linkPartners(ListHead* listA, void* objectInA, ListHead* listB, void* objectInB) {
  __listNode* a = newNode(objectInA);
  __listNode* b = newNode(objectInB);
  a->partner = b;
  b->partner = a;
  linkAt(&listA->first, a);
  linkAt(&listB->first, b);
  return a;
}

}  // namespace

void listInit() {
  std::memset(static_cast<void*>(nodes), 0, sizeof(nodes));
  for (int i = 0; i + 1 < kListNodes; ++i) nodes[i].next = &nodes[i + 1];
  nodes[kListNodes - 1].next = nullptr;
  freeNodes = &nodes[0];
}

__listNode* listLink(ListHead* list, void* object) {
  __listNode* n = newNode(object);
  linkAt(&list->first, n);
  return n;
}

__listNode* listOnewayLink(ListHead* list, ListHead* backList, void* object) {
  return linkPartners(list, object, backList, nullptr);
}

void listMutualLink(ListHead* listA, void* objectA, ListHead* listB, void* objectB) {
  linkPartners(listA, objectB, listB, objectA);
}

__listNode* listInsert(ListHead* list, __listNode* after, void* object) {
  __listNode* n = newNode(object);
  linkAt(after ? &after->next : &list->first, n);
  return n;
}

void* listRemove(__listNode* node) {
  void* object = node->object;
  if (!isPoolNode(node)) {
    // A walking iterator met by a removal of its whole list: it leaves the
    // list and its walk is over; it never joins the pool.
    unlink(node);
    node->back = nullptr;
    node->next = nullptr;
    return object;
  }
  if (__listNode* partner = node->partner) {
    unlink(partner);
    giveNode(partner);
  }
  unlink(node);
  giveNode(node);
  return object;
}

void listDestroy(ListHead* list) {
  while (list->first) listRemove(list->first);
}

void _listCheckAllIntegrity(const char* file, int line) {
  for (const __listNode& n : nodes) {
    bool ok = (n.next == nullptr || isPoolNode(n.next)) &&
              (n.partner == nullptr || isPoolNode(n.partner)) &&
              (n.back == nullptr || hostInGameMemory(n.back)) &&
              (n.object == nullptr || hostInGameMemory(n.object));
    if (!ok) hostFatal("list integrity breach! %s:%d\n", file, line);
  }
}

int listNmFree() {
  int count = 0;
  for (const __listNode* n = freeNodes; n; n = n->next) ++count;
  return count;
}

ListObjectFlagsReader listSetObjectFlagsReader(ListObjectFlagsReader reader) {
  ListObjectFlagsReader old = objectFlagsReader;
  objectFlagsReader = reader;
  return old;
}

// ---- ListSafeIterator -------------------------------------------------------

ListSafeIterator::ListSafeIterator(ListHead* list, int mask) : __listNode{}, skipMask(mask) {
  if (skipMask != 0 && objectFlagsReader == nullptr) {
    hostFatal("ListSafeIterator: no object flags reader for mask %x\n",
              static_cast<unsigned>(skipMask));
  }
  __listNode* n = list->first;
  while (n && !qualifies(n)) n = n->next;
  if (n) linkAfter(n);
}

ListSafeIterator::~ListSafeIterator() { unlinkSelf(); }

bool ListSafeIterator::qualifies(const __listNode* n) const {
  if (n->object == nullptr) return false;
  return skipMask == 0 || (objectFlagsReader(n->object) & static_cast<uint32_t>(skipMask)) == 0;
}

void ListSafeIterator::linkAfter(__listNode* node) { linkAt(&node->next, this); }

void ListSafeIterator::unlinkSelf() {
  if (back == nullptr) return;
  unlink(this);
  back = nullptr;
  __listNode::next = nullptr;
}

void* ListSafeIterator::next() {
  if (back == nullptr) return nullptr;
  __listNode* n = __listNode::next;
  while (n && !qualifies(n)) n = n->next;
  unlinkSelf();
  if (n == nullptr) return nullptr;
  linkAfter(n);
  return n->object;
}

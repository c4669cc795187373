// VILList and VILNode: an intrusive doubly linked list whose nodes live inside
// the objects they link.
//
// The list holds two pseudo-nodes: the list object itself stands before the
// first node (its pred is null) and its tail link stands after the last node
// (its succ is null). A linked node therefore always has both links set, and
// a walk along succ ends at the link whose succ is null.
#pragma once

struct VILLink {
  VILLink* succ = nullptr;
  VILLink* pred = nullptr;
};

class VILNode : public VILLink {
 public:
  VILNode() = default;
  // A copy takes the priority and the name, never the links.
  VILNode(const VILNode& o) : VILLink(), priority(o.priority), nameId(o.nameId) {}
  VILNode& operator=(const VILNode& o) {
    priority = o.priority;
    nameId = o.nameId;
    return *this;
  }

  // Unlinks the node when both links are set; both links are null after.
  void Remove();
  // Links this node after `after` (a node or a list's pseudo-node); after the
  // tail pseudo-node means last.
  void InsertAfter(VILLink* after);
  // Nodes before this one in its list (the node must be linked).
  int Index() const;
  // The list holding the node (its head pseudo-node), or the node itself when
  // it is unlinked.
  VILLink* List();
  void SetName(const char* name);

  // The neighbours in the list; null at either end and when unlinked.
  VILNode* Next() const;
  VILNode* Prev() const;

  int priority = 0;
  unsigned int nameId = 0;  // the reference hash of the node's name
};

class VILList : public VILLink {
 public:
  VILList() { Init(); }
  // Frees no node; the nodes belong to their objects.
  ~VILList() = default;
  VILList(const VILList&) = delete;
  VILList& operator=(const VILList&) = delete;

  void Init();
  void AddHead(VILNode* n);
  void AddTail(VILNode* n);
  VILNode* RemHead();
  VILNode* RemTail();
  // Mode 0: ascending priority, a new node before equal ones; mode 1:
  // descending, before equal ones; any other mode: last.
  void PriorityInsert(VILNode* n, int mode);
  void Reverse();
  int Length() const;
  int Index(const VILNode* n) const;
  VILNode* Node(int i) const;
  VILNode* Find(const char* name) const;
  VILNode* Find(unsigned int nameId) const;

  VILNode* First() const;
  VILNode* Last() const;
  bool IsEmpty() const { return succ == &m_tail; }

 private:
  VILLink m_tail;  // the tail pseudo-node: succ always null, pred the last node
};

// The route lattice and route planning. Level designers place route points;
// at load they become lattice nodes linked to their nearest visible
// neighbours. A request hangs two small trees of temporary nodes (clusters)
// on the lattice, one at the start and one around the goal, and a uniform-cost
// search runs between them. Clusters outlive their request so that creatures
// chasing one target share its goal cluster; they are evicted least recently
// used first when the node table runs short.
#include <cmath>
#include <cstdlib>

#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/world/route.h"
#include "platform/log.h"

// Finds paths over one table of nodes, with lattice nodes in the lowest entries and cluster nodes
// after them. The calls must come in order: routeClear, routeAddNode for each point,
// routeMakeLattice, then routePlot for each request. routePlot finds or builds the goal and start
// clusters, searches from one root to the other, writes the points and tells the requester. Links
// lead from a cluster into the lattice, and parent entries, one per cluster slot, lead from the
// lattice back into a cluster. A node's next field serves both the free list and the search's way
// back.
RouteNode routeNodes[kRouteNodes];
int nodecount = 0, nodeused = 0, freeroot = -1;
RouteCluster clustercache[kRouteClusters];
Point3 route_dirs[8];
// Raised for each search, so that relax can tell entries left by an earlier one without clearing
// the whole table first.
uint32_t route_generation = 0;

namespace {

constexpr int kCandidates = 16;
constexpr float kFarAway = 1e20f;
// Compared with four times the radius difference plus the distance between the points: a radius
// off by 2 and a point 10 away score 18, so the cluster is reused.
constexpr float kReuseScore = 24.0f;
constexpr float kLinkRadius = 6.0f;
constexpr int kLinkMask = 3;
constexpr float kInLine = 1.1f;
constexpr float kDetour = 1.25f;
constexpr int kProbes = 8;

struct RouteHeap {
  int32_t node;
  float key;
};
RouteHeap heap[kRouteNodes];
int heapcount = 0;
RouteLink routeLinks[kCandidates];

float dist(Point3 a, Point3 b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}
float dist2(Point3 a, Point3 b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

// Frees the least recently used cluster; false when none is left.
bool evictCluster() {
  int best = -1, bestAge = 0;
  for (int i = 0; i < kRouteClusters; ++i) {
    // Kind -2 marks a free slot, and also one whose cluster is still being built, which must not
    // be evicted.
    if (clustercache[i].kind == -2) continue;
    const int age = drawFrameNm - clustercache[i].stamp;
    if (best < 0 || age > bestAge) {
      best = i;
      bestAge = age;
    }
  }
  if (best < 0) return false;
  const int root = clustercache[best].root;
  if (root >= 0 && root < kRouteNodes && routeNodes[root].cluster != -2) routeUnrollVnode(root);
  clustercache[best].kind = -2;
  return true;
}

// A free entry (evicting clusters as needed); -1 when the table is full of
// lattice nodes and clusters being built.
int allocNode() {
  while (freeroot == -1)
    if (!evictCluster()) return -1;
  const int n = freeroot;
  freeroot = routeNodes[n].next;
  ++nodeused;
  routeNodes[n].linkCount = 0;
  // A freed probe keeps its old parent entry; nobody hangs from a new node.
  for (int16_t& p : routeNodes[n].parent) p = -1;
  return n;
}

// ---- planning -----------------------------------------------------------------------------

void gatherCandidates(Point3 p) {
  // Keeps the nearest lattice nodes sorted by distance: a nearer node takes a slot, and the one it
  // displaces is carried on down until the farthest drops out.
  for (RouteLink& l : routeLinks) l = {-1, kFarAway, {0, 0, 0}};
  for (int i = 0; i < nodecount; ++i) {
    float d = dist(routeNodes[i].pos, p);
    if (d > routeLinks[kCandidates - 1].dist) continue;
    RouteLink moving = {i, d, routeNodes[i].pos};
    for (RouteLink& slot : routeLinks) {
      if (moving.dist < slot.dist) std::swap(moving, slot);
    }
  }
}

// Links cluster node v at x to the lattice. The candidates were gathered around the cluster's
// centre, so they are measured again from x and sorted; empty slots keep kFarAway and end up last,
// which is why the loop may stop at the first.
void joinVnode(_worldHeader* w, int v, int slot, Point3 x) {
  for (RouteLink& l : routeLinks) {
    if (l.node < 0) continue;
    l.point = routeNodes[l.node].pos;
    l.dist = dist(x, l.point);
  }
  std::qsort(routeLinks, kCandidates, sizeof(RouteLink), rlcompare);
  RouteNode& V = routeNodes[v];
  for (const RouteLink& l : routeLinks) {
    if (l.node < 0 || l.dist >= kFarAway || V.linkCount >= kRouteNodeLinks) break;
    RouteNode& N = routeNodes[l.node];
    const Point3 to = {N.pos.x - x.x, N.pos.y - x.y, N.pos.z - x.z};
    if (!(worldHitscan(w, x, to, 1.0f, kLinkMask) < 0.0f) || N.linkCount >= kRouteNodeLinks) continue;
    V.links[V.linkCount++] = static_cast<uint16_t>(l.node);
    // Each lattice node remembers only the nearest node of this cluster, and the search enters the
    // cluster through it.
    const int p = N.parent[slot];
    if (p == -1 || l.dist < dist(routeNodes[p].pos, N.pos)) N.parent[slot] = static_cast<int16_t>(v);
  }
}

int newVnode(int slot, Point3 at) {
  const int v = allocNode();
  if (v < 0) return -1;
  routeNodes[v].pos = at;
  routeNodes[v].cluster = static_cast<int16_t>(slot);
  return v;
}

// The root of a new cluster in the slot; -1 (nothing left behind) when the
// node table cannot hold it.
int buildCluster(_worldHeader* w, int slot, Point3 p, float r, int kind) {
  // Kind -1 joins a single root straight to the lattice. Other kinds put a ring of probes at
  // radius r around the root; the probes join the lattice and name the root as their parent.
  gatherCandidates(p);
  const int root = newVnode(slot, p);
  if (root < 0) return -1;
  if (kind == -1) {
    joinVnode(w, root, slot, p);
    return root;
  }
  for (int d = 0; d < kProbes; ++d) {
    Point3 D = {route_dirs[d].x * r, route_dirs[d].y * r, route_dirs[d].z * r};
    if (kind == kRouteCanShoot) {
      const float h = worldHitscanWithObjects(w, p, D, 1.0f, nullptr, nullptr, 0, 0);
      // A positive result is used as the fraction of D travelled, so the probe is pulled in to
      // where the shot stopped.
      if (h > 0.0f) D = {D.x * h, D.y * h, D.z * h};
    }
    const Point3 q = {p.x + D.x, p.y + D.y, p.z + D.z};
    const int v = newVnode(slot, q);
    if (v < 0) {
      // The probes made so far already hang from the root's links, so unrolling the root frees
      // them too.
      routeUnrollVnode(root);
      return -1;
    }
    joinVnode(w, v, slot, q);
    RouteNode& G = routeNodes[root];
    G.links[G.linkCount++] = static_cast<uint16_t>(v);
    routeNodes[v].parent[slot] = static_cast<int16_t>(root);
  }
  return root;
}

// The slot of a reused or new cluster; -1 when it cannot be built.
int findCluster(_worldHeader* w, Point3 p, float r, int kind) {
  int best = -1;
  float bestScore = 0.0f;
  for (int i = 0; i < kRouteClusters; ++i) {
    const RouteCluster& c = clustercache[i];
    if (c.kind != kind) continue;
    const float score = 4.0f * std::fabs(c.radius - r) + dist(c.point, p);
    if (best < 0 || score < bestScore) {
      best = i;
      bestScore = score;
    }
  }
  if (best >= 0 && bestScore < kReuseScore) {
    clustercache[best].stamp = drawFrameNm;
    return best;
  }
  auto freeSlot = [] {
    for (int i = 0; i < kRouteClusters; ++i)
      if (clustercache[i].kind == -2) return i;
    return -1;
  };
  int slot = freeSlot();
  if (slot < 0) {
    evictCluster();
    slot = freeSlot();
  }
  if (slot < 0) return -1;
  RouteCluster& c = clustercache[slot];
  c.point = p;
  c.radius = r;
  c.stamp = drawFrameNm;
  const int root = buildCluster(w, slot, p, r, kind);
  if (root < 0) return -1;
  c.root = root;
  // Set last: until then the slot counts as free, so evictions during the build pass over it, and
  // a failed build leaves it free.
  c.kind = kind;
  return slot;
}

void siftUp(int i) {
  while (i > 0) {
    const int parent = (i - 1) / 2;
    if (!(heap[i].key < heap[parent].key)) break;
    std::swap(heap[i], heap[parent]);
    routeNodes[heap[i].node].heapIndex = static_cast<int16_t>(i);
    routeNodes[heap[parent].node].heapIndex = static_cast<int16_t>(parent);
    i = parent;
  }
}

RouteHeap popHeap() {
  const RouteHeap top = heap[0];
  heap[0] = heap[--heapcount];
  routeNodes[heap[0].node].heapIndex = 0;
  // Must follow the line above: when the heap held one entry, heap[0] is still top, and its index
  // has to end as -2, meaning settled.
  routeNodes[top.node].heapIndex = -2;
  int i = 0;
  for (;;) {
    const int l = 2 * i + 1, r = l + 1;
    if (l >= heapcount) break;
    int child = l;
    if (r < heapcount && heap[r].key < heap[l].key) child = r;
    if (!(heap[child].key < heap[i].key)) break;
    std::swap(heap[i], heap[child]);
    routeNodes[heap[i].node].heapIndex = static_cast<int16_t>(i);
    routeNodes[heap[child].node].heapIndex = static_cast<int16_t>(child);
    i = child;
  }
  return top;
}

void relax(int m, float cost, int predecessor) {
  RouteNode& M = routeNodes[m];
  if (M.generation != route_generation) {
    M.generation = route_generation;
    M.heapIndex = -1;
  }
  // Distances are never negative, so a settled node cannot be reached more cheaply later.
  if (M.heapIndex == -2) return;
  if (M.heapIndex == -1) {
    if (heapcount >= kRouteNodes) return;
    // Enters with the largest key, so the comparison below then lowers it and records the
    // predecessor.
    heap[heapcount] = {m, kFarAway};
    M.heapIndex = static_cast<int16_t>(heapcount++);
  }
  RouteHeap& e = heap[M.heapIndex];
  if (cost < e.key) {
    e.key = cost;
    M.next = static_cast<int16_t>(predecessor);
    siftUp(M.heapIndex);
  }
}

bool search(int s, int g, int cg) {
  ++route_generation;
  heapcount = 0;
  relax(s, 0.0f, -1);
  while (heapcount > 0) {
    const RouteHeap top = popHeap();
    // The goal counts only when popped; when first reached, a cheaper way may still be waiting in
    // the heap.
    if (top.node == g) return true;
    const RouteNode& N = routeNodes[top.node];
    for (int i = 0; i < N.linkCount; ++i)
      relax(N.links[i], top.key + dist(N.pos, routeNodes[N.links[i]].pos), top.node);
    // The step from the lattice to a goal probe, and from the probe to the root. Parents in other
    // slots are ignored, so other clusters do not draw the search in.
    if (N.parent[cg] != -1) relax(N.parent[cg], top.key + dist(N.pos, routeNodes[N.parent[cg]].pos), top.node);
  }
  return false;
}

void deliver(RouteQueue& q, int s, int g) {
  RouteBuffer* out = q.result;
  int written = 0;
  // Walks back from the goal's predecessor, so the goal itself is not written. For the path s, a,
  // b, g, capacity 4 gives s, a, b and the end mark; capacity 2 gives a, b without a mark, losing
  // the start side.
  for (int n = routeNodes[g].next; n != -1 && written < q.capacity; n = routeNodes[n].next) {
    out[written++] = {static_cast<int32_t>(routeNodes[n].pos.x), static_cast<int32_t>(routeNodes[n].pos.y)};
    if (n == s) break;
  }
  for (int i = 0, j = written - 1; i < j; ++i, --j) std::swap(out[i], out[j]);
  if (written < q.capacity) out[written] = {-1, -1};
}

}  // namespace

int rlcompare(const void* a, const void* b) {
  const float da = static_cast<const RouteLink*>(a)->dist, db = static_cast<const RouteLink*>(b)->dist;
  if (da < db) return -1;
  if (da > db) return 1;
  return 0;
}

void routeClear() {
  nodecount = nodeused = 0;
  for (int i = 0; i < kRouteNodes; ++i) {
    RouteNode& n = routeNodes[i];
    n.generation = 0xffffffffu;
    // Chains the free entries in index order, so the points added next fill the table from entry
    // 0.
    n.next = static_cast<int16_t>(i + 1 < kRouteNodes ? i + 1 : -1);
    n.cluster = -2;
    n.linkCount = 0;
    n.heapIndex = -1;
    for (int16_t& p : n.parent) p = -1;
  }
  for (RouteCluster& c : clustercache) c = {-1, 0, {0, 0, 0}, 0.0f, -2};
  freeroot = 0;
}

void routeAddNode(Point3 position) {
  const int n = allocNode();
  if (n < 0) {
    hostPrintf("route point at %g %g %g dropped: the route table holds %d points\n", position.x, position.y,
               position.z, kRouteNodes);
    return;
  }
  routeNodes[n].pos = position;
  routeNodes[n].cluster = -1;
  routeNodes[n].pos.z = worldFindHeight(world, position, kLinkRadius) + kRouteNodeHeight;
}

void routeMakeLattice() {
  // Relies on the route points being the only nodes in use, packed from entry 0; later loops treat
  // every index below nodecount as lattice.
  nodecount = nodeused;
  for (int a = 0; a < nodecount; ++a) {
    RouteNode& A = routeNodes[a];
    struct Near {
      int node;
      float d2;
    } list[kRouteNodeLinks];
    for (Near& n : list) n = {-1, 1e10f};
    for (int b = 0; b < nodecount; ++b) {
      if (b == a) continue;
      Near moving = {b, dist2(A.pos, routeNodes[b].pos)};
      for (Near& slot : list)
        if (moving.d2 < slot.d2) std::swap(moving, slot);
    }
    A.linkCount = 0;
    for (const Near& cand : list) {
      if (cand.node < 0 || A.linkCount >= kRouteNodeLinks) break;
      const Point3 bp = routeNodes[cand.node].pos;
      if (!worldCanPass(world, A.pos, bp, kLinkRadius, kLinkMask)) continue;
      const float ab = dist(A.pos, bp);
      bool inLine = false;
      for (int i = 0; i < A.linkCount && !inLine; ++i) {
        const Point3 cp = routeNodes[A.links[i]].pos;
        const float bc = dist(bp, cp), ac = dist(A.pos, cp);
        // Skips a candidate in nearly the same direction as a linked node: with c 10 away and b 20
        // away on one line, 10 + 10 is below 1.1 * 20, so b is reached through c.
        inLine = ab + bc < kInLine * ac || ac + bc < kInLine * ab;
      }
      if (!inLine) A.links[A.linkCount++] = static_cast<uint16_t>(cand.node);
    }
  }
  for (int a = 0; a < nodecount; ++a) {
    RouteNode& A = routeNodes[a];
    for (int i = 0; i < A.linkCount; ++i) {
      const int b = A.links[i];
      const RouteNode& B = routeNodes[b];
      for (int k = 0; k < B.linkCount; ++k) {
        const int c = B.links[k];
        if (c == a) continue;
        int j = 0;
        while (j < A.linkCount && A.links[j] != c) ++j;
        if (j == A.linkCount) continue;
        const Point3 cp = routeNodes[c].pos;
        // Drops the direct link to c when going through B is less than a quarter longer: two legs
        // of 12 against 20 direct give 24 < 25. Only A's own list changes; a link from c to A is
        // judged at c's turn.
        if (!(dist(A.pos, B.pos) + dist(B.pos, cp) < kDetour * dist(A.pos, cp))) continue;
        for (int m = j; m + 1 < A.linkCount; ++m) A.links[m] = A.links[m + 1];
        --A.linkCount;
        if (j < i) --i;  // B moved down with the rest; stay on it
      }
    }
  }
  // buildCluster places its probes along these, so they must be set before the first request.
  for (int d = 0; d < 8; ++d) route_dirs[d] = {icos(d * 8192), isin(d * 8192), 0.0f};
}

// Frees a node and, for a cluster, the nodes below it in the same cluster. Returning on cluster -2
// keeps an entry from being put on the free list twice.
void routeUnrollVnode(int v) {
  if (v < 0 || v >= kRouteNodes) return;
  RouteNode& V = routeNodes[v];
  if (V.cluster == -2) return;
  const int c = V.cluster, n = V.linkCount;
  V.next = static_cast<int16_t>(freeroot);
  freeroot = v;
  V.cluster = -2;
  --nodeused;
  V.linkCount = 0;
  if (c < 0) return;  // a lattice node is never unrolled through its links
  for (int i = 0; i < n; ++i) {
    RouteNode& L = routeNodes[V.links[i]];
    // Clears the way into this cluster, so that the next one built in the slot does not inherit
    // parents pointing at freed nodes.
    L.parent[c] = -1;
    if (L.cluster == c) routeUnrollVnode(V.links[i]);
  }
}

void routeDrawLattice() {
  for (int i = 0; i < nodecount; ++i) {
    const RouteNode& n = routeNodes[i];
    if (i == 9)
      P_FaceSprite(n.pos, 2000.0f, 10000.0f, 255, 255, 64, 16, haloTexture1, 0, 2);
    else
      P_FaceSprite(n.pos, 1000.0f, 10000.0f, 64, 255, 64, 16, haloTexture1, 0, 2);
    for (int k = 0; k < n.linkCount; ++k)
      P_Line(n.pos, routeNodes[n.links[k]].pos, 64, 255, 64, 32, 64, 255, 64, 0, 1000.0f);
  }
}

void routePlot(RouteQueue& q) {
  // Lifts the request's own points to the height of the lattice nodes. The request is changed in
  // place, so planning it again would lift them twice.
  q.start.z += kRouteNodeHeight;
  q.goal.z += kRouteNodeHeight;
  const int gs = findCluster(q.world, q.goal, q.range, q.kind);
  const int goalRoot = gs >= 0 ? clustercache[gs].root : -1;
  const int ss = gs >= 0 ? findCluster(q.world, q.start, 0.0f, -1) : -1;
  // Building the start cluster may have evicted the goal cluster just built.
  const bool ready = ss >= 0 && clustercache[gs].kind == q.kind && clustercache[gs].root == goalRoot;
  const bool found = ready && search(clustercache[ss].root, goalRoot, gs);
  if (found) deliver(q, clustercache[ss].root, goalRoot);
  if (q.requester.empty()) return;
  __listNode* link = q.requester.first;
  GameObject* o = static_cast<GameObject*>(link->object);
  // The points are already in the result buffer when the requester hears of them; on failure the
  // buffer is left untouched.
  o->msg_route(found ? 1 : 0);
  // Tested again because the message handler may itself have emptied the list.
  if (!q.requester.empty()) listRemove(q.requester.first);
}

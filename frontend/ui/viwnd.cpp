/*
 * Keeps the window tree and the one focus that all windows share through the static mFocus.
 * Drawing goes down from a window to its visible children, while keys and messages climb the
 * parent links until an override stops them. AddChild hands a child to its parent, whose
 * destructor deletes it, so a window owned elsewhere must be removed first.
 */
#include "frontend/ui/viwnd.h"

#include "platform/log.h"

VIWnd* VIWnd::mFocus = nullptr;
VIUI* VIWnd::mUI = nullptr;
int32_t mcErrOn = 0;
VIWnd* sWndMcErr = nullptr;

namespace {
long long traceValue(const void* p) { return static_cast<long long>(reinterpret_cast<intptr_t>(p)); }
}  // namespace

void VISetWindowUI(VIUI* ui) {
  VIWnd::mUI = ui;
  VIWnd::mFocus = nullptr;
}

VIWnd::VIWnd() = default;

VIWnd::~VIWnd() {
  while (mChildren.Begin() != mChildren.End()) {
    int h = mChildren.Begin();
    VIWnd* child = mChildren.Key(h);
    // The child leaves the set and loses its parent link before it is deleted, so its destructor
    // cannot reach this half-destroyed window through mParent.
    mChildren.Erase(h);
    child->mParent = nullptr;
    delete child;
  }
  mChildren.Clear();
}

void VIWnd::AddChild(VIWnd* child) {
  if (!child) return;
  mChildren.Insert(child);
  child->mParent = this;
}

void VIWnd::RemoveChild(VIWnd* child) {
  int h = mChildren.Find(child);
  // A window that is not ours keeps its own parent link and our set stays whole.
  if (h == mChildren.End()) return;
  mChildren.Erase(h);
  child->mParent = nullptr;
}

void VIWnd::OnDraw() {
  OnDrawSelf();
  for (int h = mChildren.Begin(); h != mChildren.End(); h = mChildren.Next(h)) {
    VIWnd* child = mChildren.Key(h);
    if (child->mVisible) child->OnDraw();
  }
}

void VIWnd::OnDrawSelf() {}

void VIWnd::OnKeyUp(int key) {
  if (mParent) mParent->OnKeyUp(key);
}

void VIWnd::OnKeyDown(int key) {
  if (mParent) mParent->OnKeyDown(key);
}

void VIWnd::OnMessage(VIWnd* from, int message, intptr_t p1, intptr_t p2) {
  if (mParent) mParent->OnMessage(from, message, p1, p2);
}

void VIWnd::SetFocus(VIWnd* window, bool notify) {
  hostPrintf("VIWnd :: SetFocus (this = %lld, Window = %lld, mFocus = %lld)\n", traceValue(this),
             traceValue(window), traceValue(mFocus));
  if (!notify) {
    mFocus = window;
    return;
  }
  // mFocus changes only after the windows are told, so GetFocus() in a handler still gives the old
  // one, and a focus change made there is overwritten below.
  VIWnd* old = mFocus;
  if (old) {
    hostPrintf("Calling OnMessage for mFocus = %lld, Window = %lld\n", traceValue(old), traceValue(window));
    old->OnMessage(old, VIWND_CHANGEFOCUS, VIWndParam(old), VIWndParam(window));
  }
  if (!window) {
    mFocus = nullptr;
    return;
  }
  hostPrintf("Calling OnMessage for Window = %lld\n", traceValue(window));
  if (mcErrOn && sWndMcErr) {
    hostPrintf("\tWindow = %lld, sWndMcErr = %lld\n", traceValue(window), traceValue(sWndMcErr));
    sWndMcErr->OnMessage(old, VIWND_CHANGEFOCUS, VIWndParam(old), VIWndParam(window));
    mFocus = sWndMcErr;
    return;
  }
  window->OnMessage(old, VIWND_CHANGEFOCUS, VIWndParam(old), VIWndParam(window));
  mFocus = window;
}

#include "frontend/core/base/viimage.h"
#include "frontend/game/viwndgenericrenderer.h"

#include <cmath>
#include <cstring>

#include "frontend/core/files/vifile.h"
#include "frontend/core/base/vimem.h"
#include "frontend/core/base/vistring.h"
#include "frontend/core/base/vitimer.h"
#include "frontend/ee_support_dll/viglobalee.h"
#include "frontend/game/vilobbytext.h"
#include "frontend/ui/viguipagebuilder.h"
#include "frontend/core/base/vihash.h"
#include "frontend/ui/viui.h"
#include "frontend/ui/viuiwindow.h"
#include "frontend/ui/viwndmcerr.h"
#include "platform/log.h"

namespace {

constexpr int kTitleCardError = 767;
constexpr int kTextCardError = 1341;
constexpr int kTitleNoPad = 1863;
constexpr int kTextNoPad = 1862;
constexpr int kTitleNetworkLost = 1306;
constexpr int kTextNetworkLost = 1395;
constexpr int kTitleCancelGame = 1835;
constexpr int kTextCancelGame = 1836;
constexpr int kTickImage = 89;

const char* const kBundleFile = "/velmora.pak";
const char* const kFirstPageHost = "data/ui/KLVMains.xml";
const char* const kFirstPageJoin = "data/ui/KLVMainc.xml";
const char* const kDisconnect = "DisconnectConfirmed";

int padKey(int key) {
  switch (key) {
    case 27: return VIKEY_CIRCLE;
    case 13: return VIKEY_CROSS;
    case 17: return VIKEY_DPAD_LEFT;
    case 18: return VIKEY_DPAD_RIGHT;
    case 19: return VIKEY_DPAD_UP;
    case 20: return VIKEY_DPAD_DOWN;
    default: return key;
  }
}

}  // namespace

uint64_t VIWndGenericRenderer::lastRefreshTime = 0;

VIWndGenericRenderer::VIWndGenericRenderer() {
  mPageView.page = nullptr;
  mDialogView.dialog = nullptr;
}

VIWndGenericRenderer::~VIWndGenericRenderer() {
  if (mEditOwner) {
    mEditOwner->RemoveChild(&mOverlay);
    mEditOwner = nullptr;
  }
  if (mPageEdit) {
    RemoveChild(mPageEdit);
    delete mPageEdit;
    mPageEdit = nullptr;
  }
  for (VIListPos p = mPages.Begin(); p != mPages.End(); p = mPages.Next(p)) delete mPages[p];
  mPages.Clear();
  mCurrentPage = nullptr;
  delete mDialog;
  mDialog = nullptr;
}

int VIWndGenericRenderer::Init() {
  mOverlay.InitMe();
  return 0;
}

void VIWndGenericRenderer::loadBundle() {
  VIFile file;
  if (file.Open(kBundleFile, VIFile::ModeRead | 0x20) < 0) return;
  file.Seek(0, VIFile::SeekEnd);
  const long length = file.Tell();
  // An empty bundle holds nothing to parse: it is treated as a missing one
  // rather than stopping the start-up at every frame.
  if (length <= 0 || length > 0x7FFFFFFE) {
    file.Close();
    return;
  }
  char* buffer = static_cast<char*>(VIMemAlloc(static_cast<size_t>(length) + 1));
  if (!buffer) {
    file.Close();
    return;
  }
  std::memset(buffer, 0, static_cast<size_t>(length) + 1);
  file.Seek(0, VIFile::SeekBegin);
  // Read answers 0 when the whole length came.
  const int result = file.Read(buffer, static_cast<int>(length));
  file.Close();
  if (result == 0) mBundle.ParseFileStructureData(buffer, static_cast<int>(length));
  VIMemFree(buffer);
}

void VIWndGenericRenderer::PostInit() {
  mEditOwner = nullptr;
  mTickStart = VITimer::GetTime();
  if (!mcerror) {
    hostPrintf("!!Not Using mem card\n");
    loadBundle();
    VILobbyApp* app = GetLobbyApp();
    AddPage(app && app->GetMode() == 1 ? kFirstPageHost : kFirstPageJoin);
  }
  if (!mDialog) {
    mDialog = new VIGUIDialog();
    mDialog->Init(this, 0, 0);
    mDialogView.dialog = mDialog;
  }
  if (mcerror) {
    mDialog->Show(GetWord(kTitleCardError), kDisconnect);
    mDialog->SetText(GetWord(kTextCardError), false);
  } else if (!mPageEdit) {
    mPageEdit = new VIWndEdit();
    mPageEdit->InitMe();
    mPageEdit->SetLeftTop(VIVect2I(32, 190));
    mPageEdit->SetVisible(false);
    mPageEdit->SetAppPtr(GetAppPtr());
    mPageEdit->ClearText();
    AddChild(mPageEdit);
  }
  mInitialised = 1;
}

int VIWndGenericRenderer::InitDone() {
  if (!mInitialised) PostInit();
  return mInitialised;
}

void VIWndGenericRenderer::SetVelmoraName(const char* name) {
  if (name) VIString::strcpy8(mName, sizeof mName, name);
}

void VIWndGenericRenderer::SetPassword(const char* password) {
  if (password) VIString::strcpy8(mPassword, sizeof mPassword, password);
}

// ---- the page stack ---------------------------------------------------------------------

void VIWndGenericRenderer::push(VIGUIPage* page) {
  mPages.Insert(page, mPages.Begin());
  mCurrentPage = page;
}

void VIWndGenericRenderer::AddPage(const char* pageFile) {
  if (!pageFile) return;
  VIGUIPageBuilder builder(this);
  if (VIGUIPage* page = builder.BuildPageFromFile(pageFile)) push(page);
}

void VIWndGenericRenderer::AddPage(VIGUIPage* page) {
  if (page) push(page);
}

void VIWndGenericRenderer::GoBack() {
  if (mPages.Size() < 2 || !mCurrentPage) return;
  mPages.Erase(mPages.Begin());
  delete mCurrentPage;
  mCurrentPage = mPages.Size() ? mPages[mPages.Begin()] : nullptr;
}

void VIWndGenericRenderer::PopDialog() {
  if (mDialog) mDialog->Hide();
}

bool VIWndGenericRenderer::pageNamed(const char* part) const {
  return mCurrentPage && std::strstr(mCurrentPage->GetName(), part) != nullptr;
}

VILobbyPage* VIWndGenericRenderer::GetCurrentPage() {
  if (!mCurrentPage) return nullptr;
  mPageView.page = mCurrentPage;
  return &mPageView;
}

VILobbyDialog* VIWndGenericRenderer::GetDialog() { return mDialog ? &mDialogView : nullptr; }

VILobbyList* VIWndGenericRenderer::PageView::GetComboBox(const char* name) {
  VIGUIObject* widget = page->GetObjectByName(name);
  if (!widget || widget->GetGUIType() != GUITYPE_COMBO) return nullptr;
  list.box = static_cast<VIGUIComboBox*>(widget);
  return &list;
}

const unsigned short* VIWndGenericRenderer::GetWord(int row) {
  static const unsigned short kEmpty[1] = {0};
  VIUI* ui = UI();
  const unsigned short* word = ui ? ui->GetWord(row) : nullptr;
  return word ? word : kEmpty;
}

void VIWndGenericRenderer::SetActiveWindow(VIWnd* window) {
  if (VILobbyApp* app = GetLobbyApp()) app->SetFocusWindow(window);
}

// ---- leaving the lobby ------------------------------------------------------------------

void VIWndGenericRenderer::takeOverWithDialog(int titleRow, int textRow, const char* action) {
  VILobbyApp* app = GetLobbyApp();
  if (app) {
    app->StopEula();
    app->SetFocusWindow(this);
  }
  if (mPageEdit) mPageEdit->SetVisible(false);
  SetFocus(this, true);
  if (!mDialog) return;
  mDialog->SetText(GetWord(textRow), false);
  mDialog->Show(GetWord(titleRow), action);
}

void VIWndGenericRenderer::ForceDisconnect() {
  hostPrintf("Network disconnected\n");
  takeOverWithDialog(kTitleNetworkLost, kTextNetworkLost, kDisconnect);
}

void VIWndGenericRenderer::Finish() {
  VILobbyApp* app = GetLobbyApp();
  if (!app) return;
  app->End();
  mReturnCode = 1;
}

// ---- the frame ---------------------------------------------------------------------------

void VIWndGenericRenderer::OnDrawSelf() {
  if (mToRemove) {
    hostPrintf("!!!Removing the child\n");
    RemoveChild(mToRemove);
    mToRemove = nullptr;
    return;
  }
  if (!mInitialised) PostInit();
  if (!mInitialised) return;
  if (mcerror == 1) {
    if (dialogOpen()) mDialog->Render();
    return;
  }
  if (!mCurrentPage) return;
  mCurrentPage->Render();
  VILobbyApp* app = GetLobbyApp();
  if (app && app->PadState() == 0) takeOverWithDialog(kTitleNoPad, kTextNoPad, nullptr);
  if (dialogOpen()) mDialog->Render();
  VINetworkStatus status;
  status.Initialize();
  if (status.CheckNetwork() != 0) {
    ForceDisconnect();
  } else {
    GetOrvanInterface().process();
  }
}

void VIWndGenericRenderer::requestGameList() {
  const uint64_t now = VITimer::GetTime();
  if (now - lastRefreshTime < static_cast<uint64_t>(kRefreshMs) && lastRefreshTime != 0) return;
  lastRefreshTime = now;
  VIOrvanInterface& orvan = GetOrvanInterface();
  // The session identifier authenticates the user: only its length shows.
  char masked[VIOrvanInterface::kSessionUnits];
  VILobbyMask(masked, sizeof masked, orvan.GetSessionId());
  hostPrintf("Calling matchGame with id %s\n", masked);
  orvan.matchGame(orvan.GetSessionId(), 2, 0, 0, -1, OrvanService::MatchGameAttrs(), true, 100, 1024, nullptr);
}

void VIWndGenericRenderer::OnKeyDown(int key) {
  if (mReturnCode != 0) return;
  key = padKey(key);
  if (dialogOpen()) {
    mDialog->OnKeyDown(key);
    return;
  }
  if (mEditOwner) {
    mOverlay.OnKeyDown(key);
    return;
  }
  if (mPages.Size() == 1 && key == VIKEY_CIRCLE) {
    ActionOccured(kDisconnect);
    return;
  }
  if (key == VIKEY_TRIANGLE && pageNamed("FindGame")) {
    requestGameList();
    return;
  }
  if (key == VIKEY_CIRCLE && pageNamed("GameServ")) {
    if (!mDialog) return;
    mDialog->Show(GetWord(kTitleCancelGame), "CancelKLVGame");
    mDialog->SetText(GetWord(kTextCancelGame), false);
    return;
  }
  if (key == VIKEY_CIRCLE && pageNamed("KLVMain")) {
    VIOrvanInterface& orvan = GetOrvanInterface();
    orvan.logout(orvan.GetSessionId(), nullptr);
  }
  if (key == VIKEY_CIRCLE && pageNamed("GameClnt")) {
    GetOrvanInterface().clientLeaveGame();
    GoBack();
  }
  if (mCurrentPage) mCurrentPage->OnKeyDown(key);
}

void VIWndGenericRenderer::OnKeyUp(int key) {
  if (mReturnCode != 0 || !mCurrentPage) return;
  if (dialogOpen()) {
    mDialog->OnKeyUp(key);
  } else if (mEditOwner) {
    mOverlay.OnKeyUp(key);
  } else {
    mCurrentPage->OnKeyUp(key);
  }
}

void VIWndGenericRenderer::OnMessage(VIWnd* from, int message, intptr_t p1, intptr_t p2) {
  hostPrintf("!!Entered OnMessage, id == %i\n", message);
  switch (message) {
    case kMsgFocusMe:
      SetFocus(this, true);
      break;
    case kMsgIgnored:
      break;
    case kMsgAddChild:
      if (from) AddChild(from);
      break;
    case kMsgRemoveChild:
      hostPrintf("!!!Remove Child.....\n");
      mToRemove = from;
      hostPrintf("!!!removing child, param = %i\n", static_cast<int>(p1));
      break;
    case kMsgFocusSender:
      SetFocus(from, true);
      break;
    case kMsgCardDone:
      if (p1 == 3) mcerror = 1;
      hostPrintf("DONE!  code = %i\n", static_cast<int>(p1));
      mcerring = 0;
      SetFocus(this, true);
      break;
    default:
      hostPrintf("!!Yo, its the default!\n");
      VIWnd::OnMessage(from, message, p1, p2);
      break;
  }
  if (!mCurrentPage) return;
  if (dialogOpen()) {
    mDialog->OnMessage(from, message, static_cast<int>(p1), static_cast<int>(p2));
  } else {
    mCurrentPage->OnMessage(from, message, static_cast<int>(p1), static_cast<int>(p2));
  }
}

// ---- the edit overlay ---------------------------------------------------------------------

int VIWndGenericRenderer::BeginEdit(VIWnd* owner, const unsigned short* title, const unsigned short* text,
                                    int maxLength, int masked) {
  if (mEditOwner || !owner) return -1;
  mEditOwner = owner;
  owner->AddChild(&mOverlay);
  mOverlay.SetCenter(VIVect2I(320, 224));
  mOverlay.SetMaxTextLen(maxLength);
  if (title) mOverlay.SetTitle(title);
  mOverlay.SetDisplayRows(1);
  if (text) mOverlay.SetText(text);
  else mOverlay.ClearText();
  mOverlay.SetMode(masked ? 1 : 0);
  mOverlay.SetVisible(true);
  return 0;
}

const unsigned short* VIWndGenericRenderer::EndEdit() {
  static const unsigned short kEmpty[1] = {0};
  if (!mEditOwner) {
    hostPrintf("EndEdit() : not in edit mode!\n");
    return kEmpty;
  }
  mOverlay.SetVisible(false);
  mEditOwner->RemoveChild(&mOverlay);
  mEditOwner = nullptr;
  return mOverlay.GetText();
}

// ---- drawing helpers -----------------------------------------------------------------------

void VIWndGenericRenderer::ResetTick() { mTickStart = VITimer::GetTime(); }

float VIWndGenericRenderer::TickAlpha() const {
  float t = static_cast<float>(VITimer::GetTime() - mTickStart) * 0.01f;
  if (t > 6.283185f) t -= 6.283185f;
  return std::sin(t + 1.5707963f) * 0.5f + 0.5f;
}

void VIWndGenericRenderer::DrawTick(VIUI* ui, VIVect2I position) {
  if (!ui) return;
  ui->BlitEx(kTickImage, position, static_cast<VIAlphaBlendMode>(3), TickAlpha(), 0);
}

const char* VIWndGenericRenderer::BackdropHalf(int variant, int half) {
  static const char* const kHalves[2][2] = {
      {"P:\\studio\\fhps2\\Game_Assets\\UI\\vmbk00.tga", "P:\\studio\\fhps2\\Game_Assets\\UI\\vmbk10.tga"},
      {"P:\\studio\\fhps2\\Game_Assets\\UI\\2vmbk00.tga", "P:\\studio\\fhps2\\Game_Assets\\UI\\2vmbk10.tga"}};
  return kHalves[variant ? 1 : 0][half ? 1 : 0];
}

void VIWndGenericRenderer::DrawBackdrop(VIUI* ui, int variant, const unsigned short* title,
                                        const unsigned short* text) {
  if (!ui) return;
  ui->Blit(static_cast<int>(VIHashResourceID(BackdropHalf(variant, 0))), VIVect2I(0, 0),
           static_cast<VIAlphaBlendMode>(0), 1.0f, 0);
  ui->Blit(static_cast<int>(VIHashResourceID(BackdropHalf(variant, 1))), VIVect2I(320, 0),
           static_cast<VIAlphaBlendMode>(0), 1.0f, 0);
  VIUIWindow frame;
  frame.Init(ui, VIVect2I(0, 0), VIVect2I(520, 230), 200, 14, 0);
  frame.Close(true);
  if (!title || !text) return;
  const VIVect2I size(frame.Width(), frame.Height() + 9);
  const VIVect2I corner(frame.Centre().x - frame.Width() / 2, frame.Centre().y - frame.Height() / 2 + 12);
  ui->StretchBlitEx(61, corner, size, static_cast<VIAlphaBlendMode>(3), 0.5f);
  const VIColor32F white(1.0f, 1.0f, 1.0f, 1.0f);
  frame.TextBox(title, 10, 0, 180, 1, white, 8);
  frame.TextBox(text, 10, 2, 180, 14, white, 0);
}

namespace {

void resetRefreshTime() { VIWndGenericRenderer::lastRefreshTime = 0; }
VIConstructorEntry refreshTimeAtEntry(&resetRefreshTime);

}  // namespace

// The lobby pages' actions: each reads the current page's fields by name,
// checks them, puts up the dialog and calls the lobby client, whose answers
// arrive later through its callbacks.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "frontend/core/base/vistring.h"
#include "frontend/game/vilobbyforms.h"
#include "frontend/game/vilobbytext.h"
#include "frontend/game/vilobbywindow.h"
#include "platform/log.h"

using OrvanService::MatchGameAttrs;

namespace {

// The rows GetWord looks up for the dialog. Those ending in Title are passed as titles and the
// others as body texts, except kRowWorking, which serves as both.
enum : int {
  kRowWorking = 758,
  kRowLeaveText = 1212,
  kRowLeaveTitle = 1234,
  kRowCreatingTitle = 1241,
  kRowFieldMissing = 1264,
  kRowEmailTitle = 1286,
  kRowFormTitle = 1288,
  kRowPasswordTitle = 1292,
  kRowNameTitle = 1294,
  kRowLoginTitle = 1300,
  kRowFieldsEmpty = 1310,
  kRowPasswordChars = 1311,
  kRowNameChars = 1312,
  kRowPasswordsDiffer = 1314,
  kRowEmailChars = 1390,
  kRowEmailDot = 1391,
  kRowEmailAt = 1392,
  kRowEmailEndsDot = 1393,
  kRowGameNameTitle = 1859,
  kRowGameNameEmpty = 1860,
  kRowKickTitle = 1869,
  kRowKickQuestion = 1870,
};

constexpr const char* kJoinGamePage = "data/ui/GameClnt.xml";
constexpr int kDefaultPlayers = 4;
// Size of the buffers for a public game's full name and for the confirmed kick action, terminator
// included.
constexpr int kGameNameBytes = 1024;

// A substring test, so an action may carry more than the word: "KickPlayer3Confirmed" contains
// "KickPlayer", "Player3" and "Confirmed".
bool contains(const char* text, const char* word) { return std::strstr(text, word) != nullptr; }

}  // namespace

const VIColor32F VILobbyWindow::kHighlight(0.9098039f, 0.5490196f, 0.2235294f, 1.0f);

// The host handed to the lobby client points into the one buffer LoadKLVServer fills, or is null
// without an override.
VILobbyWindow::VILobbyWindow() : orvan(this, LoadKLVServer()) {}

VILobbyWindow::~VILobbyWindow() = default;

void VILobbyWindow::showDialog(int titleRow, const char* action) {
  if (VILobbyDialog* dialog = GetDialog()) dialog->Show(GetWord(titleRow), action);
}

void VILobbyWindow::dialogText(int row, bool busy) {
  if (VILobbyDialog* dialog = GetDialog()) dialog->SetText(GetWord(row), busy);
}

// Whole names are compared before parts of names, and the first match wins, so an action
// containing "GameDescription" never reaches the combo or kick tests. A null action is logged and
// goes no further; an unknown one has no effect.
void VILobbyWindow::ActionOccured(const char* action) {
  hostPrintf("ACTION OCCURED: %s\n", action ? action : "(null)");
  VILobbyPage* page = GetCurrentPage();
  VILobbyApp* app = GetLobbyApp();
  VILobbyDialog* dialog = GetDialog();
  if (action && std::strcmp(action, "DisconnectConfirmed") == 0) {
    // The one action that works without a page (after a card error).
    if (!app) return;
    hostPrint("DISCONNECTING\n");
    app->End();
    // Code 2 is the one VILauncher::Velmora turns into its result 1, the way back.
    SetReturnCode(2);
    return;
  }
  if (!page || !action) return;

  // This only asks. The application ends when "DisconnectConfirmed" arrives and takes the branch
  // above.
  if (std::strcmp(action, "Disconnect") == 0) {
    if (!app || !dialog) return;
    dialog->Lock();
    showDialog(kRowLeaveTitle, "DisconnectConfirmed");
    dialogText(kRowLeaveText, false);
  } else if (std::strcmp(action, "SubmitVelmoraLogin") == 0) {
    submitLogin();
  } else if (std::strcmp(action, "SubmitAcctCreate") == 0) {
    submitAccount();
  } else if (std::strcmp(action, "SubmitCreatePublicGame") == 0) {
    submitCreateGame(true);
  } else if (std::strcmp(action, "SubmitCreatePrivateGame") == 0) {
    submitCreateGame(false);
  } else if (std::strcmp(action, "SubmitJoinPrivateGame") == 0) {
    submitJoinPrivateGame();
  } else if (std::strcmp(action, "KLVFindGame") == 0) {
    findGames();
  } else if (std::strcmp(action, "CancelKLVGame") == 0) {
    if (dialog) orvan.cancelGame();
  } else if (std::strcmp(action, "SubmitStartGame") == 0) {
    orvan.startGame();
  } else if (std::strcmp(action, "SubmitFindGame") == 0) {
    submitFindGame();
  } else if (std::strcmp(action, "ShowTOS") == 0) {
    if (!app) return;
    app->DoEula();
    orvan.getRules("en", "en", nullptr);
  } else if (contains(action, "GameDescription")) {
    // A page without the field has nothing to publish.
    if (const char* text = page->GetStringValue("GameDescription")) orvan.SetGameDescription(text);
  } else if (contains(action, "ModifyComboSelection") && contains(action, "GameName")) {
    if (VILobbyList* list = page->GetComboBox("GameName")) orvan.ShowGameDescription(list->GetSelectedIndex());
  } else if (contains(action, "KickPlayer")) {
    kickPlayer(action);
  }
}

// The working text goes up first, so a missing field only has to replace the body under the same
// title. The method relies on a current page: ActionOccured returns before this call when there is
// none.
void VILobbyWindow::submitLogin() {
  VILobbyDialog* dialog = GetDialog();
  if (!dialog) return;
  showDialog(kRowLoginTitle, nullptr);
  dialogText(kRowWorking, true);
  VILobbyPage* page = GetCurrentPage();
  const char* name = page->GetStringValue("VelmoraName");
  const char* password = page->GetStringValue("VelmoraPassword");
  // Null stands for a field the page lacks. An empty text passes this test and is sent as it is.
  if (!name || !password) {
    dialogText(kRowFieldMissing, false);
    return;
  }
  dialog->Lock();
  orvan.login(VILobbyWiden(name).c_str(), VILobbyWiden(password).c_str(), nullptr);
}

void VILobbyWindow::submitAccount() {
  VILobbyDialog* dialog = GetDialog();
  VILobbyPage* page = GetCurrentPage();
  if (!dialog || !page) return;
  const char* name = page->GetStringValue("VelmoraName");
  const char* password = page->GetStringValue("VelmoraPassword");
  const char* password2 = page->GetStringValue("VelmoraPassword2");
  const char* day = page->GetStringValue("BirthDay");
  // GetValidMonth gives "Jan" for a name it does not know, so month is never null and the filled
  // check below cannot fail on it.
  const char* month = GetValidMonth(page->GetStringValue("BirthMonth"));
  const char* year = page->GetStringValue("BirthYear");
  const char* email = page->GetStringValue("EmailAddress");

  // Every field is checked, so that every failing label is highlighted.
  bool filled = true;
  // The e-mail address is left out of this table on purpose of the rules below:
  // ValidateEmailAddress accepts an empty one, so the account can be requested without it.
  const struct {
    const char* value;
    const char* label;
  } checks[] = {{name, "VelmoraNameLabel"}, {password, "Password1Label"}, {password2, "Password2Label"},
                {day, "BirthDayLabel"},     {month, "BirthMonthLabel"},  {year, "BirthYearLabel"}};
  for (const auto& check : checks)
    if (!ValidateString(page, check.value, check.label, kHighlight)) filled = false;

  // A field the page lacks counts as empty.
  auto text = [](const char* t) { return t ? t : ""; };
  // Each check that fails puts up its own title and body and leaves the method, so one dialog is
  // shown per attempt and no request goes out.
  auto fail = [&](int title, int body) {
    showDialog(title, nullptr);
    dialogText(body, false);
  };
  // An empty text passes the character checks and is caught by the filled test after them. With
  // the name "ab-c" and an empty day, the dialog speaks of the name, while the day's label is
  // already highlighted.
  if (!IsValidUsernameOrPassword(text(name))) return fail(kRowNameTitle, kRowNameChars);
  if (!IsValidUsernameOrPassword(text(password))) return fail(kRowPasswordTitle, kRowPasswordChars);
  if (!filled) return fail(kRowFormTitle, kRowFieldsEmpty);
  // From here on name, password, day and year are not null, because ValidateString returns 0 for
  // null and that clears filled.
  if (std::strcmp(text(password), text(password2)) != 0) return fail(kRowFormTitle, kRowPasswordsDiffer);
  switch (ValidateEmailAddress(text(email))) {
    case 1:
      return fail(kRowEmailTitle, kRowEmailChars);
    case 2:
      return fail(kRowEmailTitle, kRowEmailAt);
    case 3:
      return fail(kRowEmailTitle, kRowEmailDot);
    case 4:
      return fail(kRowEmailTitle, kRowEmailEndsDot);
    default:
      break;
  }
  showDialog(kRowCreatingTitle, nullptr);
  dialogText(kRowWorking, false);
  // The lock comes after the last check, so a dialog that reports a wrong field is not locked by
  // this method.
  dialog->Lock();
  // Day "5", month "Mar" and year "1980" become "03/05/1980".
  const Base::string16 birthday = MakeBirthdayString(day, month, year);
  orvan.createAccount(VILobbyWiden(name).c_str(), VILobbyWiden(password).c_str(), VILobbyWiden(text(email)).c_str(),
                      birthday.c_str(), nullptr);
}

// Shared first step of creating and joining a game: puts up the working dialog and fetches the
// name. An empty name swaps in the dialog about the name. Null tells the caller to stop, whether
// the dialog, the page, the field or its text is lacking.
const char* VILobbyWindow::gameNameForRequest() {
  VILobbyPage* page = GetCurrentPage();
  if (!GetDialog() || !page) return nullptr;
  showDialog(kRowWorking, nullptr);
  dialogText(kRowWorking, false);
  const char* name = page->GetStringValue("GameName");
  if (name && !*name) {
    showDialog(kRowGameNameTitle, nullptr);
    dialogText(kRowGameNameEmpty, false);
    return nullptr;
  }
  return name;
}

void VILobbyWindow::submitCreateGame(bool isPublic) {
  const char* name = gameNameForRequest();
  // A name that is not null also proves that there is a current page, which the next statement
  // uses without a test.
  if (!name) return;
  // The client table holds four records, so a game never takes more
  // players than that, whatever the page says.
  const char* players = GetCurrentPage()->GetStringValue("NumPlayers");
  // A page value of "8" becomes 4, "3" stays 3, and a text without a leading number becomes 0. A
  // page without the field gives kDefaultPlayers.
  const int maxPlayers = std::clamp(players ? std::atoi(players) : kDefaultPlayers, 0, VIOrvanInterface::kMaxPlayers);
  if (isPublic) {
    // The public name carries the player's description: "Arena" with "Knight" becomes "Arena
    // [Knight]", or "Arena []" without one. A private name is sent undecorated, just as
    // submitJoinPrivateGame sends the name typed there.
    VILobbyApp* app = GetLobbyApp();
    char publicName[kGameNameBytes];
    VIString::snprintf(publicName, sizeof publicName, "%s [%s]", name,
                       app && app->GetDescription() ? app->GetDescription() : "");
    orvan.createPublicGame(maxPlayers, orvan.GetSessionId(), 2, 0, 9999, 9999, VILobbyWiden(publicName).c_str(),
                           MatchGameAttrs(), nullptr, nullptr);
  } else {
    orvan.createPrivateGame(maxPlayers, orvan.GetSessionId(), VILobbyWiden(name).c_str(), nullptr, nullptr);
  }
}

void VILobbyWindow::submitJoinPrivateGame() {
  const char* name = gameNameForRequest();
  if (!name) return;
  // The name is stored before the request goes out, since the answer arrives later through a
  // callback.
  orvan.SetGameName(name);
  orvan.getGame(orvan.GetSessionId(), VILobbyWiden(name).c_str(), nullptr);
}

void VILobbyWindow::findGames() {
  if (!GetDialog() || !GetCurrentPage()) return;
  // The session identifier authenticates the user: only its length shows.
  char masked[VIOrvanInterface::kSessionUnits];
  VILobbyMask(masked, sizeof masked, orvan.GetSessionId());
  hostPrintf("Calling matchGame with id %s\n", masked);
  showDialog(kRowWorking, nullptr);
  dialogText(kRowWorking, false);
  orvan.matchGame(orvan.GetSessionId(), 2, 0, 0, -1, MatchGameAttrs(), true, 100, 1024, nullptr);
}

void VILobbyWindow::submitFindGame() {
  VILobbyPage* page = GetCurrentPage();
  if (!GetDialog() || !page) return;
  VILobbyList* list = page->GetComboBox("GameName");
  // A page without the list and a list without a selection both give -1, and then no page is
  // added.
  const int index = list ? list->GetSelectedIndex() : -1;
  if (index == -1) return;
  // The index has been read by now, so it belongs to the list the player chose from, whatever page
  // is current afterwards.
  AddPage(kJoinGamePage);
  orvan.SetGameCodeByIndex(index);
}

// Runs twice for one kick. "KickPlayer3" first puts up the question with the action
// "KickPlayer3Confirmed"; when that comes back through ActionOccured, the first branch does the
// kick.
void VILobbyWindow::kickPlayer(const char* action) {
  if (contains(action, "Confirmed")) {
    // An action that names neither Player3 nor Player4 means player 2.
    orvan.KickPlayer(contains(action, "Player3") ? 3 : contains(action, "Player4") ? 4 : 2);
    return;
  }
  if (!GetDialog()) return;
  char confirmed[kGameNameBytes];
  VIString::snprintf(confirmed, sizeof confirmed, "%sConfirmed", action);
  showDialog(kRowKickTitle, confirmed);
  dialogText(kRowKickQuestion, false);
}

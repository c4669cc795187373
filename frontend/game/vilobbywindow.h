// What the lobby's logic needs of the lobby screens: the current page (its
// named values, labels and lists), the shared dialog, the page stack and the
// lobby application. The lobby-page window implements these operations; the
// page actions (ActionOccured), the account form's checks and the readers
// of the hosts and configuration lists are written once here against them,
// and the window owns the lobby client.
#pragma once

#include "frontend/core/math/vicolor.h"
#include "frontend/game/viorvaninterface.h"

class VIFlatFile;
class VIWnd;

// A list widget of a page (a combo box).
class VILobbyList {
 public:
  virtual ~VILobbyList() = default;
  // Adds a copy of the text; the first option added becomes the selection.
  virtual void AddOption(const char* text) = 0;
  // Selects option n and shows its text as the widget's value.
  virtual void SetValue(int n) = 0;
  // Removes every option.
  virtual void Clear() = 0;
  // The selected option, -1 when none.
  virtual int GetSelectedIndex() const = 0;
};

class VILobbyPage {
 public:
  virtual ~VILobbyPage() = default;
  virtual const char* GetName() const = 0;
  // The 8-bit text of the text or list widget of that name; null when the
  // page has none.
  virtual const char* GetStringValue(const char* name) = 0;
  virtual void SetStringValue(const char* name, const char* text) = 0;
  virtual void SetStringValue(const char* name, const unsigned short* text) = 0;
  virtual void SetLabelTextColor(const char* label, const VIColor32F& colour) = 0;
  // The list widget of that name; null when the page has none or the
  // widget of that name is of another kind.
  virtual VILobbyList* GetComboBox(const char* name) = 0;
};

// The message dialog shared by every page.
class VILobbyDialog {
 public:
  virtual ~VILobbyDialog() = default;
  // Opens the dialog with a title and the action it reports on confirmation
  // (null: a plain message).
  virtual void Show(const unsigned short* title, const char* action) = 0;
  // The body, with animated dots behind it when busy.
  virtual void SetText(const unsigned short* text, bool busy) = 0;
  virtual void Lock() = 0;
  virtual void UnLock() = 0;
  virtual void Hide() = 0;
};

// The lobby application the window belongs to.
class VILobbyApp {
 public:
  virtual ~VILobbyApp() = default;
  // Fades out; the lobby ends.
  virtual void End() = 0;
  // Shows the terms window, and hands it the terms text.
  virtual void DoEula() = 0;
  virtual void ReceiveEula(int result, const unsigned short* text, int length) = 0;
  // The terms window closed: 1 when the user accepted the terms.
  virtual void EulaComplete(unsigned char accepted) = 0;
  // 1 when this console hosts, 2 when it joins.
  virtual int GetMode() const = 0;
  virtual const char* GetDescription() const = 0;
  virtual const char* GetPlayerName() const = 0;
  virtual const char* GetClassName() const = 0;
  virtual int GetLevel() const = 0;
  // Closes the terms window when it has the focus.
  virtual void StopEula() {}
  // The controller's state: 0 when none is connected.
  virtual int PadState() const { return 1; }
  // The window that has the keys by the application's doing.
  virtual void SetFocusWindow(VIWnd* window) {}
};

class VILobbyWindow {
 public:
  // The highlight of an account-form label whose field fails its check.
  static const VIColor32F kHighlight;

  // Constructs the lobby client with the host override file's host.
  VILobbyWindow();
  virtual ~VILobbyWindow();
  VILobbyWindow(const VILobbyWindow&) = delete;
  VILobbyWindow& operator=(const VILobbyWindow&) = delete;

  // ---- what the window provides ----
  // The top page, null when there is none.
  virtual VILobbyPage* GetCurrentPage() = 0;
  // The dialog, null before the window made it.
  virtual VILobbyDialog* GetDialog() = 0;
  // The application, null when the window has none.
  virtual VILobbyApp* GetLobbyApp() = 0;
  // Builds a page from its file and puts it on top; nothing when it fails.
  virtual void AddPage(const char* pageFile) = 0;
  // Takes the top page off unless it is the last one.
  virtual void GoBack() = 0;
  // Asks whether to leave the lobby after a lost connection.
  virtual void ForceDisconnect() = 0;
  // A network game is to start: the lobby ends with code 1.
  virtual void Finish() = 0;
  virtual void SetReturnCode(int code) = 0;
  // A row of the user interface's string table in its current language.
  virtual const unsigned short* GetWord(int row) = 0;

  // ---- written here ----
  // A page action, a list's or a text field's report, or the dialog's
  // confirmed action, by name.
  void ActionOccured(const char* action);
  // The English abbreviation ("Jan" to "Dec") of a month's name in the
  // current language; "Jan" for a name it does not know.
  const char* GetValidMonth(const char* monthName);
  // 1 when value holds an ASCII letter or digit; otherwise 0, colouring the
  // label (when given). 0 without colouring for a null page or value.
  int ValidateString(VILobbyPage* page, const char* value, const char* label, VIColor32F colour);
  // The hosts and configuration lists (see vilobbyforms.h); nothing in the
  // system reads their entries, which are only printed.
  void ParseHostsFile(VIFlatFile* file);
  void ParseHostsBuffer(const char* text);
  void ParseConfigFile(VIFlatFile* file);
  void ParseConfigBuffer(const char* text);

  VIOrvanInterface& GetOrvanInterface() { return orvan; }

 private:
  void showDialog(int titleRow, const char* action);
  void dialogText(int row, bool busy);
  void submitLogin();
  void submitAccount();
  // Puts up the busy notice and reads the page's game name: null (nothing
  // to send) without a dialog, a page or the field, and for an empty name,
  // which is reported.
  const char* gameNameForRequest();
  void submitCreateGame(bool isPublic);
  void submitJoinPrivateGame();
  void findGames();
  void submitFindGame();
  void kickPlayer(const char* action);

  VIOrvanInterface orvan;
};

// A small form for the account service's login: a login name, a password and
// a connect entry, the two fields edited on the on-screen keyboard. Choosing
// connect drops the focus; the owner then reads the fields with GetLogin and
// GetPassword. The password is never drawn as typed: it shows as stars, on
// the form and on the keyboard.
//
// The fields start from settings (a placeholder login name and password)
// whose defaults are the values the form was designed with; neither is ever
// printed.
#pragma once

#include <cstdint>
#include <string>

#include "frontend/ui/viuiwindow.h"
#include "frontend/ui/viwnd.h"

class VIWndEdit;

struct VILoginFormSettings {
  std::string placeholderLogin;
  std::string placeholderPassword;
};

VILoginFormSettings defaultLoginFormSettings();
const VILoginFormSettings& loginFormSettings();
// Forms constructed afterwards start from these values.
void setLoginFormSettings(const VILoginFormSettings& settings);

class VIWndVelmoraLogin : public VIWnd {
 public:
  static constexpr int kFieldBytes = 256;
  enum Selection : int32_t { SELECT_LOGIN = 0, SELECT_PASSWORD = 1, SELECT_CONNECT = 2 };
  static constexpr int kWordChoose = 212;

  VIWndVelmoraLogin();
  ~VIWndVelmoraLogin() override = default;

  // Creates the keyboard child (hidden, its top-left at (32, 190)) and
  // selects connect; 0.
  int Init();
  // Lets the keyboard child go.
  void Free();

  // Fields of 256 bytes: the buffers read into must hold 256.
  void SetLogin(const char* login);
  void GetLogin(char* out) const;
  void SetPassword(const char* password);
  void GetPassword(char* out) const;

  int Selection() const { return mSelection; }
  VIWndEdit* Edit() const { return mEdit; }
  const VIUIWindow& Frame() const { return mFrame; }

  void OnDrawSelf() override;
  void OnKeyUp(int key) override;
  void OnKeyDown(int key) override;
  void OnMessage(VIWnd* from, int message, intptr_t p1, intptr_t p2) override;

 private:
  char mLogin[kFieldBytes] = {};
  char mPassword[kFieldBytes] = {};
  VIWndEdit* mEdit = nullptr;
  VIUIWindow mFrame;
  int32_t mSelection = SELECT_CONNECT;
};

// The account login form played on the front-end stage: its selection, the
// keyboard it opens for each field, what accepting and cancelling leave in
// the fields, its frame, what it draws (the password masked) and its
// settings.
#include "frontend/ui/viwndvelmoralogin.h"

#include <gtest/gtest.h>

#include <string>

#include "frontend/ui/viwndedit.h"
#include "tests/frontend/gui_harness.h"
#include "tests/frontend/ui/ui_text.h"

namespace {


// Works the form the way a player does: choose an entry with up and down, press cross, type on the
// keyboard window, then accept or cancel. The form owns that keyboard as its child from Init until
// Free and moves the focus to it and back. SetUp initialises and focuses the form, runs ten frames
// and empties the sound list, so a test starts on the connect entry with the frame open. The
// fields are read back through login() and password().
class LoginFormTest : public gui::GuiTest {
 protected:
  void SetUp() override {
    startOn(gui::fixtureDiscFolder());
    form = show<VIWndVelmoraLogin>();
    stage.run([&] { form->Init(); });
    focus(form);
    stage.frames(10);
    sounds();
  }
  // GetLogin fills a buffer of the caller's, which must have room for kFieldBytes.
  std::string login() const {
    char out[VIWndVelmoraLogin::kFieldBytes];
    form->GetLogin(out);
    return out;
  }
  std::string password() const {
    char out[VIWndVelmoraLogin::kFieldBytes];
    form->GetPassword(out);
    return out;
  }

  VIWndVelmoraLogin* form = nullptr;
};

TEST_F(LoginFormTest, CrossAtOnceConnectsWithThePlaceholders) {
  EXPECT_EQ(form->Selection(), VIWndVelmoraLogin::SELECT_CONNECT);
  EXPECT_TRUE(form->Frame().IsOpen());
  ASSERT_NE(form->Edit(), nullptr);
  EXPECT_EQ(form->Edit()->GetVisible(), 0);
  EXPECT_EQ(form->Edit()->UL().x, 32);
  EXPECT_EQ(form->Edit()->UL().y, 190);
  stage.tap(kHostPadCross);
  // Connecting leaves no window with the focus, unlike accepting or cancelling the keyboard, which
  // gives it back to the form.
  EXPECT_EQ(VIWnd::GetFocus(), nullptr);
  EXPECT_EQ(login(), loginFormSettings().placeholderLogin);
  EXPECT_EQ(password(), loginFormSettings().placeholderPassword);
  // The keyboard test below clears this login with three backspaces, so the two numbers have to
  // change together.
  EXPECT_EQ(loginFormSettings().placeholderLogin.size(), 3u);
  // The form makes no sound.
  EXPECT_TRUE(sounds().empty());
}

TEST_F(LoginFormTest, UpAndDownTurnAroundTheThreeEntries) {
  // The form starts on connect, which is 2. Down wraps from there to 0 and up wraps from 0 back to
  // 2; left changes nothing.
  struct Step {
    uint16_t button;
    int selection;
  } steps[] = {{kHostPadDown, 0}, {kHostPadUp, 2}, {kHostPadUp, 1}, {kHostPadUp, 0}, {kHostPadDown, 1},
               {kHostPadDown, 2}, {kHostPadLeft, 2}};
  for (const Step& s : steps) {
    stage.tap(s.button);
    EXPECT_EQ(form->Selection(), s.selection);
  }
}

TEST_F(LoginFormTest, TheKeyboardEditsAFieldAndAcceptingCopiesItBack) {
  stage.tap(kHostPadDown);  // login
  stage.tap(kHostPadCross);
  VIWndEdit* kb = form->Edit();
  ASSERT_EQ(VIWnd::GetFocus(), kb);
  EXPECT_EQ(kb->GetVisible(), 1);
  // The keyboard's mode follows the field: 0 for the login here, 1 for the password in the next
  // test.
  EXPECT_EQ(kb->Mode(), 0);
  EXPECT_EQ(str(kb->GetText()), std::u16string(loginFormSettings().placeholderLogin.begin(),
                                                loginFormSettings().placeholderLogin.end()));
  for (int i = 0; i < 3; ++i) stage.key(toolwriters::FrontEndStage::keyNamed("backspace"));
  for (const char* k : {"a", "n", "n"}) stage.key(toolwriters::FrontEndStage::keyNamed(k));
  // R2 accepts and copies the text into the field; circle, in the next test, closes the keyboard
  // without copying.
  stage.tap(kHostPadR2);
  EXPECT_EQ(login(), "ann");
  EXPECT_EQ(kb->GetVisible(), 0);
  EXPECT_EQ(VIWnd::GetFocus(), form);
  // Coming back from the keyboard the frame stays open: it is not started
  // again.
  EXPECT_TRUE(form->Frame().IsOpen());
  stage.frame();
  EXPECT_TRUE(form->Frame().IsOpen());
}

TEST_F(LoginFormTest, ThePasswordIsTypedUnseenAndCancellingKeepsIt) {
  stage.tap(kHostPadUp);  // password
  stage.tap(kHostPadCross);
  VIWndEdit* kb = form->Edit();
  ASSERT_EQ(VIWnd::GetFocus(), kb);
  EXPECT_EQ(kb->Mode(), 1);
  stage.key(toolwriters::FrontEndStage::keyNamed("x"));
  // The typed letter must have reached the keyboard's own text, or the unchanged password after
  // cancelling would prove nothing.
  EXPECT_NE(str(kb->GetText()), std::u16string(loginFormSettings().placeholderPassword.begin(),
                                                 loginFormSettings().placeholderPassword.end()));
  stage.tap(kHostPadCircle);
  EXPECT_EQ(password(), loginFormSettings().placeholderPassword);
  EXPECT_EQ(kb->GetVisible(), 0);
  EXPECT_EQ(VIWnd::GetFocus(), form);
  EXPECT_TRUE(form->Frame().IsOpen());
  // The form's parent hears of neither.
  EXPECT_TRUE(root->told().empty());
}

TEST_F(LoginFormTest, TheFormShowsTheLoginAndMasksThePassword) {
  stage.run([&] {
    form->SetLogin("ann");
    form->SetPassword("hunter");
  });
  const std::vector<std::u16string> lines = gui::drawnLines(drawnFrame());
  // A label and its field share a line.
  auto has = [&](const std::u16string& text) {
    for (const std::u16string& line : lines)
      if (line.find(text) != std::u16string::npos) return true;
    return false;
  };
  EXPECT_TRUE(has(u"Velmora Login"));
  EXPECT_TRUE(has(u"Login:"));
  EXPECT_TRUE(has(u"Password:"));
  EXPECT_TRUE(has(u"Connect"));
  EXPECT_TRUE(has(u"Login:ann"));
  // One star for each letter: the six of hunter give six.
  EXPECT_TRUE(has(u"Password:******"));
  EXPECT_FALSE(has(u"hunter"));
  EXPECT_TRUE(has(u"Choose"));
  // Fields hold 255 characters.
  const std::string longName(300, 'n');
  stage.run([&] { form->SetLogin(longName.c_str()); });
  // 300 letters go in and the first 255 come back. The comparison also needs the end of the string
  // to be in the right place.
  EXPECT_EQ(login(), std::string(255, 'n'));
}

TEST_F(LoginFormTest, SettingsGiveTheStartingValuesAndFreeLetsTheKeyboardGo) {
  // The settings are shared by all forms, so a copy is kept and put back for the tests that
  // follow.
  const VILoginFormSettings saved = loginFormSettings();
  VILoginFormSettings settings;
  settings.placeholderLogin = "guest";
  settings.placeholderPassword = "letmein";
  setLoginFormSettings(settings);
  VIWndVelmoraLogin* other = show<VIWndVelmoraLogin>();
  // The old settings return before the fields are read. That guest still comes out shows the form
  // takes its values when it is built, not when asked, and without needing Init.
  setLoginFormSettings(saved);
  char out[VIWndVelmoraLogin::kFieldBytes];
  other->GetLogin(out);
  EXPECT_STREQ(out, "guest");
  other->GetPassword(out);
  EXPECT_STREQ(out, "letmein");
  EXPECT_EQ(defaultLoginFormSettings().placeholderPassword, saved.placeholderPassword);

  // The one child is the keyboard. Free must both remove it from the form and clear Edit(),
  // leaving no pointer to a window that is gone.
  ASSERT_EQ(form->GetChildCount(), 1);
  stage.run([&] { form->Free(); });
  EXPECT_EQ(form->Edit(), nullptr);
  EXPECT_EQ(form->GetChildCount(), 0);
  // Initialised again, it has a keyboard of its own again.
  stage.run([&] { form->Init(); });
  EXPECT_NE(form->Edit(), nullptr);
  EXPECT_EQ(form->GetChildCount(), 1);
}

}  // namespace

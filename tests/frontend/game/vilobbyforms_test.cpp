// The lobby pages' small services: the host override file and where the
// lobby host comes from, the hosts list, the account form's checks and the
// birth-date text, as tables of cases.
#include "frontend/game/vilobbyforms.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "frontend/core/files/viflatfile.h"
#include "tests/frontend/game/lobby_doubles.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/host_capture.h"

namespace {

using toolwriters::Bytes;

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Turns the engine's string into the standard type, so that it can be compared with u"" literals.
std::u16string units(const Base::string16& s) { return std::u16string(s.begin(), s.end()); }

// Restores the lobby settings a test changed.
struct SettingsScope {
  // The settings are copied when the object is made, so declare it before the first change. They
  // return even when a failed ASSERT leaves the test early.
  VILobbySettings saved = lobbySettings();
  ~SettingsScope() { setLobbySettings(saved); }
};

TEST(LobbyHostFile, TheFirstLineNamesTheHost) {
  const std::string longLine(600, 'h');
  const struct Case {
    const char* what;
    // Missing and empty files are kept apart, though both give null. A file with only a line feed
    // does have a first line, and gives an empty name instead.
    std::optional<std::string> file;  // none: no file on the disc
    const char* host;                 // null: no override
  } cases[] = {
      {"CR LF", std::string("lobby.example\r\nsecond line\r\n"), "lobby.example"},
      {"LF only", std::string("10.1.2.3\nsecond"), "10.1.2.3"},
      {"CR only", std::string("alpha\rbeta"), "alpha"},
      {"a line feed alone", std::string("\n"), ""},
      {"no line end", std::string("plain-host"), "plain-host"},
      {"empty", std::string(), nullptr},
      {"missing", std::nullopt, nullptr},
  };
  for (const Case& c : cases) {
    toolwriters::DiscFolderWriter disc;
    // An unrelated file keeps the folder on the disc in the case without KLV.TXT.
    disc.addFile("DATA/UI/README.TXT", bytes("x"));
    if (c.file) disc.addFile("DATA/UI/KLV.TXT", bytes(*c.file));
    MountedDisc mounted(disc);
    const char* host = LoadKLVServer();
    if (!c.host) {
      EXPECT_EQ(host, nullptr) << c.what;
    } else {
      ASSERT_NE(host, nullptr) << c.what;
      EXPECT_STREQ(host, c.host) << c.what;
    }
  }
  // A first line of 512 bytes or more is cut to 511.
  toolwriters::DiscFolderWriter disc;
  disc.addFile("DATA/UI/KLV.TXT", bytes(longLine));
  MountedDisc mounted(disc);
  const char* host = LoadKLVServer();
  ASSERT_NE(host, nullptr);
  // 511 characters and the closing zero make 512.
  EXPECT_EQ(std::string(host), std::string(511, 'h'));
}

TEST(LobbyHostFile, TheHostComesFromTheSettingThenTheFileThenTheDefault) {
  SettingsScope scope;
  const struct Case {
    const char* setting;
    const char* file;
    const char* host;
    const char* source;
  } cases[] = {
      {"127.0.9.9", "file.example", "127.0.9.9", "setting"},
      {"", "file.example", "file.example", "host file"},
      {"", nullptr, "127.0.0.1", "default"},
  };
  for (const Case& c : cases) {
    // Starting from the defaults, only the gateway host differs between the cases.
    VILobbySettings s = defaultLobbySettings();
    s.gatewayHost = c.setting;
    setLobbySettings(s);
    toolwriters::DiscFolderWriter disc;
    disc.addFile("DATA/README.TXT", bytes("x"));
    if (c.file) disc.addFile("DATA/UI/KLV.TXT", bytes(std::string(c.file) + "\r\n"));
    MountedDisc mounted(disc);
    LogCapture log;
    // The window is made last because it looks up the host as it is built; the setting and the
    // disc must be in place before.
    auto window = std::make_unique<FakeWindow>();
    EXPECT_EQ(window->GetOrvanInterface().getCore().getGatewayHost(), c.host) << c.source;
    EXPECT_TRUE(log.contains(std::string("Lobby host ") + c.host + " (" + c.source + ")\n")) << log.text();
  }
}

TEST(LobbyLists, AHostsListStopsAtItsFirstMalformedLine) {
  auto window = std::make_unique<FakeWindow>();
  LogCapture log;
  // Comments and blank lines are passed over, but the line without a colon ends the reading, so
  // beta.example is never reached.
  window->ParseHostsBuffer("# lobby hosts\r\n\r\nalpha.example:3000\nno colon here\nbeta.example:4000\n");
  EXPECT_TRUE(log.contains("Adding alpha.example:3000\n"));
  EXPECT_FALSE(log.contains("beta.example"));
  log.clear();
  // An unusable port doesn't end the list: zero:0 is not added, yet third:77 is still reached,
  // even without a line end behind it.
  window->ParseHostsBuffer("zero:0\nbad:port\nthird:77");
  EXPECT_EQ(log.text().find("Adding zero"), std::string::npos);
  EXPECT_TRUE(log.contains("Adding third:77\n"));

  // A list handed over as a file need not end with a 0.
  const char data[] = {'g', 'a', 'm', 'm', 'a', ':', '8', '0'};
  VIFlatFile file(FlatFileTypeFile);
  // The data is 8 bytes without a closing zero, so the size given here is the only mark of its
  // end.
  file.Initialize("hosts.txt", data, sizeof data);
  log.clear();
  window->ParseHostsFile(&file);
  // No file at all is accepted and adds nothing.
  window->ParseHostsFile(nullptr);
  window->ParseConfigFile(&file);
  EXPECT_TRUE(log.contains("Adding gamma:80\n"));
}

TEST(LobbyForms, EmailAddresses) {
  // 0 accepts, 1 is a character that isn't allowed, 2 a missing at sign, 3 a missing dot and 4 a
  // dot at the end. "a." gives 4 although it has no at sign either, so the last dot is judged
  // first. In "a.b@c" the dot before the at sign is enough.
  const struct Case {
    const char* address;
    int result;
  } cases[] = {
      {"", 0},           {"name@example.org", 0}, {"a.b@c", 0},    {"a+b-c_d@e.f", 0},
      {"a b@c.d", 1},    {"a\"b@c.d", 1},         {"x\xE9@y.z", 1}, {"lettersonly", 2},
      {"name@host", 3},  {"name@host.", 4},       {"a.", 4},
  };
  for (const Case& c : cases) EXPECT_EQ(ValidateEmailAddress(c.address), c.result) << c.address;
}

TEST(LobbyForms, CharacterClassesAndTextChecks) {
  // The underscore counts as a name character though it is neither letter nor digit; the dash does
  // not.
  const struct Class {
    char c;
    int letter, number, nameChar, otherEmail;
  } classes[] = {
      {'a', 1, 0, 1, 1},  {'Z', 1, 0, 1, 1},   {'5', 0, 1, 1, 1},    {'_', 0, 0, 1, 1}, {'-', 0, 0, 0, 0},
      {'$', 0, 0, 0, 0},  {'"', 0, 0, 0, 0},   {'@', 0, 0, 0, 1},    {'.', 0, 0, 0, 1}, {'\xC1', 0, 0, 0, 1},
  };
  for (const Class& k : classes) {
    EXPECT_EQ(isLetter(k.c), k.letter) << k.c;
    EXPECT_EQ(isNumber(k.c), k.number) << k.c;
    EXPECT_EQ(IsNumber(k.c), k.number) << k.c;
    EXPECT_EQ(IsLetterOrNumber(k.c), k.nameChar) << k.c;
    EXPECT_EQ(IsOtherEmailChar(k.c), k.otherEmail) << k.c;
  }
  // A zip code is exactly five digits. The card check asks only for digits, however many, so even
  // the empty text passes, as it does for a name.
  const struct Text {
    const char* text;
    int name, zip, card;
  } texts[] = {
      {"", 1, 0, 1},     {"a_1", 1, 0, 0},       {"a-b", 0, 0, 0},  {"\xE9t\xE9", 0, 0, 0},
      {"1234", 1, 0, 1}, {"12345", 1, 1, 1},     {"12a45", 1, 0, 0}, {"123456", 1, 0, 1},
      {"12 45", 0, 0, 0},
  };
  for (const Text& t : texts) {
    EXPECT_EQ(IsValidUsernameOrPassword(t.text), t.name) << t.text;
    EXPECT_EQ(ValidateZipCode(t.text), t.zip) << t.text;
    EXPECT_EQ(ValidateCreditCardFormat(t.text), t.card) << t.text;
  }
  EXPECT_EQ(ValidateZipCode(nullptr), 0);
  EXPECT_EQ(ValidateCreditCardFormat(nullptr), 0);

  // A writable array, because UpStr changes the text in place and returns the same pointer. Bytes
  // above 127 stay as they are.
  char text[] = "abZ09-\xE9\xFFq";
  EXPECT_EQ(UpStr(text), text);
  EXPECT_STREQ(text, "ABZ09-\xE9\xFFQ");
  EXPECT_EQ(UpStr(nullptr), nullptr);
}

TEST(LobbyForms, ValidateStringHighlightsTheLabelOfAFieldWithoutLetterOrDigit) {
  auto window = std::make_unique<FakeWindow>();
  FakePage page("data/ui/Account.xml");
  // One letter or digit is enough, as in "-1". A null value fails without colouring the label,
  // while an empty one colours it.
  const struct Case {
    const char* value;
    const char* label;
    int result;
    bool coloured;
  } cases[] = {
      {"--", "L1", 0, true}, {"-1", "L2", 1, false}, {"", "L3", 0, true},
      {"\xE9", "L4", 0, true}, {nullptr, "L5", 0, false}, {"", nullptr, 0, false},
  };
  for (const Case& c : cases) {
    // The colours gather on one page over all the cases, which is why each case has a label of its
    // own.
    EXPECT_EQ(window->ValidateString(&page, c.value, c.label, VILobbyWindow::kHighlight), c.result);
    if (c.label) {
      EXPECT_EQ(page.labels.count(c.label) == 1, c.coloured) << c.label;
    }
  }
  EXPECT_EQ(page.labels.at("L1"), VIColor32F(0.9098039f, 0.5490196f, 0.2235294f, 1.0f));
  // Without a page the result is 0, though "a" would pass on its own.
  EXPECT_EQ(window->ValidateString(nullptr, "a", "L9", VILobbyWindow::kHighlight), 0);
}

TEST(LobbyForms, MonthsAndTheBirthDate) {
  const char* const abbreviations[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int m = 0; m < 12; ++m) {
    // Two digits from the month's number: m = 0 gives "01" and m = 9 gives "10".
    char code[3] = {static_cast<char>('0' + (m + 1) / 10), static_cast<char>('0' + (m + 1) % 10), 0};
    EXPECT_STREQ(GetMonthCode(abbreviations[m]), code);
  }
  // Only the exact three-letter form is known; another case, the full name or null gives "00".
  EXPECT_STREQ(GetMonthCode("jul"), "00");
  EXPECT_STREQ(GetMonthCode("July"), "00");
  EXPECT_STREQ(GetMonthCode(nullptr), "00");

  // A single character gets a 0 in front, whatever it is; the empty text stays empty.
  EXPECT_STREQ(MakeDay("7"), "07");
  EXPECT_STREQ(MakeDay("17"), "17");
  EXPECT_STREQ(MakeDay(""), "");

  EXPECT_EQ(units(MakeBirthdayString("7", "Jul", "1980")), u"07/07/1980");
  // An unknown month doesn't stop the date: it is written as 00.
  EXPECT_EQ(units(MakeBirthdayString("24", "nope", "2001")), u"00/24/2001");
  // Bytes above 127 widen as signed values.
  EXPECT_EQ(units(MakeBirthdayString("\xE9", "Dec", "1")), u"12/0\xFFE9/1");
  // Fields of 128 characters fill the 143 characters the text may take.
  const std::string day(128, 'd'), year(128, 'y');
  // The month and slash take 3 characters, the day 128 and the next slash 1, which makes 132; only
  // 11 of the year's 128 fit within 143.
  const Base::string16 long16 = MakeBirthdayString(day.c_str(), "Jan", year.c_str());
  EXPECT_EQ(long16.size(), 143u);
  EXPECT_EQ(units(long16), u"01/" + std::u16string(128, u'd') + u"/" + std::u16string(11, u'y'));
}

TEST(LobbyForms, TheMonthsNameInTheCurrentLanguageGivesItsAbbreviation) {
  auto window = std::make_unique<FakeWindow>();
  // The name must match the table's column for the current language exactly, so "March" fails in
  // column 2 and "march" in column 0. What isn't found falls back to "Jan".
  const struct Case {
    int column;
    const char* name;
    const char* month;
  } cases[] = {
      {0, "March", "Mar"},   {1, "December", "Dec"}, {2, "ao\xFBt", "Aug"}, {3, "M\xE4rz", "Mar"},
      {7, "septiembre", "Sep"}, {2, "March", "Jan"},  {0, "march", "Jan"},   {0, "", "Jan"},
  };
  for (const Case& c : cases) {
    window->column = c.column;
    EXPECT_STREQ(window->GetValidMonth(c.name), c.month) << c.name;
  }
  // The same name that gave "Mar" in the first case now falls back, since the language can't be
  // asked for without the application.
  window->hasApp = false;
  window->column = 0;
  EXPECT_STREQ(window->GetValidMonth("March"), "Jan");
}

}  // namespace

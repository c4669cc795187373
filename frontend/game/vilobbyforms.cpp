/*
 * Reads the host override and the line lists, and checks and converts what the player enters in
 * the account form. The character tests carry the name, e-mail and field checks, and the month and
 * day helpers feed the birthday text that submitAccount sends. Both lists go through one line
 * reader, which works on a copy because it writes terminators into the text. The host text and the
 * padded day live in static buffers, so a pointer to either shows whatever was written there last.
 */
#include "frontend/core/base/viimage.h"
#include "frontend/game/vilobbyforms.h"

#include <cstdlib>
#include <cstring>

#include "frontend/core/files/vifile.h"
#include "frontend/core/files/viflatfile.h"
#include "frontend/core/base/vistring.h"
#include "frontend/game/vilobbytext.h"
#include "frontend/game/vilobbywindow.h"
#include "platform/log.h"

namespace {

char gKlvServer[kVIKlvServerBytes];
// Two characters and the terminator.
char gDay[3];

// The order ties three things together: entry i here, entry i of kMonthCodes and the string-table
// row kFirstMonthRow + i are the same month.
const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kMonthCodes[12] = {"01", "02", "03", "04", "05", "06", "07", "08", "09", "10", "11", "12"};
constexpr int kFirstMonthRow = 1408;
constexpr int kBirthdayBytes = 144;
constexpr int kMonthNameUnits = 2048;

// Goes through the lines of a hosts or configuration list, handing each
// "key:value" to `entry`, until a line is neither that nor a comment.
template <typename Entry>
void readListLines(const char* text, Entry entry) {
  if (!text) return;
  const std::size_t length = std::strlen(text);
  // The copy lets the loop end lines and keys in place while the caller's text stays unchanged.
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (!copy) return;
  std::memcpy(copy, text, length + 1);
  char* p = copy;
  for (;;) {
    while (*p == '\r' || *p == '\n') ++p;
    if (!*p) break;
    char* line = p;
    while (*p && *p != '\r' && *p != '\n') ++p;
    // Steps past the line's end so that the next round starts on the following line. On the last
    // line p stays on the terminator and the loop ends there.
    if (*p) *p++ = '\0';
    // Only a "#" in the first column marks a comment.
    if (line[0] == '#') continue;
    char* colon = std::strchr(line, ':');
    // One line without a colon ends the whole reading: of "a:1", "bad", "b:2" only "a" is handed
    // over.
    if (!colon) break;
    *colon = '\0';
    // Both pointers lead into the copy and are valid only during this call. A value may itself
    // contain colons, as the split is at the first.
    entry(line, colon + 1);
  }
  std::free(copy);
}

// A list handed over as a file: its bytes, which need not end with a 0.
template <typename Parse>
void parseListFile(VIFlatFile* file, Parse parse) {
  if (!file || !file->GetFileData() || file->GetFileLength() < 1) return;
  const std::size_t length = static_cast<std::size_t>(file->GetFileLength());
  char* text = static_cast<char*>(std::malloc(length + 1));
  if (!text) return;
  std::memcpy(text, file->GetFileData(), length);
  // The file's bytes carry no terminator of their own, and the parsers stop only at one.
  text[length] = '\0';
  parse(text);
  std::free(text);
}

}  // namespace

const char* LoadKLVServer() {
  VIFile file;
  if (file.Open(kVIKlvServerFile, VIFile::ModeRead | VIFile::ModeObject) != 0) return nullptr;
  long length = -1;
  if (file.Seek(0, VIFile::SeekEnd) == 0) length = file.Tell();
  // A failed seek leaves -1, so it ends here together with the empty file.
  if (length <= 0) {
    file.Close();
    return nullptr;
  }
  // Clearing first keeps a short file terminated and removes the text of an earlier call.
  std::memset(gKlvServer, 0, sizeof gKlvServer);
  file.Seek(0, VIFile::SeekBegin);
  file.Read(gKlvServer, kVIKlvServerBytes);
  file.Close();
  // A first line that fills the whole buffer is cut to keep its end.
  gKlvServer[kVIKlvServerBytes - 1] = '\0';
  // For a line ending in CR LF the first cut leaves the carriage return, which the second removes.
  if (char* lf = std::strchr(gKlvServer, '\n')) *lf = '\0';
  if (char* cr = std::strchr(gKlvServer, '\r')) *cr = '\0';
  hostPrintf("Loaded KLV server = %s\n", gKlvServer);
  return gKlvServer;
}

int isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ? 1 : 0; }

int isNumber(char c) { return c >= '0' && c <= '9' ? 1 : 0; }

int IsNumber(char c) { return isNumber(c); }

int IsLetterOrNumber(char c) { return isLetter(c) || isNumber(c) || c == '_' ? 1 : 0; }

// strchr also finds the terminator, so without the test of c a 0 character would be reported as
// one of the listed ones.
int IsOtherEmailChar(char c) { return c && std::strchr("\"$()-;<>", c) ? 0 : 1; }

char* UpStr(char* text) {
  if (!text) return nullptr;
  for (char* p = text; *p; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  return text;
}

// Null is treated as the empty text and gives 1, so callers must test for emptiness themselves.
int IsValidUsernameOrPassword(const char* text) {
  for (const char* p = text ? text : ""; *p; ++p)
    if (!IsLetterOrNumber(*p)) return 0;
  return 1;
}

// The loop's results come before the missing "@" or ".": "ab." gives 4 although it has no "@"
// either. With both missing, 2 is returned.
int ValidateEmailAddress(const char* address) {
  if (!address || !*address) return 0;
  bool at = false, dot = false;
  for (const char* p = address; *p; ++p) {
    const char c = *p;
    if (!(IsLetterOrNumber(c) || c == '.' || c == '-' || c == '+' || c == '@')) return 1;
    if (c == '.' && !p[1]) return 4;
    at = at || c == '@';
    dot = dot || c == '.';
  }
  if (!at) return 2;
  if (!dot) return 3;
  return 0;
}

int ValidateZipCode(const char* text) {
  if (!text || std::strlen(text) != 5) return 0;
  for (int i = 0; i < 5; ++i)
    if (!isNumber(text[i])) return 0;
  return 1;
}

int ValidateCreditCardFormat(const char* text) {
  if (!text) return 0;
  for (const char* p = text; *p; ++p)
    if (!isNumber(*p)) return 0;
  return 1;
}

const char* GetMonthCode(const char* abbreviation) {
  // A null abbreviation fails the loop condition at once and gives "00".
  for (int i = 0; abbreviation && i < 12; ++i)
    if (std::strcmp(abbreviation, kMonths[i]) == 0) return kMonthCodes[i];
  return "00";
}

const char* MakeDay(const char* day) {
  // Days of two characters, the empty text and null come back as the same pointer; "5" comes back
  // as "05" in gDay.
  if (!day || std::strlen(day) != 1) return day;
  gDay[0] = '0';
  gDay[1] = day[0];
  gDay[2] = '\0';
  return gDay;
}

Base::string16 MakeBirthdayString(const char* day, const char* monthAbbreviation, const char* year) {
  char text[kBirthdayBytes];
  const char* paddedDay = MakeDay(day);
  VIString::snprintf(text, sizeof text, "%s/%s/%s", GetMonthCode(monthAbbreviation), paddedDay ? paddedDay : "",
                     year ? year : "");
  return VILobbyWiden(text);
}

// ---- the window's form helpers ------------------------------------------

const char* VILobbyWindow::GetValidMonth(const char* monthName) {
  // Without the application the table rows are not consulted and January is the answer, as for a
  // name that matches none of them.
  if (!GetLobbyApp()) return kMonths[0];
  static unsigned short name[kMonthNameUnits];
  VIString::snprintf16(name, sizeof name, "%s", monthName ? monthName : "");
  // The page shows the month in the table's language, so it is compared with the rows and the
  // match is returned as the fixed English abbreviation GetMonthCode expects.
  for (int i = 0; i < 12; ++i)
    if (VIString::strcmp16(name, GetWord(kFirstMonthRow + i)) == 0) return kMonths[i];
  return kMonths[0];
}

// One letter or digit is enough for 1, so "__" counts as unfilled and its label is coloured. A
// null value gives 0 but leaves the label's colour alone.
int VILobbyWindow::ValidateString(VILobbyPage* page, const char* value, const char* label, VIColor32F colour) {
  if (!page || !value) return 0;
  for (const char* p = value; *p; ++p)
    if (isLetter(*p) || isNumber(*p)) return 1;
  if (label) page->SetLabelTextColor(label, colour);
  return 0;
}

void VILobbyWindow::ParseHostsBuffer(const char* text) {
  readListLines(text, [](const char* host, const char* value) {
    // atoi gives 0 for a value without a leading number, and such a line is passed over. The log
    // line is the only effect of an accepted one.
    const int port = std::atoi(value);
    if (port > 0) hostPrintf("Adding %s:%i\n", host, port);
  });
}

void VILobbyWindow::ParseConfigBuffer(const char* text) {
  // No key of the configuration list has an effect; the lines are read
  // only as far as they are well formed.
  readListLines(text, [](const char*, const char*) {});
}

void VILobbyWindow::ParseHostsFile(VIFlatFile* file) {
  parseListFile(file, [this](const char* text) { ParseHostsBuffer(text); });
}

void VILobbyWindow::ParseConfigFile(VIFlatFile* file) {
  parseListFile(file, [this](const char* text) { ParseConfigBuffer(text); });
}

namespace {

// Clears the same buffer LoadKLVServer returns, so a pointer obtained earlier then reads as the
// empty text.
void resetHostOverride() { std::memset(gKlvServer, 0, sizeof gKlvServer); }
VIConstructorEntry hostOverrideAtEntry(&resetHostOverride);

}  // namespace

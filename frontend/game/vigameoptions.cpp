/*
 * Moves the settings record between its in-memory fields and the fixed 1,028-byte image kept on
 * the memory card. Load reads the image into a buffer and passes it to FromBytes, which refuses a
 * wrong version or marker and otherwise copies the fields and has Sanitise replace bad values;
 * Save goes the other way through ToBytes. Callers of VIGetGameOptions share one static record,
 * and a start-up entry puts it back to the defaults.
 */
#include "frontend/core/base/viimage.h"
#include "frontend/game/vigameoptions.h"

#include <cmath>
#include <cstring>

#include "frontend/core/base/vistring.h"
#include "frontend/ee_support_dll/vimemcard.h"

namespace {

// Offsets of the stored record.
enum : int {
  kAtVersion = 0,
  kAtBattleMusic = 4,
  kAtSoundOutput = 5,
  kAtCameraType = 6,
  kAtCameraAxis = 7,
  kAtVolume0 = 8,
  kAtVolume1 = 12,
  kAtUsername = 16,
  kAtPassword = 80,
  kAtReserved144 = 144,
  kAtCompactKeyboard = 145,
  kAtSwitchA = 146,
  kAtSwitchB = 147,
  kAtSwitchC = 148,
  kAtAutoAttack = 149,
  kAtReserved150 = 150,
  kAtSwitchD = 151,
  kAtHomeShard = 152,
  kAtLanguage = 216,
  kAtReserved217 = 217,
  kAtMarker = 1024,
};
// These tie the offsets to the field sizes: 1024 + 4 is 1028, 217 + 807 is 1024 and 152 + 2 * 32
// is 216. Resizing a field without moving its neighbours stops the build.
static_assert(kAtMarker + 4 == kVIGameOptionsBytes);
static_assert(kAtReserved217 + 807 == kAtMarker);
static_assert(kAtHomeShard + 2 * VIGameOptions::kHomeShardUnits == kAtLanguage);

void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Going through memcpy takes the bit pattern without breaking the aliasing rules; 1.0f gives
// 0x3F800000.
std::uint32_t floatBits(float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

float bitsFloat(std::uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// The byte is unsigned, so the upper end alone needs a test. With 3 choices, 2 stays and 3 becomes
// the fallback.
void keepChoice(std::uint8_t& value, int choices, std::uint8_t fallback) {
  if (value >= choices) value = fallback;
}

}  // namespace

int VIGameOptions::SetDefaults() {
  *this = VIGameOptions();
  return 0;
}

void VIGameOptions::ToBytes(std::uint8_t (&out)[kVIGameOptionsBytes]) const {
  std::memset(out, 0, sizeof out);
  put32(out + kAtVersion, version);
  out[kAtBattleMusic] = battleMusic;
  out[kAtSoundOutput] = soundOutput;
  out[kAtCameraType] = cameraType;
  out[kAtCameraAxis] = cameraAxis;
  put32(out + kAtVolume0, floatBits(volume[0]));
  put32(out + kAtVolume1, floatBits(volume[1]));
  std::memcpy(out + kAtUsername, username, kTextBytes);
  std::memcpy(out + kAtPassword, password, kTextBytes);
  out[kAtReserved144] = reserved144;
  out[kAtCompactKeyboard] = compactKeyboard;
  out[kAtSwitchA] = switchA;
  out[kAtSwitchB] = switchB;
  out[kAtSwitchC] = switchC;
  out[kAtAutoAttack] = autoAttack;
  out[kAtReserved150] = reserved150;
  out[kAtSwitchD] = switchD;
  // Low byte first, whatever the host's own order: 0x0041 is stored as 41 00.
  for (int i = 0; i < kHomeShardUnits; ++i) {
    out[kAtHomeShard + 2 * i] = static_cast<std::uint8_t>(homeShardName[i] & 0xFF);
    out[kAtHomeShard + 2 * i + 1] = static_cast<std::uint8_t>(homeShardName[i] >> 8);
  }
  out[kAtLanguage] = language;
  std::memcpy(out + kAtReserved217, reserved217, sizeof reserved217);
  put32(out + kAtMarker, marker);
}

bool VIGameOptions::FromBytes(const std::uint8_t (&in)[kVIGameOptionsBytes]) {
  // Both checks come before a field is copied, so a refused image leaves pure defaults and not a
  // mix.
  if (get32(in + kAtVersion) != 0 || get32(in + kAtMarker) != kVIGameOptionsMarker) {
    SetDefaults();
    return false;
  }
  version = get32(in + kAtVersion);
  battleMusic = in[kAtBattleMusic];
  soundOutput = in[kAtSoundOutput];
  cameraType = in[kAtCameraType];
  cameraAxis = in[kAtCameraAxis];
  volume[0] = bitsFloat(get32(in + kAtVolume0));
  volume[1] = bitsFloat(get32(in + kAtVolume1));
  std::memcpy(username, in + kAtUsername, kTextBytes);
  std::memcpy(password, in + kAtPassword, kTextBytes);
  reserved144 = in[kAtReserved144];
  compactKeyboard = in[kAtCompactKeyboard];
  switchA = in[kAtSwitchA];
  switchB = in[kAtSwitchB];
  switchC = in[kAtSwitchC];
  autoAttack = in[kAtAutoAttack];
  reserved150 = in[kAtReserved150];
  switchD = in[kAtSwitchD];
  for (int i = 0; i < kHomeShardUnits; ++i)
    homeShardName[i] = static_cast<unsigned short>(in[kAtHomeShard + 2 * i] | (in[kAtHomeShard + 2 * i + 1] << 8));
  language = in[kAtLanguage];
  std::memcpy(reserved217, in + kAtReserved217, sizeof reserved217);
  marker = get32(in + kAtMarker);
  Sanitise();
  return true;
}

void VIGameOptions::Sanitise() {
  const VIGameOptions defaults;
  // A text of 64 non-zero bytes is cut to 63 here, so later string reads stop inside the field.
  username[kTextBytes - 1] = '\0';
  password[kTextBytes - 1] = '\0';
  homeShardName[kHomeShardUnits - 1] = 0;
  keepChoice(battleMusic, kBattleMusicChoices, defaults.battleMusic);
  keepChoice(soundOutput, kSoundOutputChoices, defaults.soundOutput);
  keepChoice(cameraType, kCameraTypeChoices, defaults.cameraType);
  keepChoice(cameraAxis, kCameraAxisChoices, defaults.cameraAxis);
  keepChoice(compactKeyboard, 2, defaults.compactKeyboard);
  keepChoice(switchA, 2, defaults.switchA);
  keepChoice(switchB, 2, defaults.switchB);
  keepChoice(switchC, 2, defaults.switchC);
  keepChoice(autoAttack, 2, defaults.autoAttack);
  // A byte out of range becomes 1 here, not 0, since that is this switch's default.
  keepChoice(switchD, 2, defaults.switchD);
  // Stored as a number plus 1, so 0 is refused here although it is a valid index above; 1 to 8
  // pass.
  if (language < 1 || language > kLanguages) language = defaults.language;
  // The finite test is needed for NaN, which would slip through both comparisons.
  for (int i = 0; i < 2; ++i)
    if (!std::isfinite(volume[i]) || volume[i] < 0.0f || volume[i] > 1.0f) volume[i] = defaults.volume[i];
}

int VIGameOptions::Load() {
  std::uint8_t bytes[kVIGameOptionsBytes] = {};
  const int read = VIMemCardReadFile(kVIGameOptionsFile, bytes, kVIGameOptionsBytes);
  if (read < 0) {
    SetDefaults();
    return read;
  }
  if (read < kVIGameOptionsBytes) {
    SetDefaults();
    return -1;
  }
  // The result is dropped: a refused image has already become the defaults, and the caller gets 0
  // either way.
  FromBytes(bytes);
  return 0;
}

int VIGameOptions::Save() const {
  // Needs no clearing, as ToBytes fills all 1,028 bytes.
  std::uint8_t bytes[kVIGameOptionsBytes];
  ToBytes(bytes);
  return VIMemCardWriteFile(kVIGameOptionsFile, bytes, kVIGameOptionsBytes);
}

void VIGameOptions::SetUsername(const char* text) { VIString::strcpy8(username, sizeof username, text ? text : ""); }

void VIGameOptions::SetPassword(const char* text) { VIString::strcpy8(password, sizeof password, text ? text : ""); }

void VIGameOptions::SetHomeShardName(const unsigned short* text) {
  static const unsigned short kEmpty[1] = {0};
  VIString::strcpy16(homeShardName, sizeof homeShardName, text ? text : kEmpty);
}

VIGameOptions* VIGetGameOptions() {
  // Built on the first call; later calls return the same object, so a change made through the
  // pointer is seen by its other users.
  static VIGameOptions options;
  return &options;
}

namespace {

void resetOptions() { VIGetGameOptions()->SetDefaults(); }
VIConstructorEntry optionsAtEntry(&resetOptions);

}  // namespace

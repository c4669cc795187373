// The front end's settings record: the lobby account, a home server name, the
// front end's language and what the options window shows (battle music,
// sound output and volumes, camera, on-screen keyboard, switches). One
// record serves the whole front end; it is stored whole as the memory-card
// file "game.opt" (1,028 bytes, little-endian):
//
//   0    u32   version, 0            145  u8   compact keyboard, 0
//   4    u8    battle music, 0       146  u8   switch A, 0
//   5    u8    sound output, 1       147  u8   switch B, 0
//   6    u8    camera type, 0        148  u8   switch C, 0
//   7    u8    camera axis, 0        149  u8   auto attack, 0
//   8    f32   volume of class 0, 1  150  u8   reserved
//   12   f32   volume of class 1, 1  151  u8   switch D, 1
//   16   64    account name          152  64   home server name, 16-bit
//   80   64    password              216  u8   language + 1, 1
//   144  u8    reserved              217  807  reserved
//                                    1024 u32  marker 0x01234567
//
// The card is outside input: Load forces the texts' terminators and puts
// the default in place of any choice, switch or volume out of its range.
// The record is never printed (it holds the account's password).
#pragma once

#include <cstdint>

constexpr int kVIGameOptionsBytes = 1028;
constexpr std::uint32_t kVIGameOptionsMarker = 0x01234567;
constexpr const char* kVIGameOptionsFile = "game.opt";

class VIGameOptions {
 public:
  // Choices the options window offers: how many entries each index may take.
  static constexpr int kBattleMusicChoices = 10;
  static constexpr int kSoundOutputChoices = 2;
  static constexpr int kCameraTypeChoices = 2;
  static constexpr int kCameraAxisChoices = 3;
  static constexpr int kLanguages = 8;
  static constexpr int kTextBytes = 64;
  static constexpr int kHomeShardUnits = 32;

  VIGameOptions() = default;

  // Zeroes everything and stores the defaults, marker included; 0.
  int SetDefaults();
  // Reads "game.opt": 0 with the record read (or with the defaults when its
  // version or marker is wrong); -1 with the defaults when it is shorter
  // than the record; the card layer's failure (-2: no such file) with the
  // defaults when it cannot be read.
  int Load();
  // Writes the whole record; the card layer's result (-2: the card is full).
  int Save() const;

  // The record's bytes as stored, and a record from such bytes (the same
  // checks as Load; false, with the defaults, when the version or marker is
  // wrong).
  void ToBytes(std::uint8_t (&out)[kVIGameOptionsBytes]) const;
  bool FromBytes(const std::uint8_t (&in)[kVIGameOptionsBytes]);

  const char* Username() const { return username; }
  const char* Password() const { return password; }
  // Copy at most 63 characters; the field always ends with a NUL.
  void SetUsername(const char* text);
  void SetPassword(const char* text);
  const unsigned short* HomeShardName() const { return homeShardName; }
  // At most 31 characters and a 0.
  void SetHomeShardName(const unsigned short* text);

  std::uint32_t version = 0;
  std::uint8_t battleMusic = 0;
  std::uint8_t soundOutput = 1;
  std::uint8_t cameraType = 0;
  std::uint8_t cameraAxis = 0;
  float volume[2] = {1.0f, 1.0f};
  char username[kTextBytes] = {};
  char password[kTextBytes] = {};
  std::uint8_t reserved144 = 0;
  std::uint8_t compactKeyboard = 0;
  // The options window shows switches A to C as the inverse of their byte.
  std::uint8_t switchA = 0;
  std::uint8_t switchB = 0;
  std::uint8_t switchC = 0;
  std::uint8_t autoAttack = 0;
  std::uint8_t reserved150 = 0;
  std::uint8_t switchD = 1;
  unsigned short homeShardName[kHomeShardUnits] = {};
  // The front end's language number plus 1.
  std::uint8_t language = 1;
  std::uint8_t reserved217[807] = {};
  std::uint32_t marker = kVIGameOptionsMarker;

 private:
  // Puts safe values in place of what the card may have spoiled.
  void Sanitise();
};

// The single record, holding the defaults from the start of the front end.
VIGameOptions* VIGetGameOptions();

#include "frontend/lobby/encryptor.h"

#include <tomcrypt.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frontend/lobby/lobbyclock.h"
#include "platform/entropy.h"
#include "platform/hostmem.h"
#include "platform/log.h"

namespace {

// The settings are the program's, not a visit's: they are made and replaced
// with the host's allocator.
EncryptorSettings& settingsSlot() {
  static EncryptorSettings settings = [] {
    HostAllocScope hostAllocScope;
    return defaultEncryptorSettings();
  }();
  return settings;
}

bool firstEncryptor = true;

// Sets AES-256 up with the key's first 32 bytes. A key that is missing or
// shorter than that is refused rather than read past its end.
bool setUpKey(const std::string& key, symmetric_key* schedule) {
  if (key.size() < Encryptor::kKeyBytes) return false;
  if (rijndael_setup(reinterpret_cast<const unsigned char*>(key.data()), static_cast<int>(Encryptor::kKeyBytes), 0,
                     schedule) != CRYPT_OK) {
    hostPrint("!!!UNABLE TO SETUP CRYPT KEY");
    return false;
  }
  return true;
}

}  // namespace

EncryptorSettings defaultEncryptorSettings() {
  return EncryptorSettings{"7D0C52A9F4E81B36C07A5D29E6B4F013", "mzpw hv';x-n obu7k2cyyngLRT gesu"};
}

const EncryptorSettings& encryptorSettings() { return settingsSlot(); }

void setEncryptorSettings(const EncryptorSettings& settings) {
  HostAllocScope hostAllocScope;
  settingsSlot() = settings;
}

void encryptBuffer(const char* in, int length, char* out, int /*outputLength*/, Symmetric_key* key) {
  for (int at = 0; at + 16 <= length; at += 16)
    rijndael_ecb_encrypt(reinterpret_cast<const unsigned char*>(in + at), reinterpret_cast<unsigned char*>(out + at),
                         key);
}

void decryptBuffer(const char* in, int length, char* out, int /*outputLength*/, Symmetric_key* key) {
  for (int at = 0; at + 16 <= length; at += 16)
    rijndael_ecb_decrypt(reinterpret_cast<const unsigned char*>(in + at), reinterpret_cast<unsigned char*>(out + at),
                         key);
}

Encryptor::Encryptor()
    : publicKey(encryptorSettings().publicKey), privateKey(encryptorSettings().privateKey) {
  if (firstEncryptor) {
    firstEncryptor = false;
    std::srand(static_cast<unsigned>(Base::lobbyTime()));
    test();
  }
}

std::string Encryptor::generateSymmetricKey() {
  // Each byte 0 to 254, every value equally likely: a 255 drawn from the
  // source is thrown away and another byte drawn in its place.
  symmetricKey.clear();
  unsigned char drawn[kKeyBytes];
  while (symmetricKey.size() < kKeyBytes) {
    if (!hostSecureRandom(drawn, sizeof drawn)) {
      hostPrint("!!!UNABLE TO GENERATE SESSION KEY");
      symmetricKey.clear();
      break;
    }
    for (unsigned char b : drawn)
      if (b != 0xFF && symmetricKey.size() < kKeyBytes) symmetricKey.push_back(static_cast<char>(b));
  }
  return symmetricKey;
}

bool Encryptor::seal(const std::string& key, const std::string& plain, std::string& sealed) {
  sealed.clear();
  if (plain.size() > 0x7FFFFFEFu) return false;
  symmetric_key schedule;
  if (!setUpKey(key, &schedule)) return false;
  std::uint32_t n = static_cast<std::uint32_t>(plain.size());
  std::size_t blocks = n / 16 + 1;
  std::vector<char> input(blocks * 16, 0);
  if (n) std::memcpy(input.data(), plain.data(), n);
  sealed.assign(4 + blocks * 16, '\0');
  for (int i = 0; i < 4; ++i) sealed[static_cast<std::size_t>(i)] = static_cast<char>(n >> (8 * i));
  encryptBuffer(input.data(), static_cast<int>(input.size()), &sealed[4], static_cast<int>(input.size()), &schedule);
  rijndael_done(&schedule);
  return true;
}

bool Encryptor::open(const std::string& key, const std::string& sealed, std::string& plain) {
  plain.clear();
  if (sealed.size() < 4) return true;
  const auto* bytes = reinterpret_cast<const unsigned char*>(sealed.data());
  std::uint32_t raw = std::uint32_t(bytes[0]) | (std::uint32_t(bytes[1]) << 8) | (std::uint32_t(bytes[2]) << 16) |
                      (std::uint32_t(bytes[3]) << 24);
  std::int32_t n = static_cast<std::int32_t>(raw);
  if (n <= 0) return true;
  std::size_t blockBytes = (sealed.size() - 4) / 16 * 16;
  if (static_cast<std::size_t>(n) > blockBytes) return false;
  symmetric_key schedule;
  if (!setUpKey(key, &schedule)) return false;
  std::vector<char> out(blockBytes);
  decryptBuffer(sealed.data() + 4, static_cast<int>(blockBytes), out.data(), static_cast<int>(blockBytes), &schedule);
  rijndael_done(&schedule);
  plain.assign(out.data(), static_cast<std::size_t>(n));
  return true;
}

std::string Encryptor::encryptAsymmetric(const std::string& plain) const {
  std::string out;
  seal(privateKey, plain, out);
  return out;
}

std::string Encryptor::decryptAsymmetric(const std::string& sealed) const {
  std::string out;
  if (!open(privateKey, sealed, out)) out.clear();
  return out;
}

std::string Encryptor::encryptSymmetric(const std::string& plain) const {
  std::string out;
  seal(symmetricKey, plain, out);
  return out;
}

std::string Encryptor::decryptSymmetric(const std::string& sealed) const {
  std::string out;
  if (!open(symmetricKey, sealed, out)) out.clear();
  return out;
}

bool Encryptor::test() {
  Encryptor temporary;
  temporary.generateSymmetricKey();
  std::string sealed = temporary.encryptSymmetric("Hello world!");
  return !sealed.empty() && temporary.decryptSymmetric(sealed) == "Hello world!";
}

char* encryptionKey = nullptr;

void SetEcryptionKey(char* key) { encryptionKey = key; }

void EncryptBuffer(void* in, void* out, int length) {
  if (length > 0 && in != out) std::memmove(out, in, static_cast<std::size_t>(length));
}

void DecryptBuffer(void* in, void* out, int length) {
  if (length > 0 && in != out) std::memmove(out, in, static_cast<std::size_t>(length));
}

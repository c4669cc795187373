// Sealed texts of the lobby protocol: AES-256 in ECB mode over the plain
// text padded with zero bytes to the next multiple of 16 (always at least
// one zero byte), behind the plain length as a u32 little-endian:
//   4 + 16 * (n / 16 + 1) bytes for n plain bytes.
//
// The client holds three keys: a public-key text that identifies it to the
// service, a private key that opens the session key the service sends, and
// that session key, which seals everything else. The first two are settings
// (their defaults are the values the service expects of this client); a key
// is never printed.
#pragma once

#include <string>

// The client's identifying key text and its private key.
struct EncryptorSettings {
  std::string publicKey;
  std::string privateKey;
};

EncryptorSettings defaultEncryptorSettings();
const EncryptorSettings& encryptorSettings();
// Every Encryptor constructed afterwards takes these keys.
void setEncryptorSettings(const EncryptorSettings& settings);

// One AES-256 key schedule (LibTomCrypt's Rijndael), opaque to callers.
union Symmetric_key;

// Encrypts (or decrypts) the whole 16-byte blocks of `in` into `out` at the
// same offsets; a trailing partial block is left alone.
void encryptBuffer(const char* in, int length, char* out, int outputLength, Symmetric_key* key);
void decryptBuffer(const char* in, int length, char* out, int outputLength, Symmetric_key* key);

class Encryptor {
 public:
  // AES-256 takes 32 key bytes; a shorter key is refused.
  static constexpr std::size_t kKeyBytes = 32;

  Encryptor();
  virtual ~Encryptor() = default;

  void setPublicKey(const std::string& k) { publicKey = k; }
  void setPrivateKey(const std::string& k) { privateKey = k; }
  void setSymmetricKey(const std::string& k) { symmetricKey = k; }
  const std::string& getPublicKey() const { return publicKey; }
  const std::string& getPrivateKey() const { return privateKey; }
  const std::string& getSymmetricKey() const { return symmetricKey; }
  bool hasSymmetricKey() const { return symmetricKey.size() >= kKeyBytes; }

  // A session key of 32 bytes, each 0 to 254, from the system's
  // cryptographic random source (never from a seeded generator, whose
  // output follows from the time it was seeded). The service issues the
  // real session keys; this one only serves the self-test. Without a
  // secure source the key stays empty, so nothing is sealed with it.
  std::string generateSymmetricKey();
  std::string generateAsymmetricKey() const { return publicKey; }

  // Seal and open; the empty text on failure (a sealed text is never empty).
  std::string encryptAsymmetric(const std::string& plain) const;
  std::string decryptAsymmetric(const std::string& sealed) const;
  std::string encryptSymmetric(const std::string& plain) const;
  std::string decryptSymmetric(const std::string& sealed) const;

  // The same with the outcome: false when the key is missing, too short or
  // will not set up, or when a sealed text is malformed (a length beyond
  // the blocks that follow it). A sealed text shorter than its 4-byte
  // length, or whose length is 0 or negative, opens to the empty text.
  static bool seal(const std::string& key, const std::string& plain, std::string& sealed);
  static bool open(const std::string& key, const std::string& sealed, std::string& plain);

  // Seals "Hello world!" with a fresh session key on a temporary Encryptor
  // and opens it again; true when the text comes back.
  bool test();

 private:
  std::string publicKey;
  std::string privateKey;
  std::string symmetricKey;
};

// Process-wide key pointer of the plain-copy buffer helpers below, which
// nothing in the system uses; they copy bytes unchanged.
extern char* encryptionKey;
void SetEcryptionKey(char* key);
void EncryptBuffer(void* in, void* out, int length);
void DecryptBuffer(void* in, void* out, int length);

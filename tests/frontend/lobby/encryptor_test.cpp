#include "frontend/lobby/encryptor.h"

#include <gtest/gtest.h>
#include <tomcrypt.h>

#include <cstdlib>
#include <string>

#include "frontend/lobby/lobbyclock.h"
#include "frontend/lobby/orvangateway.h"
#include "platform/entropy.h"
#include "tests/support/host_capture.h"
#include "tests/support/lobby_test_server.h"

namespace {

std::string hexBytes(const char* hex) {
  std::string out;
  for (const char* p = hex; p[0] && p[1]; p += 2) out.push_back(static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16)));
  return out;
}

std::string sequenceKey() {
  std::string k;
  for (int i = 0; i < 32; ++i) k.push_back(static_cast<char>(i));
  return k;
}

struct QuietClient : OrvanService::OrvanGatewayAPI {
  QuietClient() : OrvanGatewayAPI(7, "127.0.0.1", 1) {}
  void onConnect() override {}
  void onDisconnect() override {}
  void onUpdateGameData(unsigned int, int, void*) override {}
};

}  // namespace

TEST(Encryptor, Aes256MatchesTheFips197KnownAnswer) {
  // FIPS-197 appendix C.3: key 00..1f.
  const std::string plain = hexBytes("00112233445566778899aabbccddeeff");
  const std::string cipher = hexBytes("8ea2b7ca516745bfeafc49904b496089");
  std::string sealed;
  ASSERT_TRUE(Encryptor::seal(sequenceKey(), plain, sealed));
  ASSERT_EQ(sealed.size(), 36u);
  EXPECT_EQ(sealed.substr(0, 4), std::string("\x10\0\0\0", 4));
  EXPECT_EQ(sealed.substr(4, 16), cipher);
  std::string opened;
  ASSERT_TRUE(Encryptor::open(sequenceKey(), sealed, opened));
  EXPECT_EQ(opened, plain);

  // The block helper encrypts whole blocks only.
  symmetric_key k;
  std::string key = sequenceKey();
  rijndael_setup(reinterpret_cast<const unsigned char*>(key.data()), 32, 0, &k);
  std::string in = plain + "TAIL";
  std::string out(20, '#');
  encryptBuffer(in.data(), 20, &out[0], 20, &k);
  EXPECT_EQ(out.substr(0, 16), cipher);
  EXPECT_EQ(out.substr(16), "####");
  std::string back(16, '\0');
  decryptBuffer(out.data(), 16, &back[0], 16, &k);
  EXPECT_EQ(back, plain);

  // The plain-copy helpers copy bytes unchanged.
  char key2[] = "unused";
  SetEcryptionKey(key2);
  EXPECT_EQ(encryptionKey, key2);
  std::string copy(16, '\0');
  EncryptBuffer(const_cast<char*>(plain.data()), &copy[0], 16);
  EXPECT_EQ(copy, plain);
  DecryptBuffer(&out[0], &copy[0], 16);
  EXPECT_EQ(copy, cipher);
}

TEST(Encryptor, SealedLengthsAndTheServersOwnOpeningAgree) {
  const std::string key = sequenceKey();
  for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 100u}) {
    std::string plain;
    for (std::size_t i = 0; i < n; ++i) plain.push_back(static_cast<char>('a' + i % 26));
    std::string sealed;
    ASSERT_TRUE(Encryptor::seal(key, plain, sealed)) << n;
    EXPECT_EQ(sealed.size(), 4 + 16 * (n / 16 + 1)) << n;
    EXPECT_EQ(static_cast<unsigned char>(sealed[0]), n) << n;
    std::string opened;
    ASSERT_TRUE(Encryptor::open(key, sealed, opened));
    EXPECT_EQ(opened, plain);
    ASSERT_TRUE(testOpen(key, sealed, opened));
    EXPECT_EQ(opened, plain);
    EXPECT_EQ(testSeal(key, plain), sealed) << n;
  }
}

TEST(Encryptor, OpeningNeverTrustsALengthBeyondItsBlocks) {
  const std::string key = sequenceKey();
  std::string sealed;
  Encryptor::seal(key, "0123456789", sealed);  // 20 bytes
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  };
  std::string tooLong = sealed;
  tooLong[0] = 17;  // claims 17 bytes behind one block
  std::string negative = sealed;
  negative[3] = static_cast<char>(0x80);
  std::string zero = sealed;
  zero[0] = 0;
  std::string cut = sealed.substr(0, 19);  // no whole block behind the length
  const Case cases[] = {
      {"empty", "", true},          {"shorter than the length", "ab", true}, {"length 0", zero, true},
      {"top bit set", negative, true}, {"length beyond the blocks", tooLong, false},
      {"partial block", cut, false},
  };
  for (const Case& c : cases) {
    std::string plain = "stale";
    EXPECT_EQ(Encryptor::open(key, c.text, plain), c.ok) << c.name;
    EXPECT_TRUE(plain.empty()) << c.name;
  }
}

TEST(Encryptor, KeysAreSettingsAndNothingIsSealedWithoutAWholeKey) {
  EncryptorSettings builtIn = defaultEncryptorSettings();
  EXPECT_EQ(builtIn.publicKey, "7D0C52A9F4E81B36C07A5D29E6B4F013");
  EXPECT_EQ(builtIn.privateKey.size(), 32u);
  EncryptorSettings saved = encryptorSettings();

  LogCapture log;
  setEncryptorSettings(EncryptorSettings{"TEST-PUBLIC", std::string(32, 'p')});
  Encryptor e;
  EXPECT_EQ(e.getPublicKey(), "TEST-PUBLIC");
  EXPECT_EQ(e.generateAsymmetricKey(), "TEST-PUBLIC");
  EXPECT_EQ(e.getPrivateKey(), std::string(32, 'p'));
  std::string sealed = e.encryptAsymmetric("session-key");
  std::string plain;
  ASSERT_TRUE(testOpen(std::string(32, 'p'), sealed, plain));
  EXPECT_EQ(plain, "session-key");

  EXPECT_FALSE(e.hasSymmetricKey());
  EXPECT_EQ(e.encryptSymmetric("password"), "");
  std::string out;
  EXPECT_FALSE(Encryptor::seal("", "password", out));
  EXPECT_FALSE(Encryptor::seal(std::string(31, 'k'), "password", out));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(Encryptor::open(std::string(31, 'k'), testSeal(std::string(32, 'k'), "x"), out));

  std::string generated = e.generateSymmetricKey();
  EXPECT_EQ(generated.size(), 32u);
  for (char c : generated) EXPECT_NE(static_cast<unsigned char>(c), 255);
  EXPECT_EQ(e.decryptSymmetric(e.encryptSymmetric("Hello")), "Hello");
  EXPECT_TRUE(e.test());
  EXPECT_FALSE(log.contains("pppp"));
  EXPECT_FALSE(log.contains("TEST-PUBLIC"));
  setEncryptorSettings(saved);
}

TEST(Encryptor, SessionKeysDoNotFollowFromTheClockOrTheSeed) {
  // The first Encryptor seeds the C library's generator with the lobby
  // time; two keys made after the same seed (the same time) must still
  // differ, and each must seal and open.
  Encryptor first;
  Encryptor second;
  std::srand(static_cast<unsigned>(Base::lobbyTime()));
  const std::string one = first.generateSymmetricKey();
  std::srand(static_cast<unsigned>(Base::lobbyTime()));
  const std::string two = second.generateSymmetricKey();
  EXPECT_NE(one, two);
  for (const Encryptor* e : {&first, &second}) {
    const std::string key = e->getSymmetricKey();
    ASSERT_EQ(key.size(), Encryptor::kKeyBytes);
    for (char c : key) EXPECT_NE(static_cast<unsigned char>(c), 0xFF);
    EXPECT_EQ(e->decryptSymmetric(e->encryptSymmetric("round trip")), "round trip");
  }
  EXPECT_NE(first.encryptSymmetric("same text"), second.encryptSymmetric("same text"));
}

namespace {

// A scripted secure source: the bytes counting up from where it stands
// (wrapping at 256), or a source that fails.
unsigned encryptorSourceNext = 0;
bool encryptorScriptedSource(void* out, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(out);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(encryptorSourceNext++);
  return true;
}
bool encryptorFailingSource(void*, std::size_t) { return false; }

}  // namespace

TEST(Encryptor, SessionKeyBytesSkipA255RatherThanFoldIt) {
  // The key's bytes run 0 to 254: a 255 from the source is thrown away (a
  // remainder by 255 would turn it into a second chance of 0).
  Encryptor e;
  encryptorSourceNext = 254;  // 254, 255, 0, 1, ... over two draws
  hostSetEntropySource(encryptorScriptedSource);
  const std::string key = e.generateSymmetricKey();
  std::string expected(1, static_cast<char>(254));
  for (int b = 0; b < 31; ++b) expected.push_back(static_cast<char>(b));
  EXPECT_EQ(key, expected);

  // Without a secure source there is no key, and nothing is sealed.
  LogCapture log;
  hostSetEntropySource(encryptorFailingSource);
  EXPECT_EQ(e.generateSymmetricKey(), "");
  EXPECT_FALSE(e.hasSymmetricKey());
  EXPECT_EQ(e.encryptSymmetric("password"), "");
  EXPECT_TRUE(log.contains("!!!UNABLE TO GENERATE SESSION KEY"));
  hostSetEntropySource(nullptr);
  EXPECT_EQ(e.generateSymmetricKey().size(), Encryptor::kKeyBytes);
}

LOBBY_TEST(Encryptor, StringsAreSealedInPlaceAsLittleEndianUnits) {
  QuietClient client;
  OrvanService::OrvanGatewayAPICore& core = client.getCore();
  Base::string16 text{u'H', u'e', u'l', 0x20AC, u'o'};

  // No session key yet: nothing leaves, sealed or not.
  Base::string16 early = text;
  EXPECT_FALSE(core.encryptString(early));
  EXPECT_TRUE(early.empty());

  const std::string session = hexBytes("00ff10ef20df30cf40bf50af609f708f00ff10ef20df30cf40bf50af609f708f");
  core.getEncryptor().setSymmetricKey(session);
  Base::string16 sealed = text;
  ASSERT_TRUE(core.encryptString(sealed));
  EXPECT_EQ(sealed.size(), 10u);  // 20 bytes
  std::string bytes;
  for (unsigned short u : sealed) {
    bytes.push_back(static_cast<char>(u & 0xFF));
    bytes.push_back(static_cast<char>(u >> 8));
  }
  std::string plain;
  ASSERT_TRUE(testOpen(session, bytes, plain));
  EXPECT_EQ(plain, std::string("H\0e\0l\0\xAC\x20o\0", 10));
  ASSERT_TRUE(core.decryptString(sealed));
  EXPECT_EQ(sealed, text);

  // An odd plain length drops its last byte when read back as units.
  Base::string16 odd;
  std::string oddSealed = testSeal(session, "abc");
  for (std::size_t i = 0; i < oddSealed.size(); i += 2)
    odd.push_back(static_cast<unsigned short>(static_cast<unsigned char>(oddSealed[i]) |
                                              (static_cast<unsigned char>(oddSealed[i + 1]) << 8)));
  ASSERT_TRUE(core.decryptString(odd));
  EXPECT_EQ(odd, (Base::string16{static_cast<unsigned short>('a' | ('b' << 8))}));

  std::string narrow = "secret";
  ASSERT_TRUE(core.encryptString(narrow));
  EXPECT_EQ(narrow.size(), 20u);
  ASSERT_TRUE(core.decryptString(narrow));
  EXPECT_EQ(narrow, "secret");

  Base::string16 broken{0x0040, 0x0000, 0x1111};  // claims 64 bytes
  EXPECT_FALSE(core.decryptString(broken));
  EXPECT_TRUE(broken.empty());
  Base::string16 empty;
  EXPECT_TRUE(core.decryptString(empty));
  EXPECT_TRUE(empty.empty());
}

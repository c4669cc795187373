// Sound records of scene files built in the sound device, heard through the
// sound processor, and the parser's ADPCM decoder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "frontend/core/sound/vibattlemusic.h"
#include "frontend/core/math/vicollide.h"
#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/files/viesfparse.h"
#include "frontend/core/files/viobjfile.h"
#include "frontend/core/scene/viscene.h"
#include "frontend/core/files/visceneparse.h"
#include "frontend/game/viklv.h"
#include "tests/frontend/core/fixtures/sound_fixture.h"
#include "tests/support/pcm_measure.h"
#include "tools/writers/frontend/feobj_writer.h"
#include "tools/writers/frontend/scene_writer.h"
#include "frontend/core/sprites/vicsprite.h"
#include "frontend/core/sprites/visoundsprite.h"
#include "tests/frontend/core/files/scene_records_fixture.h"

namespace {

using toolwriters::Bytes;
using toolwriters::ObjFileWriter;
using toolwriters::sceneResourceId;

// Wraps whatever body writes into a complete scene file, so a case can be given as a few record
// calls.
Bytes sceneFile(const std::function<void(ObjFileWriter &)> &body) {
  ObjFileWriter w(toolwriters::kSceneFileType);
  body(w);
  return w.finish();
}

// One second of 440 Hz at 24000 samples a second with a peak of 12000. It is built on first use
// and shared, so callers get a const reference and must copy it to change it.
const std::vector<int16_t> &tone() {
  static const std::vector<int16_t> pcm = toolwriters::sineTone(440.0, 24000, 24000, 12000);
  return pcm;
}

// A piece of a single row with the same note in each channel, and one instrument of 560 samples,
// which is exactly 20 ADPCM blocks of 28. The channel count is what the tests use to tell one song
// from another.
toolwriters::TrackerMusicRecord song(const char *name, int channels) {
  toolwriters::TrackerSong s;
  s.channels = channels;
  s.rows = {std::vector<uint8_t>(static_cast<size_t>(channels), 37)};
  s.instruments = {toolwriters::sineTone(220.0, 24000, 560, 8000)};
  return toolwriters::trackerMusicRecord(sceneResourceId(name), s);
}

// Parses records into a scene that has a sound device but no renderer. Sounds land in the device
// and their names in the dictionary, so a test looks up a slot by name and then inspects or plays
// what the device holds there.
class SceneFileSoundTest : public SoundDeviceTest {
 protected:
  void SetUp() override {
    // The base comes first because scene.Init takes the device it makes; the dictionary and the
    // collider must likewise be ready before the scene is given them.
    SoundDeviceTest::SetUp();
    ASSERT_EQ(dictionary.Init(0), 0);
    ASSERT_EQ(collide.Init(), 0);
    ASSERT_EQ(scene.Init(0, dictionary, nullptr, device.get(), collide), 0);
  }
  void TearDown() override {
    // The scene was given the device, so it is emptied while the device still exists.
    scene.Clear();
    SoundDeviceTest::TearDown();
  }
  void addDiscFiles(toolwriters::DiscFolderWriter &disc) override {
    // Preload(2) is to find this piece. Its four channels are what the test recognises it by.
    disc.addFile("BGM/BATTLE2.ESF", sceneFile([](ObjFileWriter &w) { writeTrackerMusic(w, song("Battle2", 4)); }));
    disc.addFile("BGM/TONE.ESF", sceneFile([](ObjFileWriter &w) {
                   writeAdpcmSound(w, toolwriters::adpcmSoundRecord(sceneResourceId("Tone"), tone(), nullptr, 24000));
                 }));
    // Two pieces, each well formed, so that a refusal of this file can only come from their
    // number.
    disc.addFile("BGM/TWO.ESF", sceneFile([](ObjFileWriter &w) {
                   writeTrackerMusic(w, song("A", 2));
                   writeTrackerMusic(w, song("B", 2));
                 }));
  }
  int parse(const Bytes &file, VIScene &into) {
    // Copied into a member because the file object reads from this memory. The copy outlasts the
    // call and is replaced by the next parse.
    bytes = file;
    VIObjFile f;
    // An ASSERT cannot be used in a function that returns a value, so a failed open is reported
    // and the parse result is still returned.
    EXPECT_EQ(f.Open(bytes.data(), static_cast<long>(bytes.size()), static_cast<long>(bytes.size()),
                     VIObjFile::FileModeRead),
              0);
    return parser.Parse(f, into);
  }
  int slotOf(const char *name) const {
    int slot;
    return dictionary.FindTyped(sceneResourceId(name), VIResourceSound, slot) ? slot : -1;
  }

  // Declared ahead of the scene that is initialised with them, so they are destroyed after it.
  VIDictionary dictionary;
  VICollide collide;
  VIScene scene;
  VIESFParse parser;
  Bytes bytes;
};

}  // namespace

TEST(AdpcmToPcm, ToolEncodedSineComesBackWithinTheCodecsError) {
  const std::vector<int16_t> &pcm = tone();
  const std::vector<uint8_t> blocks = toolwriters::adpcmEncode(pcm);
  // Room for exactly 24000 samples, 48000 bytes. These do not fill whole blocks of 28 (857 blocks
  // hold 23996), so the decoder has to stop four samples into the next block and report the
  // capacity.
  std::vector<uint8_t> out(pcm.size() * 2);
  ASSERT_EQ(VIESFParse::AdpcmToPcm(blocks.data(), static_cast<int>(blocks.size()), out.data(),
                                   static_cast<int>(out.size())),
            static_cast<int>(out.size()));
  // Sums of squares, so their ratio is one of power and takes 10 log10: the limit of -30 dB lets
  // the error hold a thousandth of the tone's power.
  double error = 0.0, signal = 0.0;
  for (size_t i = 0; i < pcm.size(); ++i) {
    const int16_t got = static_cast<int16_t>(out[2 * i] | out[2 * i + 1] << 8);
    error += std::pow(got - pcm[i], 2.0);
    signal += std::pow(pcm[i], 2.0);
  }
  // Four bits a sample: the noise stays some 30 dB under a full tone.
  EXPECT_LT(10.0 * std::log10(error / signal), -30.0);

  struct Case {
    const char *what;
    int size;
    int capacity;
    int badBlock;  // a block whose filter is 5, -1 for none
    int written;
  };
  // A block of 16 bytes gives 28 samples, or 56 bytes. Ten blocks would give 560, so a capacity of
  // 100 stops within the second block. A bad block 3 leaves blocks 0 to 2, 168 bytes. Of 40 input
  // bytes, 32 are two whole blocks and the remaining 8 are ignored, which leaves 112.
  const Case cases[] = {
      {"the output stops at its capacity", 160, 100, -1, 100},
      {"a block of an unknown filter ends the input", 160, 1000, 3, 3 * 56},
      {"a partial block is not read", 40, 1000, -1, 2 * 56},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> in(blocks.begin(), blocks.begin() + 160);
    // The high nibble of the head byte is the filter and the low one the shift, so 0x52 asks for
    // filter 5, one past the last known.
    if (c.badBlock >= 0) in[16 * c.badBlock] = 0x52;
    // Filled with a marker and larger than the largest capacity, so the byte just after the
    // reported end can always be read and must still be 0xEE.
    std::vector<uint8_t> dst(1200, 0xEE);
    EXPECT_EQ(VIESFParse::AdpcmToPcm(in.data(), c.size, dst.data(), c.capacity), c.written);
    EXPECT_EQ(dst[c.written], 0xEE);  // nothing past what it reports
  }
}

// Blocks worked out by hand from the decoder's rule, so that a mistake the
// encoder shares cannot hide: t is the nibble, sign-extended from bit 15 and
// shifted right; each sample is t + s1 f0 + s2 f1 in doubles, written with
// 0.5 added and the fraction dropped toward zero (so -1 comes out as 0).
TEST(AdpcmToPcm, HandWorkedBlocksDecodeToTheirSamples) {
  struct Case {
    const char *what;
    std::vector<uint8_t> blocks;
    std::vector<int16_t> first;  // the first samples written
  };
  // Builds one block: the head, the flag byte and 14 data bytes of two samples each. Bytes not
  // listed stay zero, yet their samples need not be zero under filters 1 to 4, which go on from
  // the two samples before.
  auto block = [](uint8_t head, std::initializer_list<std::pair<int, uint8_t>> bytes) {
    std::vector<uint8_t> b(16, 0);
    b[0] = head;
    b[1] = 0x77;  // the flag byte is not read
    for (const auto &[at, v] : bytes) b[at] = v;
    return b;
  };
  auto join = [](std::vector<uint8_t> a, const std::vector<uint8_t> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // Filter 0, shift 12: the nibbles themselves, low nibble first; 0xF is -1
  // (-0.5, dropped to 0) and 0x8 is -8 (-7.5, so -7). The last byte holds
  // samples 26 (1) and 27 (2).
  const std::vector<uint8_t> plain = block(0x0C, {{2, 0x71}, {3, 0x8F}, {15, 0x21}});
  // Nibbles left at zero decode to 0 + 0.5, dropped to 0, so everything not set below is expected
  // to be silent.
  std::vector<int16_t> plainSamples(28, 0);
  plainSamples[0] = 1, plainSamples[1] = 7, plainSamples[2] = 0, plainSamples[3] = -7;
  plainSamples[26] = 1, plainSamples[27] = 2;
  // Starts with the 28 samples of the first block; the three that follow depend on its last two,
  // which would be lost if the history were reset at a block boundary.
  std::vector<int16_t> carried = plainSamples;
  // Filter 1 (60/64), shift 0, after the block above (s1 2, s2 1):
  // 4096 + 2 x 0.9375 = 4097.875 -> 4098; then 4097.875 x 0.9375 =
  // 3841.7578125 -> 3842; then 3601.6479... -> 3602.
  carried.insert(carried.end(), {4098, 3842, 3602});
  const Case cases[] = {
      {"filter 0 gives the nibbles", plain, plainSamples},
      {"the two last samples carry into the next block", join(plain, block(0x10, {{2, 0x01}})), carried},
      // Filter 2 (115/64, -52/64), shift 4: 7 << 12 >> 4 = 1792; 1792 x 115/64
      // = 3220; (3220 x 115 - 1792 x 52) / 64 = 4329.9375 -> 4330;
      // (4329.9375 x 115 - 3220 x 52) / 64 = 5164.106... -> 5164.
      {"filter 2 from a start of 1792", block(0x24, {{2, 0x07}}), {1792, 3220, 4330, 5164}},
      // Filter 3 (98/64, -55/64), shift 8: 0xF << 12 is -4096, >> 8 = -16
      // (-15.5 -> -15); -16 x 98/64 = -24.5 (-24.0 -> -24); (-24.5 x 98 + 16
      // x 55) / 64 = -23.765625 (-23.265625 -> -23).
      {"filter 3 from a negative start", block(0x38, {{2, 0x0F}}), {-15, -24, -23}},
      // Filter 4 (122/64, -60/64), shift 0: 28672, then 28672 + 28672 x
      // 122/64 = 83328, held at the 16-bit limit rather than wrapped.
      {"filter 4 holds at the limit", block(0x40, {{2, 0x77}}), {28672, 32767}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // One block needs 56 bytes and two need 112. The return value must cover them all, while the
    // loop below compares just the samples worked out by hand.
    std::vector<uint8_t> out(c.blocks.size() / 16 * 56, 0xEE);
    ASSERT_EQ(VIESFParse::AdpcmToPcm(c.blocks.data(), static_cast<int>(c.blocks.size()), out.data(),
                                     static_cast<int>(out.size())),
              static_cast<int>(out.size()));
    for (size_t i = 0; i < c.first.size(); ++i) {
      const int16_t got = static_cast<int16_t>(out[2 * i] | out[2 * i + 1] << 8);
      EXPECT_EQ(got, c.first[i]) << "sample " << i;
    }
  }
}

TEST_F(SceneFileSoundTest, SoundRecordsGiveSlotsThatPlay) {
  toolwriters::AdpcmSoundRecord wave = toolwriters::adpcmSoundRecord(sceneResourceId("Tone"), tone(), nullptr, 24000);
  // Volumes and pans in this test are fractions that a float holds exactly, so they can be
  // compared with EXPECT_EQ after the trip through the file.
  wave.volume = 0.5f;
  wave.pan = -0.25f;
  // The second channel has the length of the first but twice the pitch.
  const std::vector<int16_t> right = toolwriters::sineTone(880.0, 24000, tone().size(), 12000);
  toolwriters::AdpcmSoundRecord stereo =
      toolwriters::adpcmSoundRecord(sceneResourceId("Stereo"), tone(), &right, 24000, true);
  toolwriters::TrackerMusicRecord music = song("Song", 6);
  music.volume = 0.75f;
  ASSERT_EQ(parse(sceneFile([&](ObjFileWriter &w) {
              writeAdpcmSound(w, wave);
              writeAdpcmSound(w, stereo);
              writeTrackerMusic(w, music);
            }),
                  scene),
            0);
  const int toneSlot = slotOf("Tone");
  ASSERT_GE(toneSlot, 0);
  VIWave &w = *device->Sound(toneSlot)->AsWave();
  EXPECT_EQ(w.ChannelCount(), 1);
  EXPECT_EQ(w.SampleRate(), 24000);
  // 24000 / 28 is 857.14, so 858 blocks are needed, and 858 x 28 = 24024.
  EXPECT_EQ(w.SampleFrameCount(), 24024);  // the samples' whole blocks
  EXPECT_EQ(w.Volume(), 0.5f);
  EXPECT_EQ(w.Pan(), -0.25f);
  VIWave &s = *device->Sound(slotOf("Stereo"))->AsWave();
  EXPECT_EQ(s.ChannelCount(), 2);
  EXPECT_EQ(s.Loop(), 1);
  // The device holds the data still encoded, both channels together, so the size is that of the
  // record and not of decoded samples.
  EXPECT_EQ(s.GetDataSize(), static_cast<int>(stereo.data.size()));
  VIXm &xm = *device->Sound(slotOf("Song"))->AsXm();
  EXPECT_EQ(xm.ChannelCount(), 6);
  EXPECT_EQ(xm.Volume(), 0.75f);
  EXPECT_EQ(xm.Pan(), 0.0f);

  // The cached state is asked for after Flush, which brings the sounds into the sound processor's
  // memory.
  ASSERT_EQ(device->Flush(), 0);
  EXPECT_TRUE(w.IsCached());
  EXPECT_TRUE(xm.IsCached());
  // The wave as the sound processor plays it, written to a WAV file.
  TempFolder folder;
  const std::string path = folder.sub("tone.wav");
  // Recording starts before Play so that the file covers the sound from its beginning, and stops
  // before the file is read back.
  ASSERT_TRUE(hostSpuStartWav(path.c_str()));
  ASSERT_GE(device->Play(toneSlot, 0, VISOUNDCLASS_EFFECT), 0);
  device->Process();
  hostSpuRenderFrames(24000);
  hostSpuStopWav();
  const std::vector<int16_t> heard = pcm::readWav(path);
  // The WAV interleaves two channels, so 24000 frames are 48000 values. The measurements that
  // follow begin at 4800, past the start of the sound.
  ASSERT_GE(heard.size(), 2u * 24000);
  EXPECT_NEAR(pcm::zeroCrossingHz(heard, 0, 4800, 9600), 440.0, 5.0);
  EXPECT_GT(pcm::rms(heard, 0, 4800, 9600), 1000.0);
}

TEST_F(SceneFileSoundTest, RegisteredNamesAndMissingDevicesAndBadHeaders) {
  const toolwriters::AdpcmSoundRecord wave =
      toolwriters::adpcmSoundRecord(sceneResourceId("Tone"), tone(), nullptr, 24000);
  const Bytes file = sceneFile([&](ObjFileWriter &w) {
    writeAdpcmSound(w, wave);
    writeTrackerMusic(w, song("Song", 2));
  });
  ASSERT_EQ(parse(file, scene), 0);
  const int toneSlot = slotOf("Tone"), music = slotOf("Song");
  // Read again, the names give the sounds already there.
  ASSERT_EQ(parse(file, scene), 0);
  EXPECT_EQ(slotOf("Tone"), toneSlot);
  // Song was the last sound built, so an empty slot after it shows that the second parse added no
  // duplicate.
  EXPECT_EQ(device->Sound(music + 1), nullptr);
  // A sound file read alone gives the registered slot.
  EXPECT_EQ(parser.ParseSound("bgm\\tone.esf", scene), toneSlot);

  // Without a sound device the records are passed over.
  VIDictionary other;
  // A dictionary of its own, since the shared one already holds both names. Its size of 0 then
  // proves that nothing was registered, while the parse itself still counts as a success.
  ASSERT_EQ(other.Init(0), 0);
  VIScene silent;
  ASSERT_EQ(silent.Init(0, other, nullptr, nullptr, collide), 0);
  EXPECT_EQ(parse(file, silent), 0);
  EXPECT_EQ(other.Size(), 0);
  silent.Clear();

  // Headers that no wave or music can be built from give no slot.
  struct Case {
    const char *what;
    Bytes file;
  };
  // Takes a good record, gives it a name not yet registered and applies one edit. The new name is
  // needed: under "Tone" the parser would give back the sound already there and the broken header
  // would not be put to the test.
  auto spoiled = [&](std::function<void(toolwriters::AdpcmSoundRecord &)> edit) {
    toolwriters::AdpcmSoundRecord r = wave;
    r.nameHash = sceneResourceId("Bad");
    edit(r);
    return sceneFile([&](ObjFileWriter &w) { writeAdpcmSound(w, r); });
  };
  const Case cases[] = {
      {"three channels", spoiled([](auto &r) { r.channels = 3; })},
      {"a loop flag of 2", spoiled([](auto &r) { r.loop = 2; })},
      {"data of another size", spoiled([](auto &r) { r.data.resize(r.data.size() - 16); })},
      {"no sample rate", spoiled([](auto &r) { r.rate = 0; })},
      {"a bank that does not start silent", sceneFile([](ObjFileWriter &w) {
         toolwriters::TrackerMusicRecord m = song("Bad", 2);
         // The bank has to open with zero bytes, so one changed byte is enough for the music to be
         // refused.
         m.bank[0] = 1;
         writeTrackerMusic(w, m);
       })},
      {"a header too short for a bank", sceneFile([](ObjFileWriter &w) {
         w.begin(0xB030, 0);
         // Written by hand, as this header stops after the name, volume and pan: 12 bytes. A full
         // one goes on with the bank, at least 16 bytes more, as the golden music record below
         // shows with its size of 28.
         w.begin(0xB040, 1).u32(sceneResourceId("Bad")).f32(1).f32(0).end();
         w.begin(0xB060, 0).u32(5).end();
         w.end();
       })},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The parse must report failure and also leave no name behind, as a registered "Bad" would
    // hide the faults of the cases after it.
    EXPECT_EQ(parse(c.file, scene), -1);
    EXPECT_EQ(slotOf("Bad"), -1);
  }
}

TEST_F(SceneFileSoundTest, GoldenAdpcmSoundAndTrackerMusic) {
  // Fixes the bytes of both record kinds by hand, then parses those same records, so that writer
  // and parser cannot drift together into another layout unnoticed.
  toolwriters::AdpcmSoundRecord s;
  s.nameHash = sceneResourceId("Snd");
  s.blocks = 2;
  s.rate = 22050;
  s.volume = 0.5f;
  s.pan = -0.25f;
  s.data.assign(32, 0);
  s.data[0] = 0x12;
  s.data[5] = 0x70;
  s.data[17] = 0x01;  // the second block ends the sample
  ObjFileWriter w(toolwriters::kSceneFileType);
  writeAdpcmSound(w, s);
  // An object starts with 12 little-endian bytes: its type, the size of what follows and the
  // number of children. The outer size 0x54 is 84: a header of 12 + 28 and data of 12 + 32. The
  // rate 22050 is 0x5622, stored as 22 56 00 00.
  EXPECT_EQ(toolwriters::toHex(w.objects()),
            "00b000005400000002000000"
            "10b000001c00000000000000" "99f41500" "01000000" "02000000" "22560000" "0000003f" "000080be" "00000000"
            "20b000002000000000000000"
            "12000000007000000000000000000000" "00010000000000000000000000000000");

  toolwriters::TrackerSong one;
  // No instruments are given, so the bank in the header is just its 16 silent bytes. The outer
  // size 0x48 is 72: 12 + 28 for that header and 12 + 20 for the module.
  one.channels = 2;
  one.rows = {{13, 0}};
  ObjFileWriter m(toolwriters::kSceneFileType);
  writeTrackerMusic(m, toolwriters::trackerMusicRecord(sceneResourceId("Mus"), one));
  EXPECT_EQ(toolwriters::toHex(m.objects()),
            "30b000004800000002000000"
            "40b001001c00000000000000" "07661400" "0000803f" "00000000" "00000000000000000000000000000000"
            "60b000001400000000000000" "4646544d" "0100" "0100" "0200" "0600" "0000" "0000" "0d010000");

  ASSERT_EQ(parse(w.finish(), scene), 0);
  ASSERT_EQ(parse(m.finish(), scene), 0);
  VIWave &wave = *device->Sound(slotOf("Snd"))->AsWave();
  // Two blocks could hold 56 samples, but the one that ends the sample is not counted, which
  // leaves 28.
  EXPECT_EQ(wave.SampleFrameCount(), 28);
  EXPECT_EQ(wave.SampleRate(), 22050);
  EXPECT_EQ(wave.Pan(), -0.25f);
  uint8_t *data = nullptr;
  ASSERT_EQ(wave.LockBuffer(&data), 0);
  EXPECT_EQ(Bytes(data, data + 32), s.data);
  VIXm &xm = *device->Sound(slotOf("Mus"))->AsXm();
  EXPECT_EQ(xm.ChannelCount(), 2);
  // The bank is looked for in sound memory below, so it has to be uploaded first.
  ASSERT_EQ(device->Flush(), 0);
  // The module went to music memory, the bank to sound memory.
  EXPECT_EQ(std::memcmp(hostSpuMemory() + xm.SampleAddress(), Bytes(16, 0).data(), 16), 0);
}

TEST_F(SceneFileSoundTest, BattleMusicLoadsItsPieceThroughTheInstalledParser) {
  // The battle music is handed no parser and reaches it through installed hooks. These are global,
  // so the test clears them at its end to keep them from the tests that run after it.
  VIESFParseInstall();
  VISetFeatureFlags(0);
  VIBattleMusic battle;
  ASSERT_EQ(battle.Init(&scene), 0);
  ASSERT_EQ(battle.Preload(2), 0);
  VISound *piece = device->Sound(battle.SoundSlot());
  ASSERT_NE(piece, nullptr);
  ASSERT_NE(piece->AsXm(), nullptr);
  // Four channels identify the piece as the one in BATTLE2.ESF, and the slot must be the one its
  // name is registered under.
  EXPECT_EQ(piece->AsXm()->ChannelCount(), 4);
  EXPECT_EQ(piece->AsXm()->Repeat(), 1);
  EXPECT_EQ(slotOf("Battle2"), battle.SoundSlot());
  // A piece file of two objects is not a piece.
  VIESFParse p;
  EXPECT_EQ(p.ParseSound("bgm\\two.esf", scene), -1);
  battle.Free();
  VISetSceneFileHooks(nullptr);
}

TEST_F(SceneFileSoundTest, SoundSpritesAndCharactersHoldTheirSounds) {
  // Returns a writer for one sound, to be nested in another record. It keeps the name pointer by
  // value, which holds because the names are string literals.
  auto adpcm = [](const char *name) {
    return [=](ObjFileWriter &w) {
      writeAdpcmSound(w, toolwriters::adpcmSoundRecord(sceneResourceId(name), tone(), nullptr, 24000));
    };
  };
  ASSERT_EQ(parse(sceneFile([&](ObjFileWriter &w) {
                    writeSoundSprite(w, sceneResourceId("Bell"), 12.0f, 0.75f, adpcm("Ding"));
                    // The last callback fills the character's list of sounds. Step is listed first
                    // and is the one the animation entry is checked for; Hum only has to be
                    // registered.
                    writeCharacter(w, scenerecords::character("C"), scenerecords::characterParts, [&](ObjFileWriter &l) {
                      adpcm("Step")(l);
                      adpcm("Hum")(l);
                    });
                  }),
                  scene),
            0);
  int bell;
  ASSERT_TRUE(dictionary.FindTyped(sceneResourceId("Bell"), VIResourceSoundSprite, bell));
  // The cast to the sprite's own class rests on the typed lookup just above, which fails for a
  // name of another type. The same holds for the character below.
  const auto &s = static_cast<VISoundSprite &>(*scene.Sprite(bell));
  // A sound nested in a sprite record is registered under its own name, and the sprite keeps the
  // device slot.
  EXPECT_EQ(s.sound, slotOf("Ding"));
  EXPECT_EQ(s.sphere.radius, 12.0f);
  EXPECT_EQ(s.Volume(), 0.75f);
  int c;
  ASSERT_TRUE(dictionary.FindTyped(sceneResourceId("C"), VIResourceCharacterSprite, c));
  auto &character = static_cast<VICSprite &>(*scene.Sprite(c));
  EXPECT_EQ(character.GetAnimEntry(1)->sound[0], slotOf("Step"));
  EXPECT_GE(slotOf("Hum"), 0);
  // Without a renderer the emitters have no definition.
  ASSERT_EQ(character.NumEmitters(), 1);
  EXPECT_EQ(character.GetEmitter(0)->definition, -1);
}

// The sound writers' bytes, written out by hand from the formats.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>

#include "tests/support/disc_fixture.h"
#include "tools/writers/manifest.h"
#include "tools/writers/sound/adpcm.h"
#include "tools/writers/sound/sound_writer.h"
#include "tools/writers/sound/synth.h"
#include "tools/writers/sound/voice.h"

using namespace toolwriters;

namespace {


// Runs the sound writers on tiny inputs and compares their output with bytes, offsets and counts
// worked out by hand. Some tests hand sample vectors straight to vagFile, dialogTable and
// streamFile; others start from text, which synthesize and speakLine turn into 16-bit samples. The
// manifest tests take the whole path: sources go into a TempFolder, buildDiscFolder writes the
// disc, and the files are read back and picked apart. Much of the arithmetic rests on ADPCM blocks
// of 16 bytes for 28 samples and on sectors of 2,048 bytes.
TEST(VagWriter, GoldenHeaderAndFlags) {
  // 60 samples: three blocks; the loop starts in the second.
  Bytes v = vagFile(std::vector<int16_t>(60, 0), 22050, "door", true, 30);
  ASSERT_EQ(v.size(), 48u + 48);
  // The header's numbers are big-endian: 0x30 is the 48 bytes of sound data and 0x5622 the rate
  // 22,050.
  EXPECT_EQ(toolwriters::toHex(v, 0, 48),
            "56414770" "00000020" "00000000" "00000030" "00005622" "000000000000000000000000"
            "646f6f72000000000000000000000000");
  // Byte 1 of each block holds its flags. Sample 30 falls in block 30 / 28 = 1, so the loop start
  // shows at 48 + 16 + 1.
  EXPECT_EQ(v[48 + 1], 0);
  EXPECT_EQ(v[64 + 1], 4);      // loop start
  EXPECT_EQ(v[80 + 1], 1 | 2);  // end, repeat
  Bytes once = vagFile(std::vector<int16_t>(60, 0), 22050, "door");
  EXPECT_EQ(once[80 + 1], 1);  // end only
}

// An 80-byte entry stores a start but no length, so the next entry's start has to bound it. After
// the last sound a terminator with an empty name carries the end of the audio, here 6,144.
TEST(DialogWriter, GoldenEntriesAndTheTerminatorThatClosesTheLast) {
  Bytes t = dialogTable({{"hi", 2048, 24000, 1, 3, 5}}, 6144);
  ASSERT_EQ(t.size(), 160u);
  EXPECT_EQ(toolwriters::toHex(t, 0, 4), "68690000");
  EXPECT_EQ(toolwriters::toHex(t, 64, 16), "00080000" "c05d0000" "0100" "0300" "05000000");
  EXPECT_EQ(t[80], 0);
  EXPECT_EQ(toolwriters::toHex(t, 144, 4), "00180000");
  // A name of 64 characters would leave no room for a closing zero in its 64-byte field.
  EXPECT_THROW(dialogTable({{std::string(64, 'x'), 0}}, 0), WriterError);
}

// Both entries share one audio buffer. 2,000 samples make 72 blocks, so the mono line takes 1,152
// bytes and the stereo one 2,304; each is padded to whole sectors, which ends the buffer at 6,144.
TEST(StreamWriter, EntriesStartOnSectorsWithStereoInterleavedAndLoopsHalved) {
  std::vector<int16_t> a = sineTone(300, 24000, 2000, 8000);
  StreamLine mono;
  mono.name = "a";
  mono.left = a;
  StreamLine stereo;
  stereo.name = "mx_b.vag";
  stereo.left = a;
  stereo.right = sineTone(600, 24000, 2000, 8000);
  stereo.loopSample = 1000;  // block 35, byte 1,120 of the pairs: sector 0
  StreamFile f = streamFile({mono, stereo});
  ASSERT_EQ(f.entries.size(), 2u);
  EXPECT_EQ(f.entries[0].start, 0);
  EXPECT_EQ(f.entries[1].start, 2048);  // 72 mono blocks fit one sector
  EXPECT_EQ(f.entries[1].stereo, 1);
  EXPECT_EQ(f.entries[1].loopStart, 0);
  EXPECT_EQ(f.audio.size(), 2048u + 4096);  // 72 block pairs: two sectors
  // Left block, then right block, each the encoder's own.
  Bytes left = adpcmEncode(a);
  // Only the 14 bytes of packed samples are compared; the block's first two bytes are left out
  // because the flags among them depend on the loop, which adpcmEncode is not given here.
  EXPECT_EQ(Bytes(f.audio.begin() + 2048 + 2, f.audio.begin() + 2048 + 16), Bytes(left.begin() + 2, left.begin() + 16));
  StreamLine late = stereo;
  late.loopSample = 28 * 200;  // byte 6,400: sector 3, so 6,144, stored halved
  // Both sides grow to 300 blocks so that the loop point, block 200, lies inside the sound.
  late.left.resize(28 * 300);
  late.right.resize(28 * 300);
  EXPECT_EQ(streamFile({late}).entries[0].loopStart, 3072);
  StreamLine uneven = stereo;
  // One sample fewer still fills 72 blocks, yet it is refused: the sides must match in samples,
  // not just in blocks.
  uneven.right.pop_back();
  EXPECT_THROW(streamFile({uneven}), WriterError);
}

// Equal bounds collapse to a single number, so the second group starts with 30 and not 30-30. The
// limits are probed with a 40-character name, 17 members and 17 groups.
TEST(AmbientWriter, TextOfGroupsAndItsLimits) {
  AmbientGroupText g;
  g.minSeconds = 10;
  g.maxSeconds = 20;
  g.volumeGroup = 5;
  g.volumeVariation = 2;
  g.members = {"birds1.vag", "birds2.vag"};
  AmbientGroupText wind;
  wind.minSeconds = wind.maxSeconds = 30;
  wind.members = {"wind.vag"};
  EXPECT_EQ(ambientText({g, wind}), "10-20\n5\n2\nbirds1.vag\nbirds2.vag\n30\n0\n0\nwind.vag\n");
  AmbientGroupText bad = wind;
  bad.members = {std::string(36, 'n') + ".vag"};
  EXPECT_THROW(ambientText({bad}), WriterError);
  // assign replaces the overlong name, so the count is the only reason left for an error.
  bad.members.assign(17, "x.vag");
  EXPECT_THROW(ambientText({bad}), WriterError);
  EXPECT_THROW(ambientText(std::vector<AmbientGroupText>(17, wind)), WriterError);
}

TEST(Synth, NotesTracksStereoAndLoops) {
  // Each track starts at time 0 and the tracks are mixed: the note fills samples 0 to 3,999, and
  // the noise, after its rest, 2,000 to 5,999.
  SynthSound s = synthesize("rate 8000\nstereo\nloop 0.25\nnote 1000 0.5 10000 -1\ntrack\nrest 0.25\nnoise 0.5 3000 1\n");
  EXPECT_EQ(s.rate, 8000);
  ASSERT_EQ(s.left.size(), 6000u);  // the longer track: 0.25 + 0.5 s
  ASSERT_EQ(s.right.size(), 6000u);
  EXPECT_EQ(s.loopSample, 2000);
  // The note is all left, the noise all right; neither sounds where it does not play.
  long noteRight = 0, noiseLeft = 0, tail = 0;
  // Both sound from 2,000 to 3,999, so the right side is summed only before the noise begins and
  // the left only after the note ends.
  for (size_t i = 0; i < 4000; ++i) noteRight += std::abs(s.right[i]) * (i < 2000);
  for (size_t i = 4000; i < 6000; ++i) noiseLeft += std::abs(s.left[i]);
  for (size_t i = 4000; i < 6000; ++i) tail += std::abs(s.right[i]);
  EXPECT_EQ(noteRight, 0);
  EXPECT_EQ(noiseLeft, 0);
  EXPECT_GT(tail, 0);
  EXPECT_EQ(synthesize("note 440 0.1 1000\n").right.size(), 0u);
  // In turn: a missing value, an unknown word, a surplus value, a value that is no number and a
  // rate out of range.
  for (const char* bad : {"note 440\n", "hum 3\n", "rate 12 34\n", "note 440 x 1\n", "rate 100\n"})
    EXPECT_THROW(synthesize(bad), WriterError) << bad;
}

TEST(Manifest, BuildsSamplesAndAStreamFileWithItsTable) {
  TempFolder tmp;
  std::ofstream(tmp.sub("blip.snd")) << "note 880 0.1 9000\n";
  std::ofstream(tmp.sub("song.snd")) << "stereo\nloop 0\nnote 220 1.0 5000 -0.5\n";
  std::ofstream(tmp.sub("disc.manifest")) << "lump sfx.lmp\n"
                                               "  sound blip.vag blip.snd\n"
                                               "lump mouth.lmp\n"
                                               "  stream mouth.vat\n"
                                               "  line mx_song.vag song.snd\n"
                                               "  line hallo blip.snd language 4\n";
  buildDiscFolder(tmp.sub("disc.manifest"), tmp.sub("out"));
  Bytes sfx = readHostFile(tmp.sub("out/QV/DATA/SFX.LMP"));
  Bytes blip = vagFile(synthesize("note 880 0.1 9000\n").left, 24000, "blip.vag");
  // The lump's first entry gives its offset at byte 8 and its length at byte 12. The rate is
  // 24,000 because the source has no rate statement.
  EXPECT_EQ(Bytes(sfx.begin() + getU32(sfx, 8), sfx.begin() + getU32(sfx, 8) + getU32(sfx, 12)), blip);
  Bytes mouth = readHostFile(tmp.sub("out/QV/DATA/MOUTH.LMP"));
  Bytes table(mouth.begin() + getU32(mouth, 8), mouth.begin() + getU32(mouth, 8) + getU32(mouth, 12));
  ASSERT_EQ(table.size(), 3u * 80);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(table.data())), "mx_song.vag");
  EXPECT_EQ(table[72], 1);       // stereo
  EXPECT_EQ(table[80 + 74], 4);  // language
  Bytes vat = readHostFile(tmp.sub("out/QV/DATA/MOUTH.VAT"));
  // The terminator is the third entry, and its start field at byte 64 must equal the size of the
  // audio file.
  EXPECT_EQ(vat.size(), getU32(table, 160 + 64));
  EXPECT_EQ(vat.size() % 2048, 0u);

  // A line needs a stream statement before it in its lump.
  std::ofstream(tmp.sub("bad.manifest")) << "lump a.lmp\n  line x blip.snd\n";
  EXPECT_THROW(buildDiscFolder(tmp.sub("bad.manifest"), tmp.sub("out2")), WriterError);
}

TEST(Voice, LettersBecomeVoicedHissedAndSilentStretches) {
  // "a s": a vowel of 0.10 s, a pause of 0.06 s, a hiss of 0.07 s and the
  // line's 0.05 s tail.
  SynthSound s = speakLine(110, "a s");
  EXPECT_EQ(s.rate, 24000);
  // ceil can turn a tiny rounding excess in the sum into one more sample, so a bare 6,720 could be
  // one off.
  ASSERT_EQ(s.left.size(), static_cast<size_t>(std::ceil((0.10 + 0.06 + 0.07 + 0.05) * 24000)));
  EXPECT_TRUE(s.right.empty());
  int peak = 0;
  for (int16_t v : s.left) peak = std::max(peak, std::abs(static_cast<int>(v)));
  EXPECT_NEAR(peak, 12000, 1);
  long pause = 0;
  for (size_t i = 2400; i < 3840; ++i) pause += std::abs(s.left[i]);
  EXPECT_EQ(pause, 0) << "the blank is silent";
  // The hiss crosses zero far more often than the vowel.
  auto crossings = [&](size_t from, size_t to) {
    int n = 0;
    for (size_t i = from + 1; i < to; ++i) n += (s.left[i - 1] < 0) != (s.left[i] < 0);
    return n;
  };
  // At 24,000 samples a second the vowel ends at 2,400 and the hiss runs from 3,840 to 5,520; both
  // windows stay inside those spans. The hiss window is the shorter one, so its higher count does
  // not come from length.
  EXPECT_GT(crossings(3900, 5500), 4 * crossings(200, 2200));
  // A higher voice says the same line in the same time.
  EXPECT_EQ(speakLine(220, "a s").left.size(), s.left.size());
  EXPECT_NE(speakLine(220, "a s").left, s.left);
  for (double pitch : {50.0, 500.0}) EXPECT_THROW(speakLine(pitch, "a"), WriterError) << pitch;
  EXPECT_THROW(speakLine(110, " ..."), WriterError);
}

TEST(Manifest, VoiceLinesJoinTheStreamFile) {
  TempFolder tmp;
  // After the name and the pitch, the rest of the line is the spoken text, spaces and comma
  // included.
  std::ofstream(tmp.sub("disc.manifest")) << "lump mouth.lmp\n"
                                               "  stream mouth.vat\n"
                                               "  voice bwm045.vag 105 Varnholt, at last.\n";
  buildDiscFolder(tmp.sub("disc.manifest"), tmp.sub("out"));
  Bytes mouth = readHostFile(tmp.sub("out/QV/DATA/MOUTH.LMP"));
  Bytes table(mouth.begin() + getU32(mouth, 8), mouth.begin() + getU32(mouth, 8) + getU32(mouth, 12));
  ASSERT_EQ(table.size(), 2u * 80);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(table.data())), "bwm045.vag");
  EXPECT_GT(readHostFile(tmp.sub("out/QV/DATA/MOUTH.VAT")).size(), 0u);
  for (const char* bad : {"lump a.lmp\n  voice x.vag 105 hello\n", "lump a.lmp\n  stream a.vat\n  voice x.vag 105\n",
                          "lump a.lmp\n  stream a.vat\n  voice x.vag high hello\n"}) {
    std::ofstream(tmp.sub("bad.manifest")) << bad;
    EXPECT_THROW(buildDiscFolder(tmp.sub("bad.manifest"), tmp.sub("out2")), WriterError) << bad;
  }
}

}  // namespace

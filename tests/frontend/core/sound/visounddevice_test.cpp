/*
 * Drives the sound device against a host server and reads its work back at three points: the
 * commands waiting in the global batch, the voice registers and sound memory after a flush, and
 * the device's own tables. Play, Stop and the setters put commands in the batch, and nothing
 * reaches the server until FlushIopCommand or the device's Process sends it. The tests therefore
 * look at queued commands before a flush and at voices after it, and flush between steps so that a
 * later check does not see earlier commands. Waves and music must be uploaded before they can
 * play.
 */
#include "frontend/core/sound/visounddevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frontend/core/scene/vidictionary.h"
#include "tests/frontend/core/fixtures/sound_fixture.h"
#include "tests/support/host_capture.h"

namespace {

// Joins bytes 8 and 9, low byte first. The cast to 16 bits keeps the sign, so 0xFE 0xFF would give
// -2.
int16_t moduleChannels(const std::vector<uint8_t>& module) {
  return static_cast<int16_t>(module[8] | module[9] << 8);
}

// Returns a new array for Create to take over. The vector stays with the test, which can still
// compare it after the upload.
uint8_t* copyOf(const std::vector<uint8_t>& v) {
  auto* p = new uint8_t[v.size()];
  std::memcpy(p, v.data(), v.size());
  return p;
}

}  // namespace

// Word 0 of a batch counts its commands. Each command is its code, its argument count and then its
// arguments, copied from sIopFunctionData when SetIopFunction is called.
TEST(VISoundBatch, CommandsLieBackToBackAndOverflowIsDropped) {
  resetSoundBatch();
  EXPECT_EQ(FlushIopCommand(false), -2);  // empty batch
  sIopFunctionData[0] = 7;
  sIopFunctionData[1] = 9;
  SetIopFunction(4, 2);
  SetIopFunction(3, 0);
  EXPECT_EQ(VISoundBatchWord(sSend, 0), 2u);
  const uint32_t expect[] = {2, 4, 2, 7, 9, 3, 0};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(VISoundBatchWord(sSend, i), expect[i]) << i;
  ASSERT_NE(FindIopFunction(4), nullptr);
  // The result points at the command's first argument, not its code: word 0 is the count, word 1
  // the code 4, word 2 the length 2, and word 3 the argument 7.
  EXPECT_EQ(FindIopFunction(4), &sSend[3]);
  EXPECT_EQ(FindIopFunction(5), nullptr);
  // Fill up: a command that would reach word 128 is dropped without notice.
  while (sFunctionIndex + 9 + 3 < kVISoundBatchWords) SetIopFunction(13, 9);
  // A command with nine arguments takes 11 words. Once the loop finds no room for another, one
  // more must leave both the command count and the write index as they were.
  const uint32_t before = VISoundBatchWord(sSend, 0);
  const int index = sFunctionIndex;
  SetIopFunction(13, 9);
  EXPECT_EQ(VISoundBatchWord(sSend, 0), before);
  EXPECT_EQ(sFunctionIndex, index);
  // Without a server the batch still goes and the queue is empty after.
  EXPECT_EQ(FlushIopCommand(false), index);
  EXPECT_EQ(VISoundBatchWord(sSend, 0), 0u);
  EXPECT_EQ(sFunctionIndex, 0);
}

TEST_F(SoundDeviceTest, MonoAndStereoWavesKeyOnTheirVoices) {
  const int mono = makeWave(1, 2800, true);
  const int stereo = makeWave(2, 2800, true);
  ASSERT_GE(mono, 0);
  ASSERT_GE(stereo, 0);
  VIWave* m = device->Sound(mono)->AsWave();
  VIWave* s = device->Sound(stereo)->AsWave();
  EXPECT_TRUE(m->IsCached());
  uint8_t* p = nullptr;
  EXPECT_EQ(m->LockBuffer(&p), -1);  // the buffer went with the upload

  const int h1 = device->Play(mono, 10, VISOUNDCLASS_EFFECT);
  ASSERT_GE(h1, 0);
  // The arguments are voice, sample address, second voice, second address, pitch, volume and pan.
  // Pitch 4096 stands for 48000 Hz, so this 24000 Hz wave asks for 2048, and full volume is 16383.
  std::vector<uint32_t> play = queued(kVISndPlayWave);
  ASSERT_EQ(play.size(), 7u);
  EXPECT_EQ(play[0], 0u);
  EXPECT_EQ(play[1], m->SoundAddress());
  EXPECT_EQ(play[2], 0xFFFFFFFFu);  // no second voice
  EXPECT_EQ(play[3], 0u);
  EXPECT_EQ(play[4], 24000u * 4096 / 48000);
  EXPECT_EQ(play[5], 16383u);
  EXPECT_EQ(play[6], 0u);
  FlushIopCommand(false);

  const int h2 = device->Play(stereo, 10, VISOUNDCLASS_EFFECT);
  ASSERT_GE(h2, 0);
  play = queued(kVISndPlayWave);
  EXPECT_EQ(play[0], 1u);
  EXPECT_EQ(play[2], 2u);
  // The channels lie one after the other in sound memory, so the second voice starts halfway
  // through the data.
  EXPECT_EQ(play[3], s->SoundAddress() + static_cast<uint32_t>(s->GetDataSize() / 2));
  FlushIopCommand(false);
  // Bit 0 is the mono playback, bits 1 and 2 the stereo pair.
  EXPECT_EQ(device->VoicesInUse(), 0b111u);
  EXPECT_EQ(visoundServerRejected(), 0);

  // The server keyed them on at the samples with the pitch asked.
  EXPECT_EQ(hostSpuVoiceAddress(0, 0, HostSpuVoiceAddress::Start), m->SoundAddress());
  EXPECT_EQ(hostSpuVoiceAddress(0, 2, HostSpuVoiceAddress::Start),
            s->SoundAddress() + static_cast<uint32_t>(s->GetDataSize() / 2));
  EXPECT_EQ(hostSpuVoiceParam(0, 0, HostSpuVoiceParam::Pitch), 2048);
  // The stereo wave's voices take one side each.
  EXPECT_EQ(hostSpuVoiceParam(0, 1, HostSpuVoiceParam::VolumeRight), 0);
  EXPECT_EQ(hostSpuVoiceParam(0, 2, HostSpuVoiceParam::VolumeLeft), 0);
  EXPECT_GT(hostSpuVoiceParam(0, 2, HostSpuVoiceParam::VolumeRight), 0);
  EXPECT_GT(render(4800), 3000);  // they sound

  device->Stop(h1);
  device->Stop(h2);
  // Stop has so far just queued the key-offs. Without this step the server would go on playing
  // both looping waves, and the level check below would fail.
  device->Process();  // the frame's batch goes
  render(9600);
  EXPECT_LT(render(960), 50);  // released to silence
}

TEST_F(SoundDeviceTest, ANewcomerStealsOnlyEqualOrLowerPriority) {
  const int slot = makeWave();
  std::vector<int> handles;
  for (int i = 0; i < VISoundDevice::kVoices; ++i) {
    handles.push_back(device->Play(slot, 127, VISOUNDCLASS_EFFECT));
    ASSERT_GE(handles.back(), 0) << i;
  }
  // Empties the batch, so that a key-off seen below can come from the newcomers alone.
  FlushIopCommand(false);
  // All 46 voices are taken: a 47th playback never exists at a lower priority.
  EXPECT_EQ(device->Play(slot, 0, VISOUNDCLASS_EFFECT), -1);
  for (int h : handles) EXPECT_TRUE(device->IsPlaying(h));
  // A refused playback must not have stopped another one on its way to failing.
  EXPECT_TRUE(queued(kVISndKeyOff).empty());
  // At equal priority the oldest goes.
  const int h = device->Play(slot, 127, VISOUNDCLASS_EFFECT);
  ASSERT_GE(h, 0);
  EXPECT_FALSE(device->IsPlaying(handles[0]));
  EXPECT_TRUE(device->IsPlaying(handles[1]));
  // Two mask words, one bit per voice: 1 in the first word is voice 0. The start that follows in
  // the same batch uses that voice again.
  EXPECT_EQ(queued(kVISndKeyOff), (std::vector<uint32_t>{1, 0}));
  EXPECT_EQ(queued(kVISndPlayWave)[0], 0u);  // on the voice it freed
}

TEST_F(SoundDeviceTest, StopsOfOneBatchShareOneKeyOff) {
  const int slot = makeWave(1, 2800, true);
  std::vector<int> h;
  for (int i = 0; i < 26; ++i) {
    h.push_back(device->Play(slot, 0, VISOUNDCLASS_EFFECT));
    FlushIopCommand(false);  // a batch holds 13 starts
  }
  device->Stop(h[1]);
  device->Stop(h[25]);  // voice 25: the second word
  // A second stop adds its bit to the key-off already waiting instead of queueing another. Each
  // mask word covers 24 voices, so voice 25 is bit 25 - 24 = 1 of the second word, and voice 1 is
  // bit 1 of the first.
  EXPECT_EQ(queuedCount(kVISndKeyOff), 1);
  EXPECT_EQ(queued(kVISndKeyOff), (std::vector<uint32_t>{0b10, 0b10}));
  FlushIopCommand(false);
  // Voice 25 is voice 1 of core 1: keyed off, its envelope falls away.
  render(48000);
  EXPECT_EQ(hostSpuVoiceParam(1, 1, HostSpuVoiceParam::EnvelopeLevel), 0);
  // Playback 24, the neighbour on the same core, was not stopped and its wave loops, so its
  // envelope must still be up.
  EXPECT_GT(hostSpuVoiceParam(1, 0, HostSpuVoiceParam::EnvelopeLevel), 0);
}

TEST_F(SoundDeviceTest, AStaleHandleDoesNothing) {
  const int slot = makeWave();
  const int old = device->Play(slot, 0, VISOUNDCLASS_EFFECT);
  device->Stop(old);
  const int fresh = device->Play(slot, 0, VISOUNDCLASS_EFFECT);
  ASSERT_GE(fresh, 0);
  // The low 8 bits of a handle pick the table entry and the bits above them hold a serial.
  // Comparing the serial is what keeps an old handle from reaching the new playback in the same
  // entry.
  EXPECT_EQ(fresh & 255, old & 255);  // same table entry, newer serial
  EXPECT_NE(fresh, old);
  EXPECT_EQ(old >> 8, 90210);
  FlushIopCommand(false);
  EXPECT_FALSE(device->IsPlaying(old));
  device->SetVolume(old, 0.5f);
  device->SetPitch(old, 8192);
  device->Stop(old);
  // None of the three calls on the old handle may queue a command. Reading through it gives fixed
  // answers instead: pitch 4096 and volume 0.
  EXPECT_EQ(VISoundBatchWord(sSend, 0), 0u);
  EXPECT_EQ(device->Pitch(old), 4096);
  EXPECT_EQ(device->Volume(old), 0.0f);
  EXPECT_TRUE(device->IsPlaying(fresh));
  EXPECT_EQ(device->Volume(fresh), 1.0f);
  EXPECT_FALSE(device->IsPlaying(-1));
}

TEST_F(SoundDeviceTest, VolumePanPitchAndClassesReachTheVoices) {
  const int slot = makeWave();
  VIWave* w = device->Sound(slot)->AsWave();
  w->SetVolume(0.5f);
  const int fx = device->Play(slot, 0, VISOUNDCLASS_EFFECT);
  ASSERT_GE(device->Play(slot, 0, VISOUNDCLASS_MUSIC), 0);
  FlushIopCommand(false);

  // Flushed before the pan is set, so the queued volume command checked below is the one SetPan
  // sends. It carries both values, because volume and pan travel together.
  device->SetVolume(fx, 2.0f);  // clamped to 1
  FlushIopCommand(false);
  device->SetPan(fx, -3.0f);  // clamped to -1
  EXPECT_EQ(device->Volume(fx), 1.0f);
  EXPECT_EQ(device->Pan(fx), -1.0f);
  // The volume word is wave volume times playback volume times class volume: 0.5 * 1 * 1 * 16383 =
  // 8191.5, cut to 8191. Pan -1 becomes -16383, sent as its unsigned bit pattern.
  EXPECT_EQ(queued(kVISndWaveVolume), (std::vector<uint32_t>{0, 0xFFFFFFFFu, 8191, static_cast<uint32_t>(-16383)}));
  FlushIopCommand(false);
  EXPECT_EQ(hostSpuVoiceParam(0, 0, HostSpuVoiceParam::VolumeLeft), 8191);
  EXPECT_EQ(hostSpuVoiceParam(0, 0, HostSpuVoiceParam::VolumeRight), 0);

  device->SetPitch(fx, 8192);
  // The pitch asked for is relative to the wave's own rate: 8192 * 24000 / 48000 = 4096.
  EXPECT_EQ(queued(kVISndWavePitch), (std::vector<uint32_t>{0, 0xFFFFFFFFu, 4096}));
  FlushIopCommand(false);
  EXPECT_EQ(hostSpuVoiceParam(0, 0, HostSpuVoiceParam::Pitch), 4096);

  // A class volume reaches only that class's playbacks.
  device->SetSoundClassVolume(VISOUNDCLASS_MUSIC, 0.25f);
  EXPECT_EQ(queuedCount(kVISndWaveVolume), 1);
  EXPECT_EQ(queued(kVISndWaveVolume)[0], 1u);
  // The music playback is on voice 1, and 0.5 * 1 * 0.25 * 16383 = 2047.875 is cut to 2047.
  EXPECT_EQ(queued(kVISndWaveVolume)[2], static_cast<uint32_t>(0.5f * 1.0f * 0.25f * 16383.0f));
  FlushIopCommand(false);

  // In mono every pan word is 0.
  device->SetOutputMode(0);
  // Changing the mode sends the volume of both running playbacks again, so they change at once.
  // The effect was panned hard left and must now be equally loud on both sides.
  EXPECT_EQ(queuedCount(kVISndWaveVolume), 2);
  FlushIopCommand(false);
  EXPECT_EQ(hostSpuVoiceParam(0, 0, HostSpuVoiceParam::VolumeLeft),
            hostSpuVoiceParam(0, 0, HostSpuVoiceParam::VolumeRight));
  w->SetPan(1.0f);
  const int third = device->Play(slot, 0, VISOUNDCLASS_EFFECT);
  EXPECT_EQ(queued(kVISndPlayWave)[6], 0u);
  device->SetPan(third, 0.7f);
  EXPECT_EQ(queued(kVISndWaveVolume)[3], 0u);
}

TEST_F(SoundDeviceTest, PlayRefusals) {
  // The last argument leaves the wave waiting for its upload.
  const int waiting = makeWave(1, 280, false, 24000, false);
  struct Case {
    const char* what;
    int slot;
    int cls;
    int result;
  } cases[] = {
      {"no slot", -1, 0, -1},
      {"empty slot", 77, 0, -1},
      {"slot past the table", 500, 0, -1},
      {"bad class", waiting, 2, -1},
      {"not uploaded", waiting, 0, -2},
  };
  // -1 means the request itself is bad, -2 that the sound exists but is not uploaded yet. The bad
  // class is tried on the waiting wave and still gives -1, so the class is checked before the
  // upload.
  for (const Case& c : cases)
    EXPECT_EQ(device->Play(c.slot, 0, static_cast<VISOUNDCLASS>(c.cls)), c.result) << c.what;
  EXPECT_EQ(device->VoicesInUse(), 0u);
  EXPECT_EQ(VISoundBatchWord(sSend, 0), 0u);
}

TEST_F(SoundDeviceTest, AnUploadGoesInPiecesOfAtMost64K) {
  const uint32_t address = device->AllocSpuMem(100000);
  ASSERT_NE(address, 0u);
  auto* data = new uint8_t[100000];
  // The i / 251 term matters: i * 7 alone repeats every 256 bytes, so bytes 65536 apart would be
  // equal and a second piece holding the first one's data would go unnoticed.
  for (int i = 0; i < 100000; ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 251);
  // A copy is needed because the device takes the array over.
  std::vector<uint8_t> expect(data, data + 100000);
  uint8_t* owner = data;
  int32_t done = 0;
  ASSERT_EQ(device->BeginAdpcmTransfer(&owner, address, 100000, &done), 0);
  EXPECT_EQ(owner, nullptr);  // the device holds the buffer now
  EXPECT_FALSE(device->TransferIdle());

  // With this latency the piece is still on its way for two polls after the one that starts it.
  // The server is told of a piece once its DMA has arrived, not when it starts.
  hostSifDmaSetLatency(2);
  EXPECT_EQ(device->IdleTransfer(), 0);  // the first piece starts
  EXPECT_EQ(hostSifDmaCount(), 1);
  EXPECT_EQ(device->IdleTransfer(), 0);  // still on its way
  EXPECT_EQ(device->IdleTransfer(), 0);
  EXPECT_TRUE(queued(kVISndPiece).empty());
  EXPECT_EQ(device->IdleTransfer(), 0);  // arrived
  EXPECT_EQ(queued(kVISndPiece), (std::vector<uint32_t>{65536, address}));
  FlushIopCommand(false);

  // A refused DMA set-up is reported and tried again.
  hostSifDmaSetLatency(0);
  hostSifDmaRefuse(1);
  {
    LogCapture log;
    EXPECT_EQ(device->IdleTransfer(), -1);
    EXPECT_EQ(log.text(), "Sample data transfer failed..\n");
  }
  // This call starts the second piece again, and the next one finds it arrived, since the latency
  // is now 0.
  EXPECT_EQ(device->IdleTransfer(), 0);
  EXPECT_EQ(device->IdleTransfer(), 0);
  // 100000 - 65536 leaves 34464 bytes, rounded up to a multiple of 64 as 34496. Both pieces
  // together make 100032, which is also what the allocation of 100000 rounds to.
  EXPECT_EQ(queued(kVISndPiece), (std::vector<uint32_t>{34496, address + 65536}));
  EXPECT_EQ(done, 1);
  EXPECT_TRUE(device->TransferIdle());
  FlushIopCommand(false);
  std::vector<uint8_t> got(100000);
  // The data can be read back just after the flush above, because the server handles the piece
  // command then.
  ASSERT_TRUE(hostSpuRead(address, got.data(), got.size()));
  EXPECT_EQ(got, expect);
}

TEST_F(SoundDeviceTest, FlushUploadsEveryWaveAndNothingWithoutAServer) {
  const int a = makeWave(1, 2800, false, 24000, false);
  const int b = makeWave(2, 100000, false, 24000, false);
  EXPECT_EQ(device->Flush(), 0);
  EXPECT_TRUE(device->Sound(a)->IsCached());
  EXPECT_TRUE(device->Sound(b)->IsCached());
  // The second wave goes as 65536 and 48800 bytes.
  EXPECT_EQ(hostSifDmaCount(), 1 + 2);  // 1,616 bytes, then 114,336 bytes in two pieces
  // A DMA that can never be set up ends that Flush instead of spinning on.
  const int c = makeWave(1, 280, false, 24000, false);
  hostSifDmaRefuse(1000);
  {
    LogCapture log;
    EXPECT_EQ(device->Flush(), -1);
    EXPECT_TRUE(log.contains("Sample data transfer abandoned\n"));
  }
  // Giving up drops the waiting transfer and its data. The wave keeps its slot but stays
  // unplayable, so Flush succeeds afterwards while Play still answers -2.
  EXPECT_FALSE(device->Sound(c)->IsCached());
  EXPECT_TRUE(device->TransferIdle());
  hostSifDmaRefuse(0);
  EXPECT_EQ(device->Flush(), 0);  // the wave's buffer went with it: nothing to send
  EXPECT_EQ(device->Play(c, 0, VISOUNDCLASS_EFFECT), -2);
  // A device of a front end whose server never came plays nothing.
  resetSoundBatch();
  hostRpcRemoveAllServers();
  VISoundDevice lone;
  lone.Init();
  EXPECT_EQ(lone.Connect(), -1);
  EXPECT_EQ(lone.Flush(), -1);
}

TEST_F(SoundDeviceTest, MemoryManagersFitFreeAndMerge) {
  const uint32_t full = device->SpuMemFree();
  const uint32_t a = device->AllocSpuMem(1);
  const uint32_t b = device->AllocSpuMem(100);
  const uint32_t c = device->AllocSpuMem(64);
  // Sizes round up to 64: 1 byte takes 64 and 100 bytes take 128. A free call gets the size that
  // was asked for and rounds it the same way.
  EXPECT_EQ(b, a + 64);
  EXPECT_EQ(c, b + 128);
  device->FreeSpuMem(b, 100);
  EXPECT_EQ(device->AllocSpuMem(128), b);  // first fit takes the hole
  device->FreeSpuMem(a, 1);
  device->FreeSpuMem(c, 64);
  // The middle block goes last, so it has to join with the free space on both sides to leave one
  // block.
  device->FreeSpuMem(b, 128);
  EXPECT_EQ(device->SpuMemBlocks(), 1);
  EXPECT_EQ(device->SpuMemFree(), full);
  {
    LogCapture log;
    EXPECT_EQ(device->AllocSpuMem(0x200000), 0u);
    EXPECT_EQ(log.text(), "AllocSpuMem( 2097152 ) request failed.\n");
  }
  // Music memory: its base rounded up to 64; 48 KB at least with version 1.
  VISoundDevice::SetBgmVersion(1);
  device->InitXmMem(1000, 200000);
  // 199935 / 64 gives 3123 whole units, or 199872 bytes, starting at 1024, the next multiple of 64
  // after 1000.
  EXPECT_EQ(device->XmMemFree(), (200000u - 65) / 64 * 64);
  LogCapture log;
  EXPECT_EQ(device->AllocXmMem(100), 1024u);
  EXPECT_EQ(device->AllocXmMem(100), 1024u + 49152);
  // Each request of 100 bytes takes 49152: 199872 - 49152 = 150720, then 101568. The 120000 asked
  // for next no longer fits.
  EXPECT_EQ(log.text(), "Allocating 100 bytes for XM\nTotal remaining: 150720\n"
                        "Allocating 100 bytes for XM\nTotal remaining: 101568\n");
  log.clear();
  EXPECT_EQ(device->AllocXmMem(120000), 0u);
  EXPECT_EQ(log.text(), "Allocating 120000 bytes for XM\nAllocXmMem() FAILED\n");
  // Freed with the 100 bytes asked for, yet the whole 49152 must come back, or the free memory
  // would not join into one block.
  device->FreeXmMem(1024, 100);
  device->FreeXmMem(1024 + 49152, 100);
  EXPECT_EQ(device->XmMemBlocks(), 1);
}

TEST_F(SoundDeviceTest, SlotsCountReferences) {
  VIDictionary dictionary;
  ASSERT_EQ(dictionary.Init(0), 0);
  const uint32_t full = device->SpuMemFree();
  const int slot = makeWave();
  const int h = device->Play(slot, 0, VISOUNDCLASS_EFFECT);
  EXPECT_EQ(device->ShareSound(slot), 0);
  EXPECT_EQ(device->ShareSound(99), -1);
  VISound* s = device->Sound(slot);
  // The last release also removes the sound from the dictionary, so it must be entered there
  // first.
  ASSERT_EQ(dictionary.Add(*s, 0x1234u, VIResourceSound, slot), 0);
  EXPECT_EQ(device->ReleaseSound(slot, dictionary), 0);  // one reference left
  EXPECT_TRUE(device->IsPlaying(h));
  // A failed removal from the dictionary keeps the resource.
  VIDictionary other;
  ASSERT_EQ(other.Init(0), 0);
  // The failed call must not use up the last reference: the next release, with the right
  // dictionary, still has one to give back.
  EXPECT_EQ(device->ReleaseSound(slot, other), -1);
  EXPECT_EQ(device->Sound(slot), s);
  EXPECT_EQ(device->ReleaseSound(slot, dictionary), 0);
  EXPECT_EQ(device->Sound(slot), nullptr);
  // Destroying the sound ends its playbacks, so no voice is left reading freed sound memory.
  EXPECT_FALSE(device->IsPlaying(h));
  EXPECT_EQ(device->VoicesInUse(), 0u);
  EXPECT_EQ(device->SpuMemFree(), full);
  EXPECT_EQ(device->ReleaseSound(slot, dictionary), -1);

  // 128 slots, then none; a bad type makes nothing.
  EXPECT_EQ(device->CreateSound(static_cast<VISound::TYPE>(5), 0), -1);
  // Slots are handed out from 0 upwards, which also shows that the released wave's slot is free
  // again.
  for (int i = 0; i < VISoundDevice::kSlots; ++i) ASSERT_EQ(device->CreateSound(VISound::XM, 0), i);
  EXPECT_EQ(device->CreateSound(VISound::WAVE, 0), -1);
}

TEST_F(SoundDeviceTest, TrackerMusicUploadsModuleAfterSamplesAndPlaysOnItsChannels) {
  std::vector<uint8_t> module(300, 0);
  module[8] = 4;  // four channels
  std::vector<uint8_t> samples(5000, 0x11);
  const int slot = device->CreateSound(VISound::XM, 1);
  VIXm* xm = device->Sound(slot)->AsXm();
  ASSERT_EQ(xm->Create(device.get(), copyOf(module), 300, copyOf(samples), 5000), 0);
  EXPECT_EQ(xm->ChannelCount(), moduleChannels(module));
  xm->SetVolume(1.0f);
  xm->SetPan(0.0f);
  xm->SetRepeat(1);
  EXPECT_FALSE(xm->IsCached());
  // Music is refused just like a wave until its upload is done.
  EXPECT_EQ(device->Play(slot, 5, VISOUNDCLASS_MUSIC), -2);
  EXPECT_EQ(device->Flush(), 0);
  EXPECT_TRUE(xm->IsCached());
  // Flush also has to tell the server where the module and its samples lie.
  const VISoundServerMusic told = visoundServerMusic();
  EXPECT_EQ(told.moduleAddress, xm->ModuleAddress());
  EXPECT_EQ(told.samplesAddress, xm->SampleAddress());
  const uint8_t* inIop = hostIopPointer(xm->ModuleAddress(), 300);
  ASSERT_NE(inIop, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(inIop, inIop + 300), module);

  const int h = device->Play(slot, 5, VISOUNDCLASS_MUSIC);
  ASSERT_GE(h, 0);
  EXPECT_EQ(device->VoicesInUse(), 0b1111u);
  // Music takes one voice per channel, given as two mask words. Then come the module address,
  // repeat, pitch, volume and pan; here volume 1 is 255, not 16383 as for waves, and pan 0 is 127.
  EXPECT_EQ(queued(kVISndPlayMusic),
            (std::vector<uint32_t>{0b1111, 0, xm->ModuleAddress(), 1, 4096, 255, 127}));
  FlushIopCommand(false);
  EXPECT_TRUE(visoundServerMusic().playing);
  device->Stop(h);
  // Stopping music takes two commands with the same voice masks, one to stop the module and one to
  // silence its voices.
  EXPECT_EQ(queued(kVISndStopMusic), (std::vector<uint32_t>{0b1111, 0}));
  EXPECT_EQ(queued(kVISndKeyOff), (std::vector<uint32_t>{0b1111, 0}));
  FlushIopCommand(false);
  EXPECT_FALSE(visoundServerMusic().playing);
}

TEST_F(SoundDeviceTest, BgmStreamsFadeAndSwitch) {
  const uint32_t buffer = device->BgmBuffer();
  EXPECT_NE(buffer, 0u);
  device->StreamBgm();  // nothing asked: only the volume
  EXPECT_TRUE(visoundServerStream().name.empty());
  FlushIopCommand(false);

  // PlayBgm notes the request; the stream starts in the next StreamBgm.
  device->PlayBgm(1, "bgm\\battle02.bgm");
  device->StreamBgm();
  EXPECT_TRUE(device->IsBgmPlaying(0));
  EXPECT_EQ(visoundServerStream().name, "bgm\\battle02.bgm");  // sent at once
  EXPECT_EQ(visoundServerStream().buffer, buffer);
  EXPECT_EQ(queued(kVISndStreamVolume), (std::vector<uint32_t>{16383}));
  FlushIopCommand(false);

  // A request on channel 0 wins: the running stream fades out first.
  device->PlayBgm(0, "bgm\\battle03.bgm");
  int calls = 0;
  // The limit of 100 calls ends the loop if the switch never happens.
  while (std::string(device->BgmStream()) != "bgm\\battle03.bgm" && calls < 100) {
    device->StreamBgm();
    FlushIopCommand(false);
    ++calls;
  }
  int steps = 0;
  // Counts the steps by the same float subtraction instead of assuming 20, because 0.05 has no
  // exact float value and a small remainder can cost one more step.
  for (float level = 1.0f; level > 0.0f; level -= 0.05f) ++steps;
  EXPECT_EQ(calls, 1 + steps + 1);  // fade set, steps of 0.05 down, then the new stream
  EXPECT_EQ(visoundServerStream().name, "bgm\\battle03.bgm");

  // Stopping a channel whose request is not the stream: no fade.
  device->StopBgm(1);
  EXPECT_EQ(device->BgmFade(), 0);
  device->StopBgm(0);
  EXPECT_EQ(device->BgmFade(), -1);
  // Ends the stream at once, without waiting for the fade that StopBgm has just set.
  device->StopAllBgm();
  EXPECT_EQ(queued(kVISndStreamStop), (std::vector<uint32_t>{0}));
  EXPECT_FALSE(device->IsBgmPlaying(0));
  FlushIopCommand(false);
  EXPECT_FALSE(visoundServerStream().running);
}

TEST_F(SoundDeviceTest, CloseStopsMusicAndGivesEverythingBack) {
  // Close also frees the stream buffer, so the expected total is what is free now plus twice
  // BgmBufferSize.
  const uint32_t full = device->SpuMemFree() + 2 * VISoundDevice::BgmBufferSize();
  const int wave = makeWave();
  std::vector<uint8_t> module(64, 0);
  module[8] = 2;
  const int slot = device->CreateSound(VISound::XM, 1);
  VIXm* xm = device->Sound(slot)->AsXm();
  // Module and samples need separate arrays, since Create takes over each of them.
  ASSERT_EQ(xm->Create(device.get(), copyOf(module), 64, copyOf(module), 64), 0);
  ASSERT_EQ(device->Flush(), 0);
  device->Play(wave, 0, VISOUNDCLASS_EFFECT);
  device->Play(slot, 0, VISOUNDCLASS_MUSIC);
  FlushIopCommand(false);
  LogCapture log;
  device->DebugResources();
  EXPECT_EQ(log.text(),
            "Sound Device Memory Usage\n"
            "---------------------------------------------\n"
            "Waves             : 1\n"
            "XMs               : 1\n"
            "Total Mem         : 220 Bytes\n"
            "Sound Device Ovhd : 6016 Bytes\n"
            "---------------------------------------------\n");
  log.clear();
  EXPECT_EQ(device->Close(), 0);
  EXPECT_EQ(log.text(), "qaw!\nqaw!1\nqaw!2\nqaw!3\nqaw!4\nqaw!5\nqaw!6\nqaw!7\nqaw!8\nqaw!9\n");
  // Close queues the music stop itself, although the test never stopped that playback.
  EXPECT_EQ(queuedCount(kVISndStopMusic), 1);
  EXPECT_EQ(device->VoicesInUse(), 0u);
  EXPECT_EQ(device->Sound(wave), nullptr);
  EXPECT_EQ(device->SpuMemFree(), full);
  EXPECT_EQ(device->BgmBuffer(), 0u);
  EXPECT_EQ(device->OutputMode(), 1);
}

TEST_F(SoundDeviceTest, TheServerRefusesVoicesAndAddressesOutsideItsRange) {
  struct Case {
    int code;
    std::vector<uint32_t> args;
  } cases[] = {
      {kVISndPlayWave, {46, 0x6000, 0xFFFFFFFFu, 0, 4096, 100, 0}},
      {kVISndPiece, {65600, 0x6000}},
      {kVISndPiece, {64, 0x1FFFF0}},
      {kVISndWaveVolume, {99, 0, 1, 0}},
      {12, {}},
  };
  for (const Case& c : cases) {
    // Writes the arguments straight into the batch, past the device's own checks, so that the
    // server's checks are what is tested. Voice 46 is one past the last, 65600 is over the 65536
    // limit of a piece, and 64 bytes at 0x1FFFF0 would end at 0x200030, beyond the 2 MB of sound
    // memory.
    for (size_t i = 0; i < c.args.size(); ++i) sIopFunctionData[i] = c.args[i];
    SetIopFunction(c.code, static_cast<int>(c.args.size()));
  }
  FlushIopCommand(false);
  EXPECT_EQ(visoundServerRejected(), 5);
  EXPECT_EQ(VISoundBatchWord(sRecv, 0), 0u);
  // A stopped module answers nothing.
  hostIopStopModule(hostIopFindModule("visounddriver"));
  // Cleared so that an earlier answer cannot be taken for a new one.
  std::memset(sRecv, 0, sizeof sRecv);
  SetIopFunction(kVISndReply, 0);
  FlushIopCommand(false);
  EXPECT_EQ(VISoundBatchWord(sRecv, 2), 0u);
}

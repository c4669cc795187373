/*
 * Turns the sound library's numbered commands into calls on the emulated sound processor. A
 * register write, whether sent alone or as a batch record, goes through setParam, setSwitch or
 * setAddress, which split its entry number into core, voice and register. Batches and sample
 * transfers are read from I/O-processor memory through hostIopPointer, and a null pointer fails
 * the command. Transfers are copied before their command returns, so waiting on a channel only
 * reads a flag.
 */
#include "platform/sound/soundlib.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/hostmem.h"
#include "platform/iop/iop_memory.h"
#include "platform/sound/spu.h"

namespace {

// One flag per transfer channel. Both begin true, so a wait before the first transfer reports
// done.
bool transferDone[2] = {true, true};

HostSoundBatchObserver& observer() {
  static auto* o = new HostSoundBatchObserver;
  return *o;
}

// Indexed by entry >> 8, so the order must follow the register numbers 0x0000 to 0x0500.
constexpr HostSpuVoiceParam kVoiceParams[] = {
    HostSpuVoiceParam::VolumeLeft, HostSpuVoiceParam::VolumeRight, HostSpuVoiceParam::Pitch,
    HostSpuVoiceParam::Envelope1,  HostSpuVoiceParam::Envelope2,   HostSpuVoiceParam::EnvelopeLevel};

// Bit 0 of the entry is the core and the rest the register: 0x0A81 is master right of core 1. On
// false, *reg is left unset.
bool coreParam(uint32_t entry, int* core, HostSpuCoreParam* reg) {
  *core = entry & 1;
  switch (entry & ~1u) {
    case 0x0800: *reg = HostSpuCoreParam::Mix; return true;
    case 0x0980: *reg = HostSpuCoreParam::MasterLeft; return true;
    case 0x0A80: *reg = HostSpuCoreParam::MasterRight; return true;
    case 0x0B80: *reg = HostSpuCoreParam::EffectReturnLeft; return true;
    case 0x0C80: *reg = HostSpuCoreParam::EffectReturnRight; return true;
    case 0x0D80: *reg = HostSpuCoreParam::ExternalInLeft; return true;
    case 0x0E80: *reg = HostSpuCoreParam::ExternalInRight; return true;
    case 0x0F80: *reg = HostSpuCoreParam::DataInLeft; return true;
    case 0x1080: *reg = HostSpuCoreParam::DataInRight; return true;
    default: return false;
  }
}

bool switchReg(uint32_t entry, int* core, HostSpuSwitch* reg) {
  *core = entry & 1;
  switch (entry & ~1u) {
    case 0x1300: *reg = HostSpuSwitch::PitchModulation; return true;
    case 0x1400: *reg = HostSpuSwitch::Noise; return true;
    case 0x1500: *reg = HostSpuSwitch::KeyOn; return true;
    case 0x1600: *reg = HostSpuSwitch::KeyOff; return true;
    case 0x1700: *reg = HostSpuSwitch::EndFlags; return true;
    case 0x1800: *reg = HostSpuSwitch::DryLeft; return true;
    case 0x1900: *reg = HostSpuSwitch::EffectLeft; return true;
    case 0x1A00: *reg = HostSpuSwitch::DryRight; return true;
    case 0x1B00: *reg = HostSpuSwitch::EffectRight; return true;
    default: return false;
  }
}

// Voice entries carry the register in the high byte and voice × 2 + core in the low one: 0x0207 is
// pitch, voice 3, core 1. A low byte past the last voice falls through to coreParam, which knows
// nothing below 0x0800, so the result is -1. Values are cut to 16 bits.
int setParam(uint32_t entry, uint32_t value) {
  if (entry < 0x0600 && (entry & 0xFF) < 2 * kHostSpuVoices) {
    hostSpuSetVoiceParam(entry & 1, (entry & 0xFF) >> 1, kVoiceParams[entry >> 8],
                         static_cast<uint16_t>(value));
    return 0;
  }
  int core;
  HostSpuCoreParam reg;
  if (!coreParam(entry, &core, &reg)) return -1;
  hostSpuSetCoreParam(core, reg, static_cast<uint16_t>(value));
  return 0;
}

// Key on and key off act on the voices whose bits are set and leave the others alone; the other
// switches take the mask as their whole new value.
int setSwitch(uint32_t entry, uint32_t mask) {
  int core;
  HostSpuSwitch reg;
  if (!switchReg(entry, &core, &reg)) return -1;
  hostSpuSetSwitch(core, reg, mask);
  return 0;
}

int getSwitch(uint32_t entry) {
  int core;
  HostSpuSwitch reg;
  if (!switchReg(entry, &core, &reg)) return -1;
  return static_cast<int>(hostSpuSwitch(core, reg));
}

// The range test comes first so that the unsigned subtraction cannot wrap. With base 0x2040, entry
// 0x2045 has offset 5: core 1, voice 2.
bool voiceAddress(uint32_t entry, uint32_t base, int* core, int* voice) {
  if (entry < base || entry >= base + 2 * kHostSpuVoices) return false;
  *core = (entry - base) & 1;
  *voice = (entry - base) >> 1;
  return true;
}

int setAddress(uint32_t entry, uint32_t address) {
  int core, voice;
  if ((entry & ~1u) == 0x1D00) {
    hostSpuSetEffectEnd(entry & 1, address);
    return 0;
  }
  if (voiceAddress(entry, 0x2040, &core, &voice)) {
    hostSpuSetVoiceAddress(core, voice, HostSpuVoiceAddress::Start, address);
    return 0;
  }
  if (voiceAddress(entry, 0x2140, &core, &voice)) {
    // A loop address written here outranks the loop-start flags in the sample data until the voice
    // is next keyed on.
    hostSpuSetVoiceAddress(core, voice, HostSpuVoiceAddress::Loop, address);
    return 0;
  }
  return -1;
}

bool validCore(uintptr_t core) { return core < static_cast<uintptr_t>(kHostSpuCores); }

// The reset zeroes the dry masks, so they are opened after it. Core mix and master volumes stay at
// zero until the caller sets them.
void init() {
  HostAllocScope hostAllocScope;
  hostSpuReset(false);
  for (int c = 0; c < kHostSpuCores; ++c) {
    hostSpuSetSwitch(c, HostSpuSwitch::DryLeft, kHostSpuVoiceMask);
    hostSpuSetSwitch(c, HostSpuSwitch::DryRight, kHostSpuVoiceMask);
  }
  // Loop start makes the block its own loop address, and end with repeat sends the voice back
  // there; without repeat the voice would switch off. The remaining bytes are zero and decode to
  // silence.
  uint8_t silent[kAdpcmBlockBytes] = {0, kAdpcmFlagLoopStart | kAdpcmFlagEnd | kAdpcmFlagRepeat};
  hostSpuWrite(kSoundSilentAddress, silent, sizeof silent);
  transferDone[0] = transferDone[1] = true;
}

}  // namespace

int hostSoundLinkInit() {
  HostAllocScope hostAllocScope;
  return 0;
}

int hostSoundCommand(int command, uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d) {
  HostAllocScope hostAllocScope;
  switch (command) {
    case kSoundCmdInit:
      init();
      return 0;
    case kSoundCmdSetParam:
      return setParam(static_cast<uint32_t>(a), static_cast<uint32_t>(b));
    case kSoundCmdSetSwitch:
      return setSwitch(static_cast<uint32_t>(a), static_cast<uint32_t>(b));
    case kSoundCmdGetSwitch:
      return getSwitch(static_cast<uint32_t>(a));
    case kSoundCmdSetAddress:
      return setAddress(static_cast<uint32_t>(a), static_cast<uint32_t>(b));
    case kSoundCmdSetCoreAttr:
      // Attribute 2 is core 0 and 3 is core 1; both halve to 1, the only kind accepted.
      if ((a >> 1) != kSoundCoreAttrEffectEnable / 2) return -1;
      hostSpuSetEffectEnable(a & 1, b != 0);
      return 0;
    case kSoundCmdRunBatch: {
      uint32_t count = static_cast<uint32_t>(b);
      const uint8_t* p = hostIopPointer(static_cast<uint32_t>(a), count * sizeof(HostSoundBatchRecord));
      // Checked before the first record, so a rejected batch changes no register.
      if (!p) return -1;
      std::vector<HostSoundBatchRecord> seen;
      for (uint32_t i = 0; i < count; ++i) {
        HostSoundBatchRecord r;
        const uint8_t* q = p + i * sizeof r;
        // Fields are built from little-endian bytes, so the address needs no alignment. Bytes 01
        // 00 07 02 00 10 00 00 set parameter 0x0207 to 0x1000. The top byte is widened to unsigned
        // before its shift to keep it out of an int's sign bit.
        r.kind = static_cast<uint16_t>(q[0] | q[1] << 8);
        r.entry = static_cast<uint16_t>(q[2] | q[3] << 8);
        r.value = q[4] | q[5] << 8 | q[6] << 16 | static_cast<uint32_t>(q[7]) << 24;
        if (observer()) seen.push_back(r);
        // Results are dropped: a record with an unknown kind or entry is passed over, yet still
        // counts in the returned total.
        switch (r.kind) {
          case kSoundBatchParam: setParam(r.entry, r.value); break;
          case kSoundBatchSwitch: setSwitch(r.entry, r.value); break;
          case kSoundBatchAddress: setAddress(r.entry, r.value); break;
          default: break;
        }
      }
      // Called after the whole batch has been applied. The records live in a local vector, so an
      // observer must copy what it wants to keep.
      if (observer()) observer()(seen.data(), static_cast<int>(seen.size()));
      return static_cast<int>(count);
    }
    case kSoundCmdVoiceTransfer: {
      if (a > 1) return -1;
      uint32_t size = static_cast<uint32_t>(d);
      const uint8_t* src = hostIopPointer(static_cast<uint32_t>(b), size);
      // hostSpuWrite renders up to the present before copying, so sound already due still plays
      // from the old samples.
      if (!src || !hostSpuWrite(static_cast<uint32_t>(c), src, size)) return -1;
      transferDone[a] = true;
      return static_cast<int>(size);
    }
    case kSoundCmdWaitTransfer:
      if (a > 1) return -1;
      return transferDone[a] ? 1 : 0;
    case kSoundCmdGetEffectAttr: {
      auto* attr = reinterpret_cast<HostSoundEffectAttr*>(b);
      if (!validCore(a) || !attr) return -1;
      attr->core = static_cast<int32_t>(a);
      attr->mode = hostSpuEffectMode(static_cast<int>(a));
      attr->depthLeft = static_cast<int16_t>(hostSpuCoreParam(static_cast<int>(a), HostSpuCoreParam::EffectReturnLeft));
      attr->depthRight = static_cast<int16_t>(hostSpuCoreParam(static_cast<int>(a), HostSpuCoreParam::EffectReturnRight));
      int delay, feedback;
      hostSpuEffectDelayFeedback(static_cast<int>(a), &delay, &feedback);
      attr->delay = delay;
      attr->feedback = feedback;
      return 0;
    }
    case kSoundCmdClearEffect:
      if (!validCore(a) || b > 1) return -1;
      // The area is measured back from the core's effect end, so that address must be set first.
      // The mode given only picks the size; the core's current mode stays.
      hostSpuClearEffectArea(static_cast<int>(a), static_cast<int>(c));
      transferDone[b] = true;
      return 0;
    case kSoundCmdSetEffectMode: {
      auto* attr = reinterpret_cast<const HostSoundEffectAttr*>(b);
      if (!validCore(a) || !attr) return -1;
      // Depths in the record are not applied here; kSoundCmdSetEffectParams does that.
      hostSpuSetEffect(static_cast<int>(a), attr->mode, attr->delay, attr->feedback);
      return 0;
    }
    case kSoundCmdSetEffectParams: {
      auto* attr = reinterpret_cast<const HostSoundEffectAttr*>(b);
      if (!validCore(a) || !attr) return -1;
      hostSpuSetCoreParam(static_cast<int>(a), HostSpuCoreParam::EffectReturnLeft, static_cast<uint16_t>(attr->depthLeft));
      hostSpuSetCoreParam(static_cast<int>(a), HostSpuCoreParam::EffectReturnRight, static_cast<uint16_t>(attr->depthRight));
      // Passes the core's current mode, ignoring attr->mode, so the effect's positions in its work
      // area are kept.
      hostSpuSetEffect(static_cast<int>(a), hostSpuEffectMode(static_cast<int>(a)), attr->delay, attr->feedback);
      return 0;
    }
    default:
      return -1;
  }
}

void hostSoundObserveBatches(HostSoundBatchObserver o) {
  HostAllocScope hostAllocScope;
  observer() = std::move(o);
}

int hostSoundCopyToIop(uint32_t iopAddress, const void* source, uint32_t size) {
  HostAllocScope hostAllocScope;
  uint8_t* dst = hostIopPointer(iopAddress, size);
  if (!dst) return -1;
  // With size 0 the source is never touched and may be null.
  if (size) std::memcpy(dst, source, size);
  return 0;
}

// Network play's message trailers: per frame of a control packet, the frame
// (as its distance from the packet's last frame), a count and that many
// bytes of messages {channel, length, bytes}.
//
// Input: one byte naming the sending console (1 to 3 of four), the packet's
// last frame (32 bits; one a control packet could not carry ends the input
// there), then the trailer. The sender's frames up to the last
// are held (as if its control packet had arrived); the trailer is taken in,
// the messages of those frames are delivered to the game's handlers, and a
// trailer of the same frames is written again.
#include <algorithm>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "fuzz/netplay.h"
#include "gamecore/net/lockstep.h"
#include "gamecore/net/net.h"
#include "gamecore/net/netmsg.h"
#include "tests/gamecore/net/net_fixture.h"

FUZZ_TARGET(net_trailer) {
  FuzzInput in(data, size);
  const int source = 1 + in.u8() % 3;
  const int32_t last = static_cast<int32_t>(in.u32());
  std::vector<uint8_t> trailer = in.rest();
  fuzzMustNotStop([&] {
    FuzzNetPlay game(0, 4);
    // A trailer is read only behind a control packet whose last frame passed
    // its checks; the frames such a packet can carry (a window the table
    // holds) are held.
    if (last < 1 || last > kNetMaxFrame) return;
    const int first = std::max(1, last - 255);
    nettest::holdFrames(source, first, last);
    netReadMessageTrailer(source, last, trailer.data(), static_cast<int>(trailer.size()));
    {
      for (int f = first; f <= last; ++f) netDeliverMessages(f);
      std::vector<uint8_t> out(kNetMaxDatagramBytes);
      netWriteMessageTrailer(source, first, last, out.data(), static_cast<int>(out.size()));
    }
  });
  return 0;
}

FUZZ_SEEDS(net_trailer) {
  // Frames 8 and 10 of console 1 with messages {channel, length, bytes}: a
  // chat line (channel 1: length, cursor, sender, text, terminator) and a
  // voice status (channel 0).
  const std::vector<uint8_t> chat = {2, 0xFF, 1, 'H', 'I', 0};
  FuzzInputWriter w;
  w.u8(0).u32(10);
  w.u8(2).u8(static_cast<uint8_t>(2 + chat.size())).u8(1).u8(static_cast<uint8_t>(chat.size())).bytes(chat);
  w.u8(0).u8(3).u8(0).u8(1).u8(0x83);
  return {{"chat-and-status", w.out}};
}

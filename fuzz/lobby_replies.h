// The lobby service's replies as the lobby targets take them: a table of
// every reply class (an input's choice byte picks one), and the messages
// the seeds are made of, written as the service writes them.
#pragma once

#include <cstdint>
#include <vector>

#include "frontend/lobby/bytestream.h"

namespace OrvanService {
class OrvanResponse;
}

// How many reply classes there are.
int fuzzLobbyReplyClasses();
// A fresh reply of class `choice` (below fuzzLobbyReplyClasses()).
OrvanService::OrvanResponse* fuzzLobbyReply(int choice);
// The choice of the reply class of a message type (255 when none).
uint8_t fuzzLobbyReplyChoice(short type);

// A reply (with its result) or a notification, its fields put after the
// header.
struct FuzzLobbyMessage {
  Base::ByteStream s;
  FuzzLobbyMessage(short type, uint32_t track, bool reply, uint32_t result = 0);
  template <class T>
  FuzzLobbyMessage& operator<<(const T& v) {
    Base::put(s, v);
    return *this;
  }
  std::vector<uint8_t> bytes() const { return {s.getBuffer(), s.getBuffer() + s.getSize()}; }
};

// An 8-bit text widened.
Base::string16 fuzzLobbyText(const char* text);

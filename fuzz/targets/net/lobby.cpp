// Lobby replies and notifications: the payloads of the lobby's framed
// connection (the 10-byte reply header or 6-byte notification header, then
// the message's fields).
//
// Input: a sequence of messages, each one byte choosing how it is taken,
// then a 16-bit length and the payload. A choice below the number of reply
// classes reads the payload as that class's reply (as an answer to its
// request) and, when it reads whole, hands it to the gateway core, which
// opens its sealed texts and calls the owner; any other choice hands the
// payload to the connection as it arrives from the wire (notifications go
// to their handlers; replies whose request is unknown are dropped).
#include <memory>
#include <vector>

#include "frontend/lobby/accountmessages.h"
#include "frontend/lobby/gamemessages.h"
#include "frontend/lobby/roommessages.h"
#include "frontend/lobby/setupmessages.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "fuzz/lobby_replies.h"

namespace {

using namespace OrvanService;

class Owner : public OrvanGatewayAPI {
 public:
  // The gateway is never contacted: nothing here calls process().
  Owner() : OrvanGatewayAPI(1234, "127.0.0.1", 9) {}
  void onConnect() override {}
  void onDisconnect() override {}
  void onUpdateGameData(unsigned int, int, void*) override {}
};

}  // namespace

FUZZ_TARGET(lobby) {
  FuzzInput in(data, size);
  fuzzMustNotStop([&] {
    Owner owner;
    OrvanGatewayAPICore& core = owner.getCore();
    for (int i = 0; i < 64 && !in.empty(); ++i) {
      const int choice = in.u8();
      std::vector<uint8_t> payload = in.piece();
      if (choice < fuzzLobbyReplyClasses()) {
        std::unique_ptr<OrvanResponse> reply(fuzzLobbyReply(choice));
        Base::ByteStream s(payload.data(), static_cast<unsigned int>(payload.size()));
        Base::ByteStream::ReadIterator it = s.begin();
        reply->unpack(it);
        if (!it.malformed()) core.responseCallback(reply.get());
      } else if (GenericAPI::GenericConnection* c = core.getConnection(0)) {
        c->OnRoutePacket(nullptr, payload.data(), static_cast<int>(payload.size()));
      }
    }
  });
  return 0;
}

FUZZ_SEEDS(lobby) {
  using Message = FuzzLobbyMessage;
  auto u16 = fuzzLobbyText;
  std::vector<Base::string16> rooms = {u16("Hall"), u16("Cellar")};
  std::vector<uint32_t> counts = {3, 0};
  FuzzInputWriter replies;
  replies.u8(fuzzLobbyReplyChoice(kMsgLogin)).piece((Message(kMsgLogin, 7, true) << u16("session-1")).bytes());
  replies.u8(fuzzLobbyReplyChoice(kMsgGetPublicRooms))
      .piece((Message(kMsgGetPublicRooms, 8, true) << rooms << rooms << counts << counts).bytes());
  replies.u8(fuzzLobbyReplyChoice(kMsgGetRoom))
      .piece((Message(kMsgGetRoom, 9, true) << u16("Hall") << u16("Welcome") << rooms << rooms).bytes());
  replies.u8(fuzzLobbyReplyChoice(kMsgGetOrvanTime)).piece((Message(kMsgGetOrvanTime, 10, true) << 123456u).bytes());
  replies.u8(fuzzLobbyReplyChoice(kMsgGetServerAddress))
      .piece((Message(kMsgGetServerAddress, 11, true) << std::string("127.0.0.1") << 4000u).bytes());
  replies.u8(fuzzLobbyReplyChoice(kMsgCreatePublicGame))
      .piece((Message(kMsgCreatePublicGame, 12, true) << std::string("10.0.0.2") << 3658u).bytes());
  replies.u8(fuzzLobbyReplyChoice(kMsgLogout)).piece(Message(kMsgLogout, 13, true, 4).bytes());
  FuzzInputWriter notifications;
  notifications.u8(255).piece((Message(kMsgNotifyRoomMessage, 0, false) << u16("Hall") << u16("ann") << u16("hi")).bytes());
  notifications.u8(255).piece((Message(kMsgNotifyFriendStatus, 0, false) << u16("bob") << true).bytes());
  notifications.u8(255).piece((Message(kMsgNotifyGameDiscovered, 0, false) << std::string("10.0.0.3") << 3658u).bytes());
  notifications.u8(255).piece((Message(kMsgNotifyForcedLogout, 0, false) << std::int16_t{1}).bytes());
  notifications.u8(255).piece((Message(kMsgLogin, 5, true) << u16("unasked")).bytes());
  return {{"replies", replies.out}, {"notifications", notifications.out}};
}

/*
 * Builds lobby replies and messages for fuzzing from a table of factories. A choice is an index
 * into that table: one function turns a message type into its index, another turns an index into a
 * new reply. Messages are built separately, header first and body fields appended.
 */
#include "fuzz/lobby_replies.h"

#include <memory>

#include "frontend/lobby/accountmessages.h"
#include "frontend/lobby/gamemessages.h"
#include "frontend/lobby/roommessages.h"
#include "frontend/lobby/setupmessages.h"

namespace {

using namespace OrvanService;

using Make = OrvanResponse* (*)();
template <class R>
OrvanResponse* make() {
  return new R(nullptr);
}

// The order is part of the input format: a choice byte is an index here, so moving an entry makes
// kept inputs pick another class.
const Make kReplies[] = {
    make<ResCreateAccount>,     make<ResLogin>,           make<ResLogout>,
    make<ResTouchSession>,      make<ResDestroyAvatar>,   make<ResChangePassword>,
    make<ResChangeEmail>,       make<ResRoundTrip>,       make<ResCreateAvatar>,
    make<ResGetUserInfo>,       make<ResGetUserStats>,    make<ResGetOrvanStats>,
    make<ResGetOrvanTime>,      make<ResGetRules>,        make<ResCancelGame>,
    make<ResRecordGameOutcome>, make<ResUpdateGameData>,  make<ResCreatePrivateGame>,
    make<ResCreatePublicGame>,  make<ResDoClientDiscovery>, make<ResGetGame>,
    make<ResMatchGame>,         make<ResStartGame>,       make<ResGetRoom>,
    make<ResCreatePrivateRoom>, make<ResEnterRoom>,       make<ResGetPublicRooms>,
    make<ResLeaveRoom>,         make<ResSendRoomMessage>, make<ResSendInstantMessage>,
    make<ResAddFriend>,         make<ResRemoveFriend>,    make<ResAddIgnore>,
    make<ResRemoveIgnore>,      make<ResAddRoomModerator>, make<ResRemoveRoomModerator>,
    make<ResAddBan>,            make<ResRemoveBan>,       make<ResAddInvite>,
    make<ResRemoveInvite>,      make<ResKickAvatar>,      make<ResModifyRoomBanner>,
    make<ResGetServerAddress>,  make<ResGetEncryptionKey>,
};
constexpr int kReplyClasses = static_cast<int>(sizeof kReplies / sizeof kReplies[0]);

}  // namespace

int fuzzLobbyReplyClasses() { return kReplyClasses; }

// The caller owns the reply and must keep choice within the table, since it is used as the index
// directly.
OrvanResponse* fuzzLobbyReply(int choice) { return kReplies[choice](); }

// A type can be read only from a built reply, so each entry is built and freed in turn until the
// first match.
uint8_t fuzzLobbyReplyChoice(short type) {
  for (int i = 0; i < kReplyClasses; ++i) {
    std::unique_ptr<OrvanResponse> r(kReplies[i]());
    if (r->type == type) return static_cast<uint8_t>(i);
  }
  return 255;
}

FuzzLobbyMessage::FuzzLobbyMessage(short type, uint32_t track, bool reply, uint32_t result) {
  Base::putNumber<std::int16_t>(s, type);
  Base::putNumber<std::uint32_t>(s, track);
  // A notification has no result field, so its body starts right after track.
  if (reply) Base::putNumber<std::uint32_t>(s, result);
}

Base::string16 fuzzLobbyText(const char* text) {
  Base::string16 out;
  // Through unsigned char, byte 0xE9 widens to 0x00E9; a signed char would be sign-extended to
  // 0xFFE9.
  for (; *text; ++text) out.push_back(static_cast<unsigned char>(*text));
  return out;
}

#include "frontend/lobby/roommessages.h"

namespace OrvanService {

void ResGetPublicRooms::deliver(OrvanGatewayAPI& api, OrvanGatewayAPICore&) {
  std::uint32_t count = commonCount(getRoomNamesPtrs(), getRoomBannersPtrs(), getRoomCurSizes(), getRoomMaxSizes());
  invoke(api, arrayOf(getRoomNamesPtrs(), count), arrayOf(getRoomBannersPtrs(), count),
         arrayOf(getRoomCurSizes(), count), arrayOf(getRoomMaxSizes(), count), count);
}

unsigned int OrvanGatewayAPI::getPublicRooms(const unsigned short* sessionId, void* userData) {
  return submit<ReqGetPublicRooms, ResGetPublicRooms>(userData, sealedText(sessionId));
}

// One operation per one-text and two-text message, all alike: the sealed
// session identifier, then the texts in the order given.
#define LOBBY_ONE_TEXT_OPERATION(name, Name)                                                                        \
  unsigned int OrvanGatewayAPI::name(const unsigned short* sessionId, const unsigned short* text, void* userData) { \
    return submit<Req##Name, Res##Name>(userData, sealedText(sessionId), textOf(text));                             \
  }
#define LOBBY_TWO_TEXT_OPERATION(name, Name)                                                             \
  unsigned int OrvanGatewayAPI::name(const unsigned short* sessionId, const unsigned short* first,       \
                                     const unsigned short* second, void* userData) {                     \
    return submit<Req##Name, Res##Name>(userData, sealedText(sessionId), textOf(first), textOf(second)); \
  }

LOBBY_ONE_TEXT_OPERATION(getRoom, GetRoom)
LOBBY_ONE_TEXT_OPERATION(createPrivateRoom, CreatePrivateRoom)
LOBBY_ONE_TEXT_OPERATION(enterRoom, EnterRoom)
LOBBY_ONE_TEXT_OPERATION(leaveRoom, LeaveRoom)
LOBBY_ONE_TEXT_OPERATION(addFriend, AddFriend)
LOBBY_ONE_TEXT_OPERATION(removeFriend, RemoveFriend)
LOBBY_ONE_TEXT_OPERATION(addIgnore, AddIgnore)
LOBBY_ONE_TEXT_OPERATION(removeIgnore, RemoveIgnore)
LOBBY_TWO_TEXT_OPERATION(sendRoomMessage, SendRoomMessage)
LOBBY_TWO_TEXT_OPERATION(sendInstantMessage, SendInstantMessage)
LOBBY_TWO_TEXT_OPERATION(addRoomModerator, AddRoomModerator)
LOBBY_TWO_TEXT_OPERATION(removeRoomModerator, RemoveRoomModerator)
LOBBY_TWO_TEXT_OPERATION(addBan, AddBan)
LOBBY_TWO_TEXT_OPERATION(removeBan, RemoveBan)
LOBBY_TWO_TEXT_OPERATION(addInvite, AddInvite)
LOBBY_TWO_TEXT_OPERATION(removeInvite, RemoveInvite)
LOBBY_TWO_TEXT_OPERATION(kickAvatar, KickAvatar)
LOBBY_TWO_TEXT_OPERATION(modifyRoomBanner, ModifyRoomBanner)

#undef LOBBY_ONE_TEXT_OPERATION
#undef LOBBY_TWO_TEXT_OPERATION

}  // namespace OrvanService

// Room, chat and social messages and the events the service pushes about
// them. Every request carries the caller's session identifier, sealed with
// the session key, then its texts in the order of the operation's
// arguments, plain:
//   GetPublicRooms                                        nothing more
//   GetRoom, CreatePrivateRoom, EnterRoom, LeaveRoom      room name
//   AddFriend, RemoveFriend, AddIgnore, RemoveIgnore      avatar name
//   SendRoomMessage                                       room name, text
//   SendInstantMessage                                    avatar name, text
//   Add/RemoveRoomModerator, Add/RemoveBan, Add/RemoveInvite, KickAvatar
//                                                         room name, avatar name
//   ModifyRoomBanner                                      room name, banner
// Replies: room information for GetRoom, CreatePrivateRoom and EnterRoom,
// the public-room lists for GetPublicRooms, the result alone otherwise.
// Notifications: two or three texts (FriendStatus: a text and a flag byte),
// handed to their callbacks in wire order.
#pragma once

#include "frontend/lobby/lobbymessage.h"

namespace OrvanService {

template <short Type>
using SessionRequest = Request<Type, Base::string16>;
template <short Type>
using OneTextRequest = Request<Type, Base::string16, Base::string16>;
template <short Type>
using TwoTextRequest = Request<Type, Base::string16, Base::string16, Base::string16>;

using ReqGetPublicRooms = SessionRequest<kMsgGetPublicRooms>;
using ReqGetRoom = OneTextRequest<kMsgGetRoom>;
using ReqCreatePrivateRoom = OneTextRequest<kMsgCreatePrivateRoom>;
using ReqEnterRoom = OneTextRequest<kMsgEnterRoom>;
using ReqLeaveRoom = OneTextRequest<kMsgLeaveRoom>;
using ReqAddFriend = OneTextRequest<kMsgAddFriend>;
using ReqRemoveFriend = OneTextRequest<kMsgRemoveFriend>;
using ReqAddIgnore = OneTextRequest<kMsgAddIgnore>;
using ReqRemoveIgnore = OneTextRequest<kMsgRemoveIgnore>;
using ReqSendRoomMessage = TwoTextRequest<kMsgSendRoomMessage>;
using ReqSendInstantMessage = TwoTextRequest<kMsgSendInstantMessage>;
using ReqAddRoomModerator = TwoTextRequest<kMsgAddRoomModerator>;
using ReqRemoveRoomModerator = TwoTextRequest<kMsgRemoveRoomModerator>;
using ReqAddBan = TwoTextRequest<kMsgAddBan>;
using ReqRemoveBan = TwoTextRequest<kMsgRemoveBan>;
using ReqAddInvite = TwoTextRequest<kMsgAddInvite>;
using ReqRemoveInvite = TwoTextRequest<kMsgRemoveInvite>;
using ReqKickAvatar = TwoTextRequest<kMsgKickAvatar>;
using ReqModifyRoomBanner = TwoTextRequest<kMsgModifyRoomBanner>;

// Room information: name, banner, members and moderators (each list with
// its own count; no fixed limit, checked against the bytes left).
template <short Type, auto Callback>
class RoomInfoResponse : public Response<Type, Callback, Base::string16, Base::string16, TextList, TextList> {
 public:
  using Response<Type, Callback, Base::string16, Base::string16, TextList, TextList>::Response;
  const Base::string16& getRoomName() const { return this->template field<0>(); }
  const Base::string16& getRoomBanner() const { return this->template field<1>(); }
  const std::vector<Base::string16>& getMemberList() const { return this->template field<2>().texts; }
  const std::vector<const unsigned short*>& getMemberListPtrs() const { return this->template field<2>().pointers; }
  const std::vector<Base::string16>& getModeratorList() const { return this->template field<3>().texts; }
  const std::vector<const unsigned short*>& getModeratorListPtrs() const { return this->template field<3>().pointers; }
};

using ResGetRoom = RoomInfoResponse<kMsgGetRoom, &OrvanGatewayAPI::onGetRoom>;
using ResCreatePrivateRoom = RoomInfoResponse<kMsgCreatePrivateRoom, &OrvanGatewayAPI::onCreatePrivateRoom>;
using ResEnterRoom = RoomInfoResponse<kMsgEnterRoom, &OrvanGatewayAPI::onEnterRoom>;

// Four parallel lists, one entry per public room: names and banners
// (counted texts), current and maximum sizes (counted lists of at most
// 1,024). The callback gets one count for all four, the shortest length,
// and null arrays when it is 0.
class ResGetPublicRooms
    : public ResponseFields<kMsgGetPublicRooms, &OrvanGatewayAPI::onGetPublicRooms, TextList, TextList,
                            Base::AutoArray<unsigned int>, Base::AutoArray<unsigned int>> {
 public:
  using ResponseFields::ResponseFields;
  const std::vector<Base::string16>& getRoomNames() const { return field<0>().texts; }
  const std::vector<const unsigned short*>& getRoomNamesPtrs() const { return field<0>().pointers; }
  const std::vector<Base::string16>& getRoomBanners() const { return field<1>().texts; }
  const std::vector<const unsigned short*>& getRoomBannersPtrs() const { return field<1>().pointers; }
  const std::vector<unsigned int>& getRoomCurSizes() const { return field<2>().items; }
  const std::vector<unsigned int>& getRoomMaxSizes() const { return field<3>().items; }
  void deliver(OrvanGatewayAPI& api, OrvanGatewayAPICore&) override;
};

using ResLeaveRoom = ResultResponse<kMsgLeaveRoom, &OrvanGatewayAPI::onLeaveRoom>;
using ResSendRoomMessage = ResultResponse<kMsgSendRoomMessage, &OrvanGatewayAPI::onSendRoomMessage>;
using ResSendInstantMessage = ResultResponse<kMsgSendInstantMessage, &OrvanGatewayAPI::onSendInstantMessage>;
using ResAddFriend = ResultResponse<kMsgAddFriend, &OrvanGatewayAPI::onAddFriend>;
using ResRemoveFriend = ResultResponse<kMsgRemoveFriend, &OrvanGatewayAPI::onRemoveFriend>;
using ResAddIgnore = ResultResponse<kMsgAddIgnore, &OrvanGatewayAPI::onAddIgnore>;
using ResRemoveIgnore = ResultResponse<kMsgRemoveIgnore, &OrvanGatewayAPI::onRemoveIgnore>;
using ResAddRoomModerator = ResultResponse<kMsgAddRoomModerator, &OrvanGatewayAPI::onAddRoomModerator>;
using ResRemoveRoomModerator = ResultResponse<kMsgRemoveRoomModerator, &OrvanGatewayAPI::onRemoveRoomModerator>;
using ResAddBan = ResultResponse<kMsgAddBan, &OrvanGatewayAPI::onAddBan>;
using ResRemoveBan = ResultResponse<kMsgRemoveBan, &OrvanGatewayAPI::onRemoveBan>;
using ResAddInvite = ResultResponse<kMsgAddInvite, &OrvanGatewayAPI::onAddInvite>;
using ResRemoveInvite = ResultResponse<kMsgRemoveInvite, &OrvanGatewayAPI::onRemoveInvite>;
using ResKickAvatar = ResultResponse<kMsgKickAvatar, &OrvanGatewayAPI::onKickAvatar>;
using ResModifyRoomBanner = ResultResponse<kMsgModifyRoomBanner, &OrvanGatewayAPI::onModifyRoomBanner>;

// Events about rooms, chat and friends.
template <short Type, auto Callback>
using TwoTextNotification = Notification<Type, Callback, Base::string16, Base::string16>;
template <short Type, auto Callback>
using ThreeTextNotification = Notification<Type, Callback, Base::string16, Base::string16, Base::string16>;

using NotifyInstantMessage = TwoTextNotification<kMsgNotifyInstantMessage, &OrvanGatewayAPI::notifyInstantMessage>;
using NotifyRoomMessage = ThreeTextNotification<kMsgNotifyRoomMessage, &OrvanGatewayAPI::notifyRoomMessage>;
// The friend's avatar name, then a flag byte (any value but 0 is true).
using NotifyFriendStatus =
    Notification<kMsgNotifyFriendStatus, &OrvanGatewayAPI::notifyFriendStatus, Base::string16, bool>;
using NotifyEnterRoom = TwoTextNotification<kMsgNotifyEnterRoom, &OrvanGatewayAPI::notifyEnterRoom>;
using NotifyLeaveRoom = TwoTextNotification<kMsgNotifyLeaveRoom, &OrvanGatewayAPI::notifyLeaveRoom>;
using NotifyKickRoom = ThreeTextNotification<kMsgNotifyKickRoom, &OrvanGatewayAPI::notifyKickRoom>;
using NotifyKickAvatar = TwoTextNotification<kMsgNotifyKickAvatar, &OrvanGatewayAPI::notifyKickAvatar>;
using NotifyModeratorAddedRoom =
    ThreeTextNotification<kMsgNotifyModeratorAddedRoom, &OrvanGatewayAPI::notifyModeratorAddedRoom>;
using NotifyModeratorAddedAvatar =
    TwoTextNotification<kMsgNotifyModeratorAddedAvatar, &OrvanGatewayAPI::notifyModeratorAddedAvatar>;
using NotifyModeratorRemovedRoom =
    ThreeTextNotification<kMsgNotifyModeratorRemovedRoom, &OrvanGatewayAPI::notifyModeratorRemovedRoom>;
using NotifyModeratorRemovedAvatar =
    TwoTextNotification<kMsgNotifyModeratorRemovedAvatar, &OrvanGatewayAPI::notifyModeratorRemovedAvatar>;
using NotifyAddBanRoom = ThreeTextNotification<kMsgNotifyAddBanRoom, &OrvanGatewayAPI::notifyAddBanRoom>;
using NotifyAddBanAvatar = TwoTextNotification<kMsgNotifyAddBanAvatar, &OrvanGatewayAPI::notifyAddBanAvatar>;
using NotifyRemoveBanRoom = ThreeTextNotification<kMsgNotifyRemoveBanRoom, &OrvanGatewayAPI::notifyRemoveBanRoom>;
using NotifyRemoveBanAvatar = TwoTextNotification<kMsgNotifyRemoveBanAvatar, &OrvanGatewayAPI::notifyRemoveBanAvatar>;
using NotifyAddInviteRoom = ThreeTextNotification<kMsgNotifyAddInviteRoom, &OrvanGatewayAPI::notifyAddInviteRoom>;
using NotifyAddInviteAvatar = TwoTextNotification<kMsgNotifyAddInviteAvatar, &OrvanGatewayAPI::notifyAddInviteAvatar>;
using NotifyRemoveInviteRoom =
    ThreeTextNotification<kMsgNotifyRemoveInviteRoom, &OrvanGatewayAPI::notifyRemoveInviteRoom>;
using NotifyRemoveInviteAvatar =
    TwoTextNotification<kMsgNotifyRemoveInviteAvatar, &OrvanGatewayAPI::notifyRemoveInviteAvatar>;
using NotifyRoomBanner = TwoTextNotification<kMsgNotifyRoomBanner, &OrvanGatewayAPI::notifyRoomBanner>;

}  // namespace OrvanService

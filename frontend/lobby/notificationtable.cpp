// Which notification class reads each notification type.
#include "frontend/lobby/accountmessages.h"
#include "frontend/lobby/gamemessages.h"
#include "frontend/lobby/roommessages.h"

namespace OrvanService {

NotificationHandler builtInNotificationHandler(int type) {
  switch (type) {
    case kMsgNotifyAddBanAvatar:
      return &handleNotification<NotifyAddBanAvatar>;
    case kMsgNotifyAddBanRoom:
      return &handleNotification<NotifyAddBanRoom>;
    case kMsgNotifyAddInviteAvatar:
      return &handleNotification<NotifyAddInviteAvatar>;
    case kMsgNotifyAddInviteRoom:
      return &handleNotification<NotifyAddInviteRoom>;
    case kMsgNotifyEnterRoom:
      return &handleNotification<NotifyEnterRoom>;
    case kMsgNotifyFriendStatus:
      return &handleNotification<NotifyFriendStatus>;
    case kMsgNotifyInstantMessage:
      return &handleNotification<NotifyInstantMessage>;
    case kMsgNotifyKickAvatar:
      return &handleNotification<NotifyKickAvatar>;
    case kMsgNotifyKickRoom:
      return &handleNotification<NotifyKickRoom>;
    case kMsgNotifyLeaveRoom:
      return &handleNotification<NotifyLeaveRoom>;
    case kMsgNotifyModeratorAddedAvatar:
      return &handleNotification<NotifyModeratorAddedAvatar>;
    case kMsgNotifyModeratorAddedRoom:
      return &handleNotification<NotifyModeratorAddedRoom>;
    case kMsgNotifyModeratorRemovedAvatar:
      return &handleNotification<NotifyModeratorRemovedAvatar>;
    case kMsgNotifyModeratorRemovedRoom:
      return &handleNotification<NotifyModeratorRemovedRoom>;
    case kMsgNotifyRemoveBanAvatar:
      return &handleNotification<NotifyRemoveBanAvatar>;
    case kMsgNotifyRemoveBanRoom:
      return &handleNotification<NotifyRemoveBanRoom>;
    case kMsgNotifyRemoveInviteAvatar:
      return &handleNotification<NotifyRemoveInviteAvatar>;
    case kMsgNotifyRemoveInviteRoom:
      return &handleNotification<NotifyRemoveInviteRoom>;
    case kMsgNotifyRoomBanner:
      return &handleNotification<NotifyRoomBanner>;
    case kMsgNotifyRoomMessage:
      return &handleNotification<NotifyRoomMessage>;
    case kMsgNotifyGameDiscovered:
      return &handleNotification<NotifyGameDiscovered>;
    case kMsgNotifyClientReqConnect:
      return &handleNotification<NotifyClientReqConnect>;
    case kMsgNotifyClientDiscovered:
      return &handleNotification<NotifyClientDiscovered>;
    case kMsgNotifyForcedLogout:
      return &handleNotification<NotifyForcedLogout>;
    default:
      return nullptr;
  }
}

}  // namespace OrvanService

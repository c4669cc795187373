// The player in the draw pass: the pick-up prompt, the marker ring of a
// shared game, the glows of healing, hurt and stun as ambient light, the
// body with its hair and beard, the hands' glow while casting and the busy
// icon over a remote player.
#include "gamecore/player/playerdraw.h"

#include <cmath>
#include <cstring>

#include "gamecore/graphics/draw2d.h"
#include "gamecore/graphics/light.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/net/net.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gameconfig.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/player/armorcache.h"
#include "gamecore/player/playerframe.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/world/world.h"
#include "gamecore/player/shop.h"
#include "gamecore/player/inventory.h"
#include "gamecore/props/fxweapon.h"
#include "gamecore/ui/hud.h"
#include "gamecore/ui/dialog.h"
#include "gamecore/ui/cutscene.h"

// The strength of each player's healing glow, kept between 0 and 60 by msg_draw and moved by 3 a
// draw so that it fades in and out.
int16_t healColor[4];
uint8_t shipOn = 0;
// Phase of the healing pulse in 16-bit angle units. It gains 800 a draw, so a cycle takes about 82
// draws, and it may wrap freely.
int16_t healPulse[4];
int32_t charAnimTest = 0;

ParticleDef blueSpark(57, 59, 100, 154, 56, 43, 100, -74, 48.432f, 9.295f, -3.561f, 1, 1, 48, nullptr);
ParticleDef redSpark(100, 57, 59, 154, 100, 56, 43, -74, 48.432f, 9.295f, -3.561f, 1, 1, 9, nullptr);
ParticleDef fuseParticle(255, 255, 255, 255, 0, 0, 0, 0, 8.0f, 3.0f, -5.0f, 1, 1, 0, nullptr);
namespace playerfx {
ParticleDef smokeParticle(100, 44, 0, 23, -77, -54, 0, 0, 26.0f, 21.0f, -3.88f, 2, 0, 5, nullptr);
}  // namespace playerfx

namespace {

constexpr float kFarDetail = 5.0f;
constexpr float kNearRange = 360.0f;
constexpr float kDetailPerUnit = 0.0180556f;
constexpr float kCameraNear = 84.0f;
constexpr int kRingSprites = 45;
// One degree in the engine's angle units, 65536 / 360. The ring's 45 sprites stand 8 degrees apart
// and so close the circle.
constexpr float kDegree = 182.044f;
constexpr float kShipRaise = 5.8f;

// How far p lies in front of the camera along its view axis.
float depthInView(Point3 p) {
  // Projects p onto the normalised view axis. The result is negative behind the camera, and 0 when
  // camera and view centre coincide and there is no axis to measure along.
  Point3 axis = {worldViewCenter.x - worldCameraPos.x, worldViewCenter.y - worldCameraPos.y,
                 worldViewCenter.z - worldCameraPos.z};
  const float len = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
  if (len <= 0.0f) return 0.0f;
  return ((p.x - worldCameraPos.x) * axis.x + (p.y - worldCameraPos.y) * axis.y + (p.z - worldCameraPos.z) * axis.z) /
         len;
}

bool inCutSceneKeepingPlayers() {
  return std::strcmp(levelName.current, "bronzeht") == 0 || std::strcmp(levelName.current, "gnomehub") == 0;
}

}  // namespace

// Maps depth to a detail figure from 1 to 5 for setupHalo. From 360 outwards it is 5; at 250 it is
// 5 - 110 * 0.0180556, about 3; below roughly 138 the lower limit of 1 holds.
float playerAttachmentDetail(float depth) {
  const float d = std::fabs(depth);
  if (d >= kNearRange) return kFarDetail;
  const float f = kFarDetail - (kNearRange - d) * kDetailPerUnit;
  return f < 1.0f ? 1.0f : f;
}

uint32_t playerRingColour(int n, int frame) {
  const playerStruct& rec = player[n < 0 ? 0 : (n > 3 ? 3 : n)];
  uint32_t colour = playerGetMarkerColor(n > 3 ? 3 : n, 0) & 0xFFFFFFu;
  // Below a third of full health the ring turns black for two frames out of every four, so it
  // blinks. The test on maxHealth prevents a division by zero.
  if (rec.maxHealth > 0.0f && rec.health / rec.maxHealth < 0.3333f && (frame & 2)) colour = 0;
  return colour;
}

// Draws a ring of sprites at the player's feet in a shared game. The dead, players in a vehicle
// and scenes with dialogue get none.
void Player::maybeDrawMultiPlayerMarkers() {
  const int n = playerNumber;
  if (vehicle || nmPlayers <= 1 || !gameMultiPlayerMarkersOn || DLG_Active() || player[n].health <= 0.0f) return;
  if (netGetCameraCustomControl(n) && !(flags & kPlayerBusy)) return;
  // The phase moves 562 a frame, about 117 frames to a cycle, and the player number shifts it so
  // that the rings do not pulse in step. The mask keeps the product well inside an int.
  const float s = isin(562 * (500 * n + (frameNm & 0xFFFF)));
  // Radius and opacity share one sine: the radius runs from 19 to 21 while the alpha runs from 43
  // to 71.
  const float r = 20.0f + s;
  const int alpha = static_cast<int>(57.0f + 14.0f * s);
  const uint32_t c = playerRingColour(n, frameNm);
  for (int i = 0; i < kRingSprites; ++i) {
    const int a = static_cast<int>(i * 8 * kDegree);
    const Point3 at = {pos.x + icos(a) * r, pos.y + isin(a) * r, pos.z};
    P_FaceSprite(at, 1822.0f, 6.0f, c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, alpha, haloTexture5, 0, 0);
  }
}

// The shield model holds one part per character type.
constexpr int kShieldPart[10] = {1, 0, 9, 8, 7, 6, 5, 4, 3, 2};

// Returns bit 1 for hidden hair and bit 2 for a hidden beard. The caller passes null for an empty
// slot, and that piece then hides nothing.
int playerHiddenHead(int type, const item::itemTableEntry* head, const item::itemTableEntry* body) {
  bool hair = false, beardKept = false;
  // A helmet hides hair and beard, but not a circlet, nor an Osrani woman's
  // plain hood; her long cloth robe hides them, as chain does a dark elf
  // woman's. Leather helmets leave the beard, as any head piece does an
  // Osrani man's.
  if (head && head->name) {
    if (!std::strstr(head->name, "circlet") && !(type == 7 && head->model && std::strstr(head->model, "cloth1")))
      hair = true;
    if (std::strstr(head->name, "leatherhelmet") || type == 6) beardKept = true;
  }
  if (body && body->name) {
    if (type == 7 && body->model && std::strstr(body->model, "cloth3body")) hair = true;
    if (type == 9 && std::strstr(body->name, "chain")) hair = true;
  }
  // The beard is hidden only along with the hair, so the result is 0, 1 or 3. A leather helmet
  // gives 1; chain on type 9 with nothing on the head gives 3.
  return (hair ? 1 : 0) | (hair && !beardKept ? 2 : 0);
}

bool playerShowsSlot(const Player& p, int s, const item::itemTableEntry* row) {
  // A negative cache index marks a slot that has no piece to draw. The range test on s must come
  // before that lookup.
  if (!row || s < 0 || s >= 16 || equipmentSlot2Cache[s] < 0) return false;
  // This looks at the slot named in the item's table row, while s is the slot the item is worn in;
  // the tests further down use one or the other.
  if (row->slot == item::kSlotRing || row->slot == item::kSlotSecondRing || row->slot == item::kSlotNeck ||
      row->slot == item::kSlotAmmunition || row->slot == item::kSlotEar)
    return false;
  if ((levelFlags & 0x10000000u) && !interfaceOn &&
      (row->slot == item::kSlotWeapon || row->slot == item::kSlotBothHands || row->slot == item::kSlotShield))
    return false;
  // Relies on the numbering of the slots: those up to kSlotBothHands drop out together once the
  // shot is released or a vehicle is used.
  if (s <= item::kSlotBothHands && (p.shotReleased || p.vehicle)) return false;
  // The shield stays unseen while the active set holds a weapon of class 4. playerNumber is
  // checked first because it indexes the player records.
  if (s == item::kSlotShield && p.playerNumber >= 0 && p.playerNumber < 4) {
    const playerStruct& rec = player[p.playerNumber];
    const item::description* active = rec.itemAt(rec.weaponSet[rec.activeWeaponSet & 1]);
    if (active && active->entry() && active->entry()->weaponClass == 4) return false;
  }
  return true;
}

// Draws worn pieces, hair and beard onto the body's draw record, so msg_draw must draw the body
// first. activeChunks starts with every part set and loses those a piece covers.
void Player::drawAttachments(_drawRecord* body, float detail) {
  activeChunks = ~uint64_t{0};
  if (charAnimTest >= kCharAnimTestParts && bodyModel) activeChunks = modelGetActiveChunks(bodyModel, 1);
  if (!body || !bodyModel || playerNumber < 0 || playerNumber >= 4) return;
  playerStruct& rec = player[playerNumber];
  const int type = rec.characterType;
  // An unknown character type falls back to look 0 for the piece cache.
  const int look = type >= 0 && type <= 9 ? type : 0;
  for (int s = 0; s < 16 && gamePlayersPresent; ++s) {
    item::description* d = rec.equipped(s);
    const item::itemTableEntry* row = d ? d->entry() : nullptr;
    if (!playerShowsSlot(*this, s, row)) continue;
    _modelHeader* model = nullptr;
    _texture* texture = nullptr;
    // An item with its own model comes from the player's piece cache. Without one, only slots up
    // to the shield fall back to the shared proxy mesh; a piece lacking model or texture is
    // skipped.
    if (row->model) {
      playerCachedPiece(playerNumber, equipmentSlot2Cache[s], look, d, &model, &texture);
    } else if (s <= item::kSlotShield) {
      const item::proxyMesh& proxy = item::globalItem[item::getProxyMeshId(d)];
      model = proxy.resolvedModel;
      texture = proxy.resolvedTexture;
    }
    if (!model || !texture) continue;
    item::setupHalo(d, detail);
    unsigned long parts = ~0ul;
    // The shield part number is used as a bit position: type 2 has part 9 and so the mask 1 << 9.
    if (s == item::kSlotShield) parts = modelGetActiveChunks(model, 1 << (type >= 0 && type <= 9 ? kShieldPart[type] : 0));
    const bool second = s == item::kSlotSecondWeapon;
    // The flip is an optional draw parameter that would carry over to the next piece, so it is
    // reset straight after the second weapon is drawn.
    if (second && type == 2) modelSetAttachmentFlip();
    modelDrawAttachment(model, texture, 1, bodyModel, body, parts, second ? 1 : -1, 0);
    if (second) modelResetOptionalParams();
    // The armour takes the place of the body's parts it covers.
    activeChunks &= ~modelGetActiveChunks(model, 1);
  }
  const item::description* head = rec.equipped(item::kSlotHead);
  const item::description* worn = rec.equipped(item::kSlotBody);
  const int hidden = playerHiddenHead(type, head ? head->entry() : nullptr, worn ? worn->entry() : nullptr);
  if (!(hidden & 1) && hairModel) {
    // Cleared so that halos set up for the last worn piece are not drawn on the hair.
    nmHalos = 0;
    modelDrawAttachment(hairModel, hairTexture, 1, bodyModel, body, ~0ul, -1, 0);
    activeChunks &= ~modelGetActiveChunks(hairModel, 1);
  }
  if (!(hidden & 2) && beardModel) {
    nmHalos = 0;
    modelDrawAttachment(beardModel, beardTexture, 1, bodyModel, body, ~0ul, -1, 0);
    activeChunks &= ~modelGetActiveChunks(beardModel, 1);
  }
  modelResetOptionalParams();
}

// Draws one player: first the reasons to skip, then the ring, then the ambient glows, which must
// be set before the body and reset after it, and last the hand glow and the busy icon.
void Player::msg_draw() {
  const int n = playerNumber;
  if (n < 0 || n >= 4) return;
  // During a cut scene with its own player figure the ordinary players are left out, except in the
  // two levels named above.
  if (cutMode && !isCutScenePlayer && thereIsACutPlayer && !inCutSceneKeepingPlayers()) {
    culled = 1;
    return;
  }
  const bool cameraControl = netGetCameraCustomControl(n) != 0;
  if (!gameIsPaused() && !gameControlPaused && !DLG_Active() && !cameraControl && !hudNetWaiting &&
      netPlayerIsLocal(n))
    playerItemScan(nullptr, 1);
  // When the camera is under custom control, a player nearer than 84 along the view axis, or
  // behind the camera, is not drawn.
  if (cameraControl && depthInView(pos) < kCameraNear) {
    culled = 1;
    return;
  }
  culled = 0;
  // Players vanish for eight frames around the shop's frame: with shopActiveFrame at 100, frames
  // 96 to 103. culled is already 0 here, so this does not count as culling.
  if ((frameNm >= shopActiveFrame - 4 && frameNm < shopActiveFrame + 4) || gameHidePlayers || !gamePlayersPresent)
    return;
  maybeDrawMultiPlayerMarkers();

  // The glows as ambient light.
  playerStruct& rec = player[n];
  // The glows share this array and are applied in turn. Effect marks replace the healing glow and
  // the countdown replaces both, so the order sets the priority.
  short offset[4] = {0, 0, 0, 0};
  if (flags & kObjNeverTarget) {
    lightSetAmbientOffset(offset);
  } else if (rec.pendingHealth > 0.1f) {
    // Once less than 0.8 is pending the glow fades by 3 a draw; above that it climbs to 60. At
    // zero the pulse restarts too, so the next healing begins from the same phase.
    if (rec.pendingHealth < 0.8f) {
      healColor[n] = static_cast<int16_t>(healColor[n] - 3);
      if (healColor[n] <= 0) healColor[n] = 0, healPulse[n] = 0;
    } else if (healColor[n] < 60) {
      healColor[n] = static_cast<int16_t>(healColor[n] + 3 > 60 ? 60 : healColor[n] + 3);
    }
    healPulse[n] = static_cast<int16_t>(healPulse[n] + 800);
    // At full strength the glow swings between 36 and 84. While fading in or out the sine can take
    // it below zero, hence the limit.
    const float glow = healColor[n] + 24.0f * isin(healPulse[n]);
    offset[0] = static_cast<short>(glow < 0.0f ? 0.0f : glow);
    lightSetAmbientOffset(offset);
  }
  bool marked = false;
  for (int32_t m : effectMarks) marked |= m != 0;
  if (marked) {
    for (int i = 0; i < 4; ++i) offset[i] = static_cast<short>(effectAmbient[i]);
    lightSetAmbientOffset(offset);
  }
  if (noControlCountdown != 0) {
    const int c = noControlCountdown;
    // The last two channels get twice the first two, and all fade with the countdown: at 10 they
    // are 75, 75, 150 and 150.
    offset[0] = offset[1] = static_cast<short>(7.5f * c);
    offset[2] = offset[3] = static_cast<short>(15 * c);
    lightSetAmbientOffset(offset);
  }

  if (shipOn) {
    // The players travel as the ship: it is drawn in the player's place.
    auto* ship = static_cast<_modelHeader*>(lumpFindResource("ship.lmp", "ship.vif"));
    auto* timber = static_cast<_texture*>(lumpFindResource("ship.lmp", "ship.tex"));
    if (ship && timber) {
      const Point3 at = {pos.x, pos.y, pos.z + kShipRaise};
      Matrix34 m;
      matMakeTransYaw(&m, at, yaw);
      modelDraw(ship, timber, 1, at, &m, nullptr, ~0ul, nullptr, 0);
    }
  } else if (bodyModel) {
    // The record returned for the body is what the worn pieces attach to, so it goes straight to
    // drawAttachments.
    _drawRecord* body = draw(bodyModel, bodyTexture, nullptr);
    drawAttachments(body, playerAttachmentDetail(depthInView(pos)));
  }
  // Ends the ambient offset here, so the hand glow, the icon and later objects are not tinted by
  // it.
  lightResetOptionalParams();

  // The hands glow while a spell is cast.
  if (spellAlpha[n] > 0 && bodyModel) {
    const float depth = 8000.0f + 250.0f * isin(frameAngle(1024));
    // Points 0 and 1 are the same two that playerHandPoint averages for the block sparks.
    for (int point = 0; point < 2; ++point) {
      Point3 hand, dir;
      modelGetCharAttachmentPos(bodyModel, pos, yaw, &anim, point, &hand, &dir, 1.0f);
      P_FaceSprite(hand, depth, 5.0f, haloColor[n][0], haloColor[n][1], haloColor[n][2], spellAlpha[n], haloTexture1,
                   0, 2);
    }
  }

  // A remote player busy in a menu shows the busy icon.
  if (netNetworkMode && !netPlayerIsLocal(n) && (flags & kPlayerBusy) && !DLG_Active()) {
    if (auto* icon = static_cast<_texture*>(lumpFindResource("icons.lmp", "busy.tex"))) {
      Point3 above = {pos.x, pos.y, pos.z + 84.0f}, screen;
      worldWorldToScreen(&screen, &above);
      // The alpha swings between 96 and 128, so it fits the top byte it is shifted into.
      const int alpha = static_cast<int>(112.0f + 16.0f * isin(frameAngle(1024)));
      _textureDrawColor(icon, static_cast<int>(screen.x) / 2 + 229, static_cast<int>(screen.y) + 178, 5,
                        0x808080u | (static_cast<uint32_t>(alpha) << 24));
    }
  }
}

// Runs the effects of the active weapon and the off-hand weapon. Unlike the draw pass above, it
// must run once a frame, which is why a duplicate or replayed player returns early.
void Player::playerDrawWeaponEffects(float scale) {
  if (playerNumber < 0 || playerNumber >= 4) return;
  // In network play the local player's prediction copy runs them, once.
  if (netNetworkMode && netPlayerIsLocal(playerNumber) && localPredictedPlayer && localPredictedPlayer != this) return;
  // A fast-forward replays frames already shown: their swooshes and sparks
  // would be drawn twice.
  if (flags & kPlayerFastForward) return;
  playerStruct& rec = player[playerNumber];
  item::description* weapons[2] = {rec.itemAt(rec.weaponSet[rec.activeWeaponSet & 1]), rec.itemAt(rec.offHandWeapon)};
  const int look = rec.characterType >= 0 && rec.characterType <= 9 ? rec.characterType : 0;
  const int attacking = state == 1 || state == 6 ? 1 : 0;
  for (item::description* weapon : weapons) {
    const item::itemTableEntry* row = weapon ? weapon->entry() : nullptr;
    if (!row) continue;
    // Finds where the weapon is held; any answer outside 0 to 2 means it is not in a hand and is
    // passed over.
    const int hand = inventoryItemCheckSlot(playerNumber, weapon);
    if (hand < 0 || hand > 2) continue;
    // Indexed by the hand just found, this gives the piece cache entry that holds the weapon's
    // model.
    static constexpr int kHandCache[3] = {7, 8, 6};
    _modelHeader* model = nullptr;
    if (row->model) {
      _texture* texture = nullptr;
      playerCachedPiece(playerNumber, kHandCache[hand], look, weapon, &model, &texture);
    } else {
      model = item::globalItem[item::getProxyMeshId(weapon)].resolvedModel;
    }
    if (!model) continue;
    // Hand 1 uses the second effect block, hands 0 and 2 the first. These are the blocks in which
    // playerAttackEnemy leaves the blood kind and drip count after a hit.
    fxRunWeapon(weapon, model, reinterpret_cast<fxWeaponState*>(rec.weaponEffect[hand == 1 ? 1 : 0]), pos, yaw,
                bodyModel, &anim, scale, attacking, hand == 1 ? 1 : 0, 1.0f, nullptr);
  }
}

/*
 * Shows a scene character that loops one idle animation while five separate pieces turn around it.
 * Running only advances the animation; the spin is worked out from the clock at draw time, so no
 * angle is stored. State changes that would make it fight, move or fall are turned away in
 * setState.
 */
#include "gamecore/creatures2/merivel.h"

#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/model.h"
#include "gamecore/objects/object.h"

static_assert(creatureFitsPool<Merivel>(), "the scene character fits the large object block");

GameObject::resourceMap merivelResourceMap[] = {
    {"merivel.lmp"}, {"merivel.vif"}, {"merivel.tex"}, {"idle.anm"},    {"parts_1.vif"},
    {"parts_1.tex"}, {"parts_2.vif"}, {"parts_2.tex"}, {"parts_3.vif"}, {"parts_3.tex"},
    {"parts_4.vif"}, {"parts_4.tex"}, {"parts_5.vif"}, {"parts_5.tex"}, {nullptr}};

// The product is unsigned, so a large clock wraps instead of overflowing, and the cast keeps the
// low 16 bits as the angle. Piece 2 at clock 20 gives 81920, which wraps to 16384, a quarter turn;
// it goes round once in 16 ticks. Piece 5 takes the default and turns backwards.
MerivelSpin merivelPieceSpin(int piece, int32_t t) {
  const uint32_t u = static_cast<uint32_t>(t);
  switch (piece) {
    case 1: return {2, static_cast<int16_t>(u * 128u)};
    case 2: return {1, static_cast<int16_t>(u * 4096u)};
    case 3: return {0, static_cast<int16_t>(u * 256u)};
    case 4: return {2, static_cast<int16_t>(u * 1024u)};
    default: return {2, static_cast<int16_t>(0u - u * 512u)};
  }
}

Merivel::Merivel(Point3 position, short y, char** tagList) : Creature(position, y, merivelResourceMap, 10.0f, tagList) {
  setParameters(1.4f, 1.2f, 1.0f, 1.0f, 1.0f, 1);
  // Set after setParameters, so this health stands whatever that call worked out.
  health = 1000.0f;
  turnSpeed = 1.2f;
  radius = 15.0f;
  flags |= kObjNeverTarget | kObjFriendly;
  creatureFlags |= kCreatureBleeds | kCreatureSoundFlesh;
  for (float& r : resistances) r = 1.0f;
  scale = 1.0f;
  speed = 0.0f;
  active = 0;
  state = kStateIdle;
  stateTimer = 0;
  animInitState(&anim);
  if (AnimationHeader* idle = animationRow(kMerivelIdle)) animAdd(&anim, idle, kAnimLoop);
  objectRemoveFromRunList(this);
  objectAddToSlowRunList(this);
  finishConstruction();
}

// No damage handler runs: blows never bring it down.
void Merivel::msg_run() {
  if (everyFrame(getModel())) return;
  objectActivationCheck(600);
  creatureAdvanceAnimation(1.0f);
}

void Merivel::setState(int s) {
  switch (s) {
    case kStateIdle:
      blendToRow(kMerivelIdle, 0.3f, 3);
      break;
    case 1:
    case 3:
    case 5:
    case 6:
    case 8:
    case 9:
    case 10:
      // Returning here skips the assignment at the end, so the old state stays.
      return;  // it never fights, moves or falls
    default:
      break;
  }
  state = static_cast<int16_t>(s);
}

void Merivel::msg_draw() {
  _modelHeader* body = getModel();
  draw(body, static_cast<_texture*>(resource(kMerivelTexture)), nullptr);
  // Without a body there are no attachment points to hang the pieces on.
  if (!body) return;
  for (int k = 1; k <= 5; ++k) {
    // Piece models and textures alternate from row 4, so piece 3 uses rows 8 and 9.
    auto* piece = static_cast<_modelHeader*>(resource(kMerivelPieces + 2 * (k - 1)));
    if (!piece) continue;
    Point3 at{}, dir{};
    modelGetCharAttachmentPos(body, pos, yaw, &anim, k - 1, &at, &dir, 1.0f);
    Matrix34 m;
    matMakeTrans(&m, at);
    const MerivelSpin spin = merivelPieceSpin(k, clock);
    // The rotation goes onto a matrix already moved to the attachment point, and a fresh matrix is
    // built for each piece so that spins do not add up.
    matRot(&m, spin.axis, spin.angle);
    modelDraw(piece, static_cast<_texture*>(resource(kMerivelPieces + 2 * (k - 1) + 1)), 1, at, &m, nullptr,
              static_cast<unsigned long>(-1), nullptr, 0);
  }
}

GameObject* makeMerivel(Point3 pos, short yaw, char** tags) { return creatureMake<Merivel>(pos, yaw, tags); }

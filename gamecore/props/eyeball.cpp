/*
 * Runs four small level props: an eye that turns towards its enemy, a pad that gives off
 * particles, a weather record and a sound that starts and stops with its activation. The eye, the
 * pad and the sound put themselves on the slow run list and do their work in msg_run. The weather
 * does nothing when run; it registers itself in a file-wide pointer that weatherOfLevel returns.
 */
#include "gamecore/props/eyeball.h"

#include "gamecore/graphics/model.h"
#include "gamecore/objects/object.h"
#include "gamecore/sound/sound.h"

namespace {
// The order matters: msg_draw asks for a model by its index here and takes the next entry as its
// texture, so each .vif must be followed by its .tex. The null entry ends the table.
GameObject::resourceMap eyeResources[] = {{"cdanims.lmp"}, {"bigeye.vif"}, {"bigeye.tex"}, {"biglens.vif"},
                                          {"biglens.tex"}, {"biglid.vif"}, {"biglid.tex"}, {"bigeye.anm"},
                                          {"biglid.anm"}, {nullptr}};
Weather* currentWeather = nullptr;
}  // namespace

// ---- CdEyeball -------------------------------------------------------------------------------
CdEyeball::CdEyeball(Point3 p, short y, char** t) : Creature(p, y, eyeResources, 1.0f, t) {
  restYaw = y;
  turnSpeed = 1.0f;
  pitch = static_cast<int16_t>(findTagInt("pitch", 0));
  const int s = findTagInt("scale", 0);
  // The tag counts hundredths: 150 gives 1.5. A tag of 0 gives full size, just as a missing one
  // does.
  scale = s != 0 ? static_cast<float>(s) * 0.01f : 1.0f;
  flags |= kObjPassable | kObjNeverTarget;
  // Leaves the ordinary run list before joining the slow one, so the eye is not run from both.
  objectRemoveFromRunList(this);
  objectAddToSlowRunList(this);
}

GameObject* CdEyeball::clone() { return objectCopyOf(*this); }

void CdEyeball::msg_run() {
  objectActivationCheck(600);
  updateEnemy();
  if (GameObject* e = enemyObject()) turnToFace(0, e->pos);
  // The cast wraps the difference to 16 bits and so gives the short way round: a rest of 32000 and
  // a yaw of -32000 differ by 64000, which becomes -1536.
  const int16_t d = static_cast<int16_t>(restYaw - yaw);
  // Pulls the eye back to the edge of its range after the turn. With a rest of 1000 and a yaw of
  // 9000, d is -8000 and the yaw becomes 7000.
  if (d > 6000) yaw = static_cast<int16_t>(restYaw - 6000);
  if (d < -6000) yaw = static_cast<int16_t>(restYaw + 6000);
}

void CdEyeball::msg_draw() {
  Matrix34 m;
  const Point3 at = {pos.x, pos.y, pos.z + height * 0.5f};
  matMakeTransYawScale(&m, at, yaw, scale);
  // The translation is kept aside and written back after the pitch, so the eye stays at its place
  // whatever matRot does to that row.
  Point3 t = {m.m[3][0], m.m[3][1], m.m[3][2]};
  matRot(&m, 1, pitch);
  m.m[3][0] = t.x, m.m[3][1] = t.y, m.m[3][2] = t.z;
  // Draws entry 3 with texture 4, then entry 1 with texture 2; a model that is not loaded is
  // skipped.
  for (int model : {3, 1})
    if (auto* mh = static_cast<_modelHeader*>(resource(model)))
      modelDraw(mh, static_cast<_texture*>(resource(model + 1)), 1, at, &m, nullptr,
                static_cast<unsigned long>(activeChunks), nullptr, 0);
}

GameObject* makeCdEyeball(Point3 pos, short yaw, char** tags) { return creatureMake<CdEyeball>(pos, yaw, tags); }

// ---- Teleporter ------------------------------------------------------------------------------
TeleporterParticles& teleporterParticles() {
  // Built on the first call and shared by all teleporters, so a change made through the returned
  // reference shows in each of them.
  static TeleporterParticles p{
      ParticleDef(2, 83, 74, 224, 31, 43, 31, 214, 82.17f, 74.714f, 0.0f, 3, 3, 2, nullptr),
      ParticleDef(72, 51, 6, 25, 43, 36, 32, 5, 3.17f, 72.714f, 0.0f, 3, 0, 6, nullptr)};
  return p;
}

Teleporter::Teleporter(Point3 p, short y, char** t) : Creature(p, y, nullptr, 10000.0f, t) {
  state = 0;
  flags |= kObjPassable | kObjNoGridDraw | kObjUntraceable | kObjNeverTarget;
  objectRemoveFromRunList(this);
  objectAddToSlowRunList(this);
}

Teleporter::~Teleporter() = default;
GameObject* Teleporter::clone() { return objectCopyOf(*this); }

void Teleporter::msg_run() {
  objectActivationCheck(600);
  TeleporterParticles& tp = teleporterParticles();
  for (ParticleDef* def : {&tp.teleportParticle1, &tp.teleportParticle2}) {
    const float r = eRand() / 65536.0f - 0.5f;
    const float s = eRand() / 65536.0f - 0.5f;
    // Both x and y use r, so the particles fill an upright sheet along the yaw, not a disc. For r
    // and s between -0.5 and 0.5 it reaches 27 units to either side and from pos.z up to pos.z +
    // 130.
    Point3 at = {pos.x + icos(yaw) * 54.0f * r, pos.y + isin(yaw) * 54.0f * r, pos.z + 65.0f + 130.0f * s};
    Point3 v = {0, 0, 0};
    P_AddParticle(def, &at, &v, 0.0f);
  }
}

GameObject* makeTeleporter(Point3 pos, short yaw, char** tags) { return creatureMake<Teleporter>(pos, yaw, tags); }

// ---- Weather ---------------------------------------------------------------------------------
Weather::Weather(int k) : GameObject(Point3{0, 0, 0}, nullptr, nullptr), kind(k) {
  flags |= kObjNeverSaved;
  currentWeather = this;
}

Weather::~Weather() {
  // Clears the pointer only if it is still this object: when a newer weather has taken over,
  // deleting the older one must not remove it.
  if (currentWeather == this) currentWeather = nullptr;
}

GameObject* Weather::clone() { return objectCopyOf(*this); }

Weather* weatherOfLevel() { return currentWeather; }

// ---- PointSourceSound ------------------------------------------------------------------------
PointSourceSound::PointSourceSound(Point3 p, AnimationHeader* seq, _vagHeader* smp, int x, int r, float v)
    : GameObject(p, nullptr, nullptr) {
  flags |= kObjPassable | kObjNoGridDraw | kObjNeverSaved;
  sequence = seq, sample = smp, extra = x, range = r, volume = v;
  handle = -1;
  objectAddToSlowRunList(this);
}

PointSourceSound::~PointSourceSound() { stop(); }

GameObject* PointSourceSound::clone() { return objectCopyOf(*this); }

// A stopped id may be given to another sound later: it is forgotten at once.
void PointSourceSound::stop() {
  if (handle == -1) return;
  soundStopSound(handle);
  handle = -1;
}

void PointSourceSound::msg_run() {
  // The old value is kept so that the sound starts and stops on a change of activity, not on each
  // run.
  const int was = active;
  active = static_cast<int8_t>(objectActiveProcessing(this, active, range) ? 1 : 0);
  if (active && !was) {
    stop();
    // A sequence wins when both are set. If the start gives -1, the next try comes only after the
    // object has gone inactive and active again.
    if (sequence)
      handle = soundPlaySequence(sequence, pos, volume);
    else if (sample)
      handle = soundPlaySound(sample, nullptr, 1.0f, volume, 0.0f);
    if (handle != -1) soundMakePersistant(handle);
  } else if (!active && was) {
    stop();
  }
  // Repeated on each run while a sound is held, so a sequence follows a changed volume and a
  // sample is panned afresh from pos.
  if (handle != -1) {
    if (sequence)
      soundChangeSequenceVolume(handle, volume);
    else if (sample)
      soundPan2D(handle, &pos, 1.3f);
  }
}

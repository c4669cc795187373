/* A level script for the tests of the natives on objects, props, triggers,
   effects and sound: compiled with embryo_cc into natives.amx
   (scripts/compile-test-scripts.sh); the tests read the image. */

native trigger(const name[], value);
native deleteObjects(const name[]);
native setNoCollide(const name[], on);
native objInPlayerTrig(const name[]);
native startPropAnim(const name[], const anim[], flags);
native stopPropAnim(const name[]);
native propAnimAtEnd(const name[]);
native setParticle(index, r1, g1, b1, a1, r2, g2, b2, a2, size1, size2, gravity, life, type, texture);
native addParticleOnObject(index, const name[], dx, dy, dz, vx, vy, vz);
native addExpandingPool(const name[], unused, size);
native sound(const lump[], const name[]);
native soundSequence(const lump[], const name[]);
native startMusic(const name[]);
native startAudio(const name[]);
native endMusic();
native particleMorph(const from[], const to[]);

public fireCrates(value) {
  trigger("crate", value);
  return 0;
}

public cullCrates() {
  deleteObjects("crate");
  return 0;
}

public ghost(on) {
  setNoCollide("crate", on);
  return 0;
}

public inTrigger() {
  return objInPlayerTrig("marker");
}

public playBanner(flags) {
  startPropAnim("banner", "wave.anm", flags);
  return propAnimAtEnd("banner");
}

/* Without the object, its "lump" tag or the animation nothing plays. */
public playAmiss() {
  startPropAnim("nobody", "wave.anm", -1);
  startPropAnim("untagged", "wave.anm", -1);
  startPropAnim("banner", "missing.anm", -1);
  return 0;
}

public bannerAtEnd() {
  return propAnimAtEnd("banner");
}

public stillBanner() {
  stopPropAnim("banner");
  return 0;
}

/* Redefines a type, then emits one particle of it 10 units above the object,
   rising at 5 units a second. */
public puff(index, emitIndex) {
  setParticle(index, 255, 128, 64, 128, 0, 0, 0, 0, 2, 4, 1, 1, 1, 3);
  addParticleOnObject(emitIndex, "marker", 0, 0, 10, 0, 0, 5);
  return 0;
}

public pool() {
  addExpandingPool("marker", 7, 30);
  return 0;
}

public noises() {
  sound("sfx.lmp", "tone.vag");
  soundSequence("sfx.lmp", "ping.anm");
  return 0;
}

/* A missing sample, sequence or lump plays nothing. */
public noisesAmiss() {
  sound("sfx.lmp", "missing.vag");
  soundSequence("sfx.lmp", "missing.anm");
  sound("nolump.lmp", "tone.vag");
  return 0;
}

public music() {
  startMusic("enttag_test");
  return 0;
}

public speech() {
  startAudio("hello");
  return 0;
}

public quiet() {
  endMusic();
  return 0;
}

/* The ghoul turns into the blue one. */
public morph() {
  particleMorph("ghoul", "blueghoul");
  return 0;
}

/* A level script for the tests of the natives on creatures and monsters:
   compiled with embryo_cc into creatures.amx
   (scripts/compile-test-scripts.sh); the tests read the image. */

native deleteMonster(const name[]);
native hideMonster(const name[]);
native showMonster(const name[]);
native moveMonster(const name[], const target[]);
native followPlayer(const name[]);
native stopFollowingPlayer(const name[]);
native followPath(const name[]);
native stopFollowingPath(const name[]);
native friendly(const name[]);
native unFriendly(const name[]);
native startNPCAnim(const name[], const lump[], const anim[], flags);
native NPCAnimAtEnd(const name[]);
native reapEnemies();
native checkMonstersLeft();
native closestPlayerDist(const name[]);
native hitPlayers(const name[], radius, damage, push);
native getHitPoints(const name[]);
native setHitPoints(const name[], value);
native countLiveObjects(const name[]);

public cull() {
  deleteMonster("grunt");
  deleteMonster("nobody");
  return 0;
}

public hide() {
  hideMonster("grunt");
  hideMonster("nobody");
  return 0;
}

public show() {
  showMonster("grunt");
  showMonster("nobody");
  return 0;
}

public moveTo() {
  moveMonster("grunt", "spot");
  return 0;
}

public moveNowhere() {
  moveMonster("grunt", "nowhere");
  return 0;
}

/* Which bits to set (1) or clear (0): following, path, side. */
public follow(on) {
  if (on) followPlayer("grunt");
  else stopFollowingPlayer("grunt");
  return 0;
}

public path(on) {
  if (on) followPath("grunt");
  else stopFollowingPath("grunt");
  return 0;
}

public side(on) {
  if (on) friendly("grunt");
  else unFriendly("grunt");
  return 0;
}

public pose(flags) {
  startNPCAnim("grunt", "anims.lmp", "wave.anm", flags);
  return NPCAnimAtEnd("grunt");
}

public poseAmiss() {
  startNPCAnim("grunt", "anims.lmp", "missing.anm", -1);
  startNPCAnim("grunt", "nolump.lmp", "wave.anm", -1);
  startNPCAnim("nobody", "anims.lmp", "wave.anm", -1);
  return 0;
}

public atEnd() {
  return NPCAnimAtEnd("grunt");
}

public atEndOf(which) {
  if (which == 0) return NPCAnimAtEnd("nobody");
  return NPCAnimAtEnd("crate");
}

public reap() {
  reapEnemies();
  return 0;
}

public monstersLeft() {
  return checkMonstersLeft();
}

public distance() {
  return closestPlayerDist("grunt");
}

public distanceOfNobody() {
  return closestPlayerDist("nobody");
}

public blast(radius, damage, push) {
  hitPlayers("grunt", radius, damage, push);
  hitPlayers("nobody", radius, damage, push);
  return 0;
}

public health(which) {
  if (which == 0) return getHitPoints("grunt");
  if (which == 1) return getHitPoints("crate");
  return getHitPoints("nobody");
}

public heal(value) {
  setHitPoints("grunt", value);
  setHitPoints("crate", value);
  setHitPoints("nobody", value);
  return 0;
}

public live(which) {
  if (which == 0) return countLiveObjects("grunt");
  return countLiveObjects("nobody");
}

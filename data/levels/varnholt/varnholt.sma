/* The town's level script, compiled with embryo_cc into varnholt.amx
   (scripts/compile-test-scripts.sh); the disc holds the image. */

native getv(const name[]);
native setv(const name[], value);
native addv(const name[], delta);
native sound(const lump[], const name[]);
native particleMorph(const from[], const to[]);
native saveGame();
native startDialog(const name[], swoopMode, sideCheck);
native givePlayerGold(amount);
native dialogRunning();
native setBestActivePlayer();
native postAction(const name[]);
native cutScene(const name[]);
native addQuest(const name[], const description[]);

/* Before any of the town's entities exists. */
public preStart() {
  setv("townReady", 0);
  return 0;
}

/* Every entity is in place. */
public start() {
  addv("townVisits", 1);
  setv("townReady", 1);
  /* The town's first errand: the ghouls on the grass by the start. */
  addQuest("questGhouls", "questGhoulsDesc");
  snow();
  return 0;
}

/* A player steps into the trigger by the gate, and leaves it. */
public gate() {
  sound("engine.lmp", "footstep.vag");
  return 0;
}

public notgate() {
  return getv("townReady");
}

/* The gnome worker whose "exclamation" tag names this has news while the town
   is ready: 1 shows the exclamation mark above it. */
public workerNews() {
  return getv("townReady");
}

/* The ghoul out east turns into the blue one in a stream of glowing
   particles. */
public morphGhoul() {
  particleMorph("morphghoul", "morphblue");
  return 0;
}

/* ---- the ice sheet and the snow ---- */

native setParticle(index, r1, g1, b1, a1, r2, g2, b2, a2, size1, size2, gravity, lifeClass, kind, cell);
native addParticleOnObject(index, const name[], x, y, z, vx, vy, vz);
native addDeferedCall(const name[]);

/* A player steps up to the ice sheet west of the start: it bursts, and stays
   broken. */
public breakIce() {
  setv("iceSheetBroken", 1);
  return 0;
}

/* Snow: pale flakes that drift down over the green around the start, placed
   from the watching eye out west, a few new ones every frame from a sequence
   of the script's own (the same every visit). It starts with the town and
   calls itself again each frame. */
new snowSeed = 20201;
new snowReady = 0;

snowDraw(range) {
  snowSeed = snowSeed * 1103515245 + 12345;
  return ((snowSeed >> 16) & 0x7FFF) % range;
}

public snow() {
  if (!snowReady) {
    snowReady = 1;
    /* Blended over the picture rather than added to it: a flake only ever
       pales what it covers. */
    setParticle(2, 225, 230, 250, 100, 215, 220, 245, 0, 3, 3, -1, 3, 0, 0);
  }
  for (new i = 0; i < 4; i++)
    addParticleOnObject(2, "watcher", snowDraw(900) + 170, snowDraw(900) - 300, 160 + snowDraw(60), snowDraw(5) - 2, snowDraw(5) - 2, -2);
  addDeferedCall("snow");
  return 0;
}

/* The save spot by the well: a player who steps in may save the game on the
   memory card. */
public saveSpot() {
  saveGame();
  return 0;
}

/* The miller has news while the town is ready and he has not told it yet. */
public millerNews() {
  return getv("townReady") && !getv("millerTold");
}

/* Speaking to the miller starts his dialogue, swooping the camera to him. */
public millerTalk() {
  startDialog("Miller", 1, 0);
  setv("millerTold", 1);
  addv("millerTalks", 1);
  return 0;
}

/* Stepping before the miller starts his first talk. */
public millerApproach() {
  if (!getv("millerTold") && !dialogRunning()) {
    setBestActivePlayer();
    millerTalk();
  }
  return 0;
}

/* His greeting opens every talk until it has been answered. (Not "until he
   has told his news": in a network game the talk begins a few frames after
   millerTalk, when its start message arrives, and by then he has.) */
public millerFirst() {
  return !getv("millerGreeted");
}

/* Turning his errand down answers his greeting too. */
public millerDecline() {
  setv("millerGreeted", 1);
  return 0;
}

/* Taking on his errand earns his purse, and when the talk has ended he
   tells of the wraiths in a short scene. */
public millerAccept() {
  setv("millerGreeted", 1);
  givePlayerGold(50);
  setv("millerErrand", 1);
  postAction("millerScene");
  return 0;
}

public millerScene() {
  cutScene("millerscene");
  return 0;
}

/* The companion has news until the miller has told his. */
public brommNews() {
  return !getv("millerTold");
}

/* ---- the hazards out east ---- */

native trigger(const name[], value);

/* A player steps up to the catapult: it starts working. */
public startCatapult() {
  trigger("catapult", 1);
  return 0;
}

/* Each swing asks whether to throw: every third one is held back. */
public catapultThrow() {
  new n = getv("catapultSwings") + 1;
  if (n >= 3)
    n = 0;
  setv("catapultSwings", n);
  return n != 0;
}

/* The lever, thrown and thrown back, counts up and down... */
public pullLever() {
  trigger("leverCount", 1);
  return 0;
}

public notpullLever() {
  trigger("leverCount", 0);
  return 0;
}

/* ...the counter starts the timer, on or off... */
public startTrapTimer() {
  trigger("trapTimer", 1);
  return 0;
}

public notstartTrapTimer() {
  trigger("trapTimer", 0);
  return 0;
}

/* ...and a second later the arrow trap starts or stops. */
public armTraps() {
  setv("arrowTrapOn", 1);
  trigger("arrowTrap", 1);
  return 0;
}

public notarmTraps() {
  setv("arrowTrapOn", 0);
  trigger("arrowTrap", 0);
  return 0;
}

/* ---- the merchant's stall ---- */

native activateStore();
native storeRunning();

/* A player steps up to the merchant's stall beside the start: the shop opens
   for each living player of this console. */
public merchantStall() {
  if (!storeRunning())
    activateStore();
  return 0;
}

native newWorldParameter();

/* A player steps into one of the town's gates: the level its tag names. */
public leave() {
  newWorldParameter();
  return 0;
}

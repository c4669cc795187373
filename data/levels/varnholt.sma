/* The town's level script, compiled with embryo_cc into varnholt.amx
   (scripts/compile-test-scripts.sh); the disc holds the image. */

native getv(const name[]);
native setv(const name[], value);
native addv(const name[], delta);
native sound(const lump[], const name[]);
native particleMorph(const from[], const to[]);

/* Before any of the town's entities exists. */
public preStart() {
  setv("townReady", 0);
  return 0;
}

/* Every entity is in place. */
public start() {
  addv("townVisits", 1);
  setv("townReady", 1);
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

/* The miller has news while the town is ready and he has not told it yet. */
public millerNews() {
  return getv("townReady") && !getv("millerTold");
}

/* Speaking to the miller starts his dialogue. */
public millerTalk() {
  setv("millerTold", 1);
  addv("millerTalks", 1);
  return 0;
}

/* The companion has news until the miller has told his. */
public brommNews() {
  return !getv("millerTold");
}

/* The race track's level script, compiled with embryo_cc into racetrack.amx
   (scripts/compile-test-scripts.sh). At the start the driver takes the wheel
   of the rival tractor, which then laps the track along its "path" line. */

native putNPCInVehicle(const vehicle[], const npc[]);
native newWorldParameter();

public start() {
  putNPCInVehicle("rival", "driver");
  return 0;
}

/* A player steps into the way back to the town: the level its tag names. */
public leave() {
  newWorldParameter();
  return 0;
}

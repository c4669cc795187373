/* A level script for the test of the timed light a script makes: compiled
   with embryo_cc into lighteffect.amx (scripts/compile-test-scripts.sh); the
   test reads the image. */

native lightEffect(const at[], duration, r0, g0, b0, a0, r1, g1, b1, a1, radius0, radius1);

/* A warm light at (10, 20, 30) fading to dark over a second and a half. */
public flash(duration) {
  new at[3] = {10, 20, 30};
  lightEffect(at, duration, 255, 200, 100, 128, 0, 0, 0, 0, 300, 100);
  return 0;
}

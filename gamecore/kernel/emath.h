// The game core's math library: 16-bit integer angles with a polynomial sine
// and cosine, float matrices in one row-vector convention (p' = p·R + t; a
// product A·B applies A first), quaternions, Hermite curves, value noise, HSV
// colours, bounding spheres and boxes, plane-crossing tests, and the random
// states.
//
// Results go to an output argument; every matrix product and the transpose
// are formed in a temporary, so the output may alias an input.
#pragma once

#include <cstdint>

struct Point3 {
  float x, y, z;
};
struct Point2 {
  float x, y;
};

// Three rows of three floats.
struct Matrix33 {
  float m[3][3];
};
// Three rotation rows followed by the translation row; element i of the flat
// form is row i / 3, column i % 3.
struct Matrix34 {
  float m[4][3];
};
// Four rows of four floats.
struct Matrix44 {
  float m[4][4];
};
// The vector-unit layout of a 3x4 matrix: rows of four floats, the fourth float
// of each rotation row 0.
struct VUMatrix34 {
  float m[4][4];
};
// w is the scalar part.
struct Quat {
  float x, y, z, w;
};
// Minimum corner followed by maximum corner.
struct Box {
  Point3 min, max;
};

static_assert(sizeof(Point3) == 12 && sizeof(Point2) == 8);
static_assert(sizeof(Matrix33) == 36 && sizeof(Matrix34) == 48 && sizeof(Matrix44) == 64);
static_assert(sizeof(VUMatrix34) == 64 && sizeof(Quat) == 16 && sizeof(Box) == 24);

// ---- random states ----------------------------------------------------------
// One linear congruential generator serves every random state of the core.
// syncRandState must stay identical on all networked consoles; eRandState is for
// cosmetic randomness only.
extern uint32_t syncRandState;
extern uint32_t eRandState;
// A second cosmetic state, apart from eRandState, for gore splashes, the
// hammer's dissolve and the double's motes: consoles need not agree on it
// (swing sounds and ground pounds still draw from eRandState).
extern uint32_t asyncRandState;

// Advances the state (state * 1664525 + 1013904223, modulo 2^32) and returns
// its upper 16 bits, 0 to 65,535.
inline int randNext(uint32_t* state) {
  *state = *state * 1664525u + 1013904223u;
  return static_cast<int>(*state >> 16);
}

// ---- angles and scalars -----------------------------------------------------
// Angles are 65,536 units per turn; any int is taken modulo a turn.
float icos(int a);
float isin(int a);
// The angle of the direction (x, y); a half turn comes back as -32768.
short iatan2(float y, float x);
// +1 when turning from `from` toward `to` goes up (the difference from - to,
// as a 16-bit angle, is 0 or negative), else -1; *magnitude gets |from - to|.
int fastestRotDirection(short from, short to, int* magnitude);
// Moves `from` toward `to` by |from - to| * fraction, raised to minStep and
// capped at maxStep unless either is -1.
short lerpShortRot(short from, short to, float fraction, float minStep, float maxStep);
int ilog2(unsigned int n);
int lilog2(long n);

float evalHermite(float t, float p0, float p1, float m0, float m1);
void evalHermite3D(float t, Point3* p0, Point3* p1, Point3* m0, Point3* m1, Point3* out);
// The derivative of evalHermite3D with respect to t.
void evalHermite3DDYDX(float t, Point3* p0, Point3* p1, Point3* m0, Point3* m1, Point3* out);

// 256 entries of one-dimensional value noise; x steps 16 per entry.
extern short noiseTable[256];
void initNoiseTable();
void emathInit();
float ef1Noise(int x);
Point3 ef1Noisev(int x, int dx);

// A packed colour: r in bits 0-7, g 8-15, b 16-23, alpha 255 in 24-31.
unsigned int hsv(float h, float s, float v);

// ---- matrices -----------------------------------------------------------------
// Axis 0 is x, 1 is y, 2 is z (yaw).
void matIdent(Matrix33* m);
void matIdent(Matrix34* m);
void matIdent(Matrix44* m);
void matMakeTrans(Matrix34* m, Point3 p);
void matMakeTransYaw(Matrix34* m, Point3 p, short yaw);
void matMakeTransYawScale(Matrix34* m, Point3 p, short yaw, float s);
void matMakeYPRScale34_ReallySlow(Matrix34* m, Point3 p, short yaw, short pitch, short roll,
                                  float s);
// M <- R(axis, a)·M: turns the matrix about its own axis.
void matRot(Matrix33* m, int axis, short a);
void matRot(Matrix34* m, int axis, short a);
void matRot(Matrix44* m, int axis, short a);
// M <- M·R(axis, a): turns every row, the translation included.
void matPostRot(Matrix33* m, int axis, short a);
void matPostRot(Matrix34* m, int axis, short a);
void matMul(Matrix33* out, Matrix33* a, Matrix33* b);
void matMul(Matrix34* out, Matrix34* a, Matrix34* b);
void matMul(Matrix34* out, Matrix33* a, Matrix34* b);
void matMul(Matrix44* out, Matrix34* a, Matrix44* b);
void matMul(Matrix44* out, Matrix44* a, Matrix44* b);
// A move in the matrix's own frame.
void matTrans(Matrix34* m, float x, float y, float z);
void matTrans(Matrix44* m, float x, float y, float z);
void matScale(Matrix34* m, float s);
void matScale(Matrix44* m, float s);
void matScale(Matrix34* m, float x, float y, float z);
void matTranspose(Matrix33* out, Matrix33* in);
// The identity when the matrix is singular.
void matInvert(Matrix44* out, Matrix44* in);
void matInvert(Matrix34* out, Matrix34* in);
void matTransform(Point3* out, Matrix33* m, Point3* p);
void matUntransform(Point3* out, Matrix33* m, Point3* p);
void matTransform(Point3* out, Matrix34* m, Point3* p);
void matTransform34Vec(Point3* out, Matrix34* m, Point3* p);
void matUntransform34Vec(Point3* out, Matrix34* m, Point3* p);
// Returns w of (p, 1)·m.
float matTransform(Point3* out, Matrix44* m, Point3* p);
void matUntransform(Point3* out, Matrix44* m, Point3* p);
// Column-major 4x4 of the rotation r and the translation p.
void matConvertToGL(float* out16, Matrix33* r, Point3* p);
// A projection taking view depth nearZ to nearDepth and farZ to farDepth after
// the division by w = z.
void matMakeViewMatrix(Matrix44* m, float sx, float sy, float scale, float farDepth,
                       float nearDepth, float nearZ, float farZ);
// The same with the depth terms scaled for the vector-unit programs.
void matMakeCharViewMatrix(Matrix44* m, float sx, float sy, float scale, float farDepth,
                           float nearDepth, float nearZ, float farZ);
void matMakeWorldViewMatrix(Matrix44* m, float sx, float sy, float scale, float farDepth,
                            float nearDepth, float nearZ, float farZ);

// ---- quaternions --------------------------------------------------------------
// p·quatToMat(q) equals the vector part of q⊗(p, 0)⊗q*.
void makeQuaternion(Quat* q, short angle, float x, float y, float z);
void quatMul(Quat* out, Quat* a, Quat* b);
void quatNormalize(Quat* q);
void quatTransform(Point3* out, Quat* q, Point3* p);
void quatToMat(Matrix33* m, Quat* q);
void quatToMat(Matrix34* m, Quat* q);
void quatToVUMat(VUMatrix34* m, Quat* q);
void matToQuaternion(Quat* q, Matrix34* m);

// ---- geometry -----------------------------------------------------------------
float distanceToPlane(Point3* a, Point3* n, Point3* b);
float distanceToPlane2(Point3* a, Point2* n, Point3* b);
// The ray parameter t at which origin + t·dir meets the plane, or -1 when the
// ray does not run against the normal or starts behind the plane.
float rayHit(Point3* origin, Point3* dir, Point3* planePoint, Point3* normal);
// 1 when the segment a -> b crosses the plane through p with normal n within
// the span from c to p; *hit gets the crossing.
int segmentLineHit(Point3* p, Point3* c, Point3* n, Point3* b, Point3* a, Point3* hit);
void getBoundingSphere(Point3* points, int count, Point3* centre, float* radius);
void boxSetEmpty(Box* b);
void boxAdd(Box* b, Box* other);
void boxAdd(Box* b, Point3* p);
bool boxIntersects(Box* b, Point3* p);
bool boxIntersects(Box* a, Box* b);
void boxTransform(Box* b, Matrix34* m);

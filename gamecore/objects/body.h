// The rigid body of the physical props: a box with mass and inertia whose
// state advances by momentum and angular momentum, with point velocities,
// point forces, collision impulses, and a contact-force solver for up to 16
// simultaneous contacts.
//
// Matrices here are column-vector matrices: a body-local vector v goes to
// the world as M·v, row by row (the transpose of the drawing convention).
#pragma once

#include <cstdint>

#include "gamecore/kernel/emath.h"

struct _body {
  float invMass = 0.0f;
  Point3 invInertia = {0, 0, 0};  // inverse principal moments in the body frame
  Point3 position = {0, 0, 0};    // the centre of mass
  Quat orientation = {0, 0, 0, 0};
  Point3 momentum = {0, 0, 0};
  Point3 angularMomentum = {0, 0, 0};
  Matrix33 rotation = {};
  Matrix33 invWorldInertia = {};  // rotation × diag(invInertia) × rotationᵀ
  Point3 angularVelocity = {0, 0, 0};
};
static_assert(sizeof(_body) == 38 * 4, "the body record is 38 floats");

// Clears the body and sets it up as a solid box; the orientation is a
// cosmetic random turn about z (one eRandState draw).
void bodyInit(_body* b, float mass, float inertiaScale, float sizeX, float sizeY, float sizeZ);
// Normalises the orientation and rebuilds the rotation, the world inverse
// inertia and the angular velocity.
void bodyUpdateMatrix(_body* b);
// The velocity of a world point of the body.
void bodyGetVelocity(_body* b, Point3* point, Point3* out);
// Accumulates a force acting at a world point into a force and torque sum.
void bodyAddForce(_body* b, Point3* point, Point3* force, Point3* totalForce, Point3* totalTorque);
// One integration step of the orientation and the momenta; the position is
// the owner's to move.
void bodyApplyForce(_body* b, Point3 force, Point3 torque, float dt);
// A collision impulse at a contact point along the unit normal: the normal
// velocity there becomes factor times itself when the point approaches.
void bodyApplyImpulse(_body* b, Point3 point, Point3 normal, float factor);
// The acceleration of a world point under a force and torque.
void bodyGetAcceleration(_body* b, Point3* point, Point3* force, Point3* torque, Point3* out);
// The effective mass at a point along a normal.
float computeDelAccel(_body* b, Point3* point, Point3 normal);
// A 4x4 matrix (16 floats, rows) of the quaternion's rotation with a zero
// translation and 1 in the corner.
void quaternionToMatrix(float* m44, Quat* q);
// The 3x3 rotation matrix of the quaternion.
void quaternionToMatrixT(Matrix33* m, Quat* q);
// Non-penetrating contact forces for n (at most 16) contacts: A (n × n, row
// i at A + i × n) maps forces to normal accelerations, a holds the
// accelerations without contact forces and becomes A f + a; f gets forces
// f ≥ 0 with A f + a ≥ 0 and f_i (A f + a)_i = 0.
void findContactForces(int32_t n, float* a, float* A, float* f);

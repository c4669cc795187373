/*
 * Explicitly instantiates the quaternion template for float, VIVect3 and VIMatrix44.
 */
#include "frontend/core/math/viquat.h"

#include "frontend/core/math/vimathbase_impl.h"
#include "frontend/core/math/vimatrix44.h"

template class VIQuatT<VIQuat, float, VIVect3, VIMatrix44>;

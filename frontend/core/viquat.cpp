#include "frontend/core/viquat.h"

#include "frontend/core/vimathbase_impl.h"
#include "frontend/core/vimatrix44.h"

template class VIQuatT<VIQuat, float, VIVect3, VIMatrix44>;

#include "frontend/drdp/endpoint.h"

#include "frontend/drdp/drdp.h"

uns32 endpoint_get_time(const endpoint_t* endpoint) { return drdp_get_time(endpoint->drdp); }
uns64 endpoint_get_id(const endpoint_t* endpoint) { return endpoint->id; }
drdp_t* endpoint_get_drdp(const endpoint_t* endpoint) { return endpoint->drdp; }

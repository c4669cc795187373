// Connections: guaranteed, state and best-effort traffic between two
// endpoints.
#pragma once

#include "frontend/drdp/buffer.h"

struct connection_t;
struct endpoint_t;

endpoint_t* connection_get_endpoint(const connection_t* connection);
uns64 connection_get_dst(const connection_t* connection);
// The application's description of the connection, or null.
const char* connection_get_app_info(const connection_t* connection);

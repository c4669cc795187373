// Endpoints: the addressable parties of the transport.
#pragma once

#include "frontend/drdp/vtree.h"

struct drdp_t;

// The endpoint record as far as messages and datagrams need it; its closed
// set joins it with the endpoint engine.
struct endpoint_t {
  char tag[4];  // "ENDP" while alive, "NULL" once destroyed
  vnode_t node;  // in the instance's endpoint tree, keyed by id
  drdp_t* drdp;
  void* app_ptr;
  uns64 id;
  uns32 next_instance;
  uns32 flags;
  vtree_t connections;  // by remote identifier
  vlist_t arrivals;     // messages waiting for the application (message link 0)
  uns32 transfer_count;
  uns32 time_created;
};

// The instance clock.
uns32 endpoint_get_time(const endpoint_t* endpoint);
uns64 endpoint_get_id(const endpoint_t* endpoint);
drdp_t* endpoint_get_drdp(const endpoint_t* endpoint);

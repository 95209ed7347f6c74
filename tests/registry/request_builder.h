// Request bytes for the registry service, as the client sends them after the
// request header: u16 method, then the parameters.
#pragma once

#include "../support/service_request.h"
#include "protocol/protocol-registry.h"

using RegistryRequest = HandlerRequest<rurRegistryHandler>;

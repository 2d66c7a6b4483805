// Each resource's routes, one file each.
#pragma once

#include <httplib.h>

#include "api/api_context.h"

namespace VelmoraScheduler {

void AddReservationRoutes(httplib::Server& server, ApiContext& context);
void AddRecordingRoutes(httplib::Server& server, ApiContext& context);
void AddStatusRoutes(httplib::Server& server, ApiContext& context);
void AddEventRoutes(httplib::Server& server, ApiContext& context);

}  // namespace VelmoraScheduler

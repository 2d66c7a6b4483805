// The command-line client: every verb but `serve`, through the API.
#pragma once

namespace VelmoraScheduler {

int ClientMain(int argc, char** argv);

}  // namespace VelmoraScheduler

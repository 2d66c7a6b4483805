#include "cli/client_main.h"

#include <cstdio>

namespace VelmoraScheduler {

int ClientMain(int, char**) {
    std::fprintf(stderr, "usage: velmora-scheduler serve [--listen ADDR:PORT] [--state DIR] [--root DIR]... [--web DIR]\n");
    return 2;
}

}  // namespace VelmoraScheduler

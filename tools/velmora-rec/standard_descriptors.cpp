#include "standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace VelmoraRec {

void OpenStandardDescriptors() {
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number: this one, as the lower ones are open.
        int opened = open("/dev/null", O_RDWR);
        if (opened != descriptor && opened >= 0) close(opened);
    }
}

}  // namespace VelmoraRec

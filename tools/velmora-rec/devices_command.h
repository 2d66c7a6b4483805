// `velmora-rec devices`: the capture devices present, one a line.
#pragma once

namespace VelmoraRec {

// Writes "{identity}\tdescription" per device to standard output, the
// default device (all-zero identity) first. The exit status.
int ListDevices();

}  // namespace VelmoraRec

// `velmora-rec devices`: the capture devices present, one a line.
#pragma once

namespace VelmoraRec {

// Writes "{identity}\tdescription\tsystem name" per device to standard
// output, the default device (all-zero identity, no system name) first.
// The exit status.
int ListDevices();

}  // namespace VelmoraRec

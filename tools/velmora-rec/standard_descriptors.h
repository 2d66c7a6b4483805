// Standard input, output and error, open before anything else opens a file.
#pragma once

namespace VelmoraRec {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed (a
// launcher that starts us with `>&-`): otherwise the first file opened
// takes its number, and the recording would be written through stdout.
void OpenStandardDescriptors();

}  // namespace VelmoraRec

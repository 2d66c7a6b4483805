// What the engine found wrong with the encoder library, asked again the way
// the engine asks (the library search path, then beside libvelmora.so), so
// that a hint can name the library, the entry points it lacks and where it
// was looked for.
#pragma once

#include <string>

namespace VelmoraRec {

// "liblame_enc.so could not be loaded: <reason>; looked in the library
// search path and in /usr/lib/x86_64-linux-gnu", or "/…/liblame_enc.so
// lacks the entry points beVersion", or empty when all is well.
std::string EncoderLibraryProblem();

}  // namespace VelmoraRec

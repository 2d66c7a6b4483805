// Marks the declarations libvelmora.so exports: the public host interface.
// The engine is compiled with hidden visibility, so everything else stays
// inside the library.
#pragma once

#define VELMORA_API __attribute__((visibility("default")))

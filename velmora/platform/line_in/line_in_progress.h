// The producer's side of line_in.h: the line-in stream marks the start of a
// capture and the end of its file. Any thread.
#pragma once

namespace VelmoraNative::LineInProgress {

void Started();
void ReachedEnd();

}  // namespace VelmoraNative::LineInProgress

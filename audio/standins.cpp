// Stand-in of the movie soundtrack loudness, which comes with the movie
// player: a soundtrack plays as it was decoded.
#include "audio/mixer.h"

void SdlAudio_MovieLoudness(uint64_t) {}

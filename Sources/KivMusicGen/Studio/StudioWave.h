#pragma once

#include "KivMusicGen/Studio/StudioRender.h"

#include <string>

namespace kiv::musicgen {

// A whole WAVE file of the bar: WAVE_FORMAT_IEEE_FLOAT, 2 channels
// interleaved left then right, 44,100 Hz, 32-bit, with the "fact" chunk a
// non-PCM format carries. The channels must have the same length.
std::string floatWAVFile(const StudioBar& bar);

} // namespace kiv::musicgen

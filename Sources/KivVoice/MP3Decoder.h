#pragma once

#include "KivBase/Error.h"
#include "KivVoice/WAVDecoder.h"

#include <string_view>

namespace kiv::voice {

// MPEG audio (MP3) decoded from memory with libmpg123, as interleaved float
// samples; an error when the bytes hold no decodable frame.
Expected<DecodedAudio> decodeMP3(std::string_view bytes);

} // namespace kiv::voice

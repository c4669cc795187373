// The sound processor's 4-bit ADPCM: an encoder that picks, block by block,
// the filter and shift whose decoding comes closest to the input, ".vag"
// sample files, and the raw audio of ".vat" stream files (mono, or stereo as
// alternating left and right blocks).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace toolwriters {

// Encodes consecutive blocks, carrying the decoder's history from one block
// to the next exactly as the decoder will.
class AdpcmEncoder {
 public:
  // 28 samples (fewer are padded with silence) into one 16-byte block with
  // the given flags.
  void encodeBlock(const int16_t* samples, int count, uint8_t flags, uint8_t out[16]);

 private:
  int32_t hist1_ = 0, hist2_ = 0;
};

// Blocks for a sample: without a loop the last block carries the end flag;
// with one the block holding loopStart (rounded down to its block) carries
// the loop-start flag and the last block end and repeat.
std::vector<uint8_t> adpcmEncode(const std::vector<int16_t>& pcm, bool loop = false,
                                 size_t loopStart = 0);

// A ".vag" file: the 48-byte header ("VAGp", data size and rate big-endian,
// the name in bytes 32-47) and the blocks.
std::vector<uint8_t> vagFile(const std::vector<int16_t>& pcm, int rate, const std::string& name,
                             bool loop = false, size_t loopStart = 0);

// Stream audio without flags: mono blocks, or, with right given, a left block
// followed by a right block for every 28 samples. The result is padded with
// silent blocks to a multiple of padTo bytes.
std::vector<uint8_t> streamAudio(const std::vector<int16_t>& left,
                                 const std::vector<int16_t>* right = nullptr,
                                 size_t padTo = 2048);

// A sine tone for fixtures.
std::vector<int16_t> sineTone(double hz, int rate, size_t samples, int amplitude);

}  // namespace toolwriters

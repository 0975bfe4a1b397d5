#pragma once
// A stored sample read from its blob a piece at a time: above the streaming
// threshold (StreamThreshold) a row, the library's preview and the render
// play it through a feed instead of loading it whole.
//
// Each piece opens the blob, reads and closes it again on a connection of
// its own (read-only, no memory map), so that no read transaction stays
// open between pieces to hold back the log's checkpoints, and the pages
// read are not kept. A sample deleted or rewritten under the source makes
// its next read raise EStoreError; its channel then stops.
//
// Contract: user-interface thread only.

#include "audio/sample_source.h"

#include <cstdint>
#include <functional>
#include <memory>

class TMMDSMixChannel;
class TTable;

// The stored image of the current row of `sounds`, read from its blob in
// pieces: its length and a reader of any range of it.
struct TStoredImage {
    uint64_t Size = 0;
    std::function<void(uint64_t offset, uint8_t* out, size_t size)> Read;
};
TStoredImage OpenStoredImage(TTable& sounds);

// The sample of the current row of `sounds` (a table of the Sounds
// layout), read from its blob in pieces. Raises EStoreError when the row
// or its blob cannot be read, EMMWaveError "Error reading wave file" when
// its image is not a wave, EMMDSWaveMixError when its layout is not one a
// source decodes.
std::shared_ptr<TDecodedSampleSource> OpenStoredSample(TTable& sounds);

// The same as a feed from its first frame when its PCM is above the
// threshold; nullptr when it is small enough to load whole, or of a layout
// only a whole load takes.
std::shared_ptr<TSourceFeed> StreamedSampleFeed(TTable& sounds);

// Gives the channel the sample of the current row of `sounds`: its wave
// loaded whole, or, above the threshold, a feed from the blob (its wave
// then left empty). A play in progress stops.
void LoadStoredSample(TMMDSMixChannel& channel, TTable& sounds);

#pragma once
// A stored WAV image as a file for other programs. The store keeps an image
// exactly as the ending-pop repair cut it, with header sizes that still
// describe the uncut sound (packages carry those bytes as they are); a file
// written for the user states what it holds instead.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

// The image with its RIFF size, its data chunk's size and its fact count
// rewritten to what the image holds. A data chunk cut short keeps the whole
// blocks before the cut, as this program plays them; after a data chunk that
// is all there, the chunks that follow it whole are kept and one cut short
// is left out. An image whose sizes are already right comes back byte for
// byte, and so does one that the wave reader refuses before or after the
// rewrite. Throws only std::bad_alloc.
std::vector<uint8_t> ExportWaveImage(std::vector<uint8_t> image);

// Writes ExportWaveImage(image) for the user: to a new file beside the real
// target (the file a symbolic link names, so that the link stays), renamed
// over it once complete, with the permissions of the file it replaces or,
// for a new one, those the user's umask gives. Whatever fails leaves the
// target as it was and raises EMMWaveError "Cannot create file PATH: REASON"
// or "Error writing file PATH: REASON".
void WriteWaveExport(const std::filesystem::path& chosen, std::vector<uint8_t> image);

// Bytes [offset, offset + size) of an image, which lie within it.
using TImageReader = std::function<void(uint64_t offset, uint8_t* out, size_t size)>;

// The same for an image of imageSize bytes read in pieces (a stored sample's
// blob): the file is what WriteWaveExport writes of the whole image, and the
// image is never held whole. What the reader raises is passed on, the target
// left as it was.
void WriteWaveExport(const std::filesystem::path& chosen, uint64_t imageSize, const TImageReader& read);

#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// Reads a zstd-compressed JSON Lines file line by line with the streaming
// decoder, so memory stays bounded by one input chunk, one output buffer and
// the longest line (capped).
struct ZstdLineStreamer {
    // A pending line that grows beyond this is dropped up to its newline.
    static constexpr std::size_t maxLineLength = 67108864;

    // Hands every non-empty line (without its newline) to `handler`, in file
    // order. The view is valid only during the call. Returns true when the
    // file was read and decoded without error and ended exactly at the end of
    // a frame; false otherwise (lines handed over before a failure stay handed
    // over). Called with a handler that does nothing it is the completeness
    // check of a compressed file.
    static bool forEachLine(const std::string& path,
                            const std::function<void(std::string_view)>& handler);
};

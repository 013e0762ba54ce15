/*
 * Decodes a zstd file chunk by chunk and hands its lines to a callback. forEachLine() reads
 * compressed input, decompresses it into one reused output buffer and feeds each decoded block to
 * LineAssembler, which joins lines that span blocks. The decoder's last return value tells whether
 * the input ended at a frame boundary, and that decides both the final unterminated line and the
 * result.
 */
#include "AgentMonitor/Readers/Zstd/ZstdLineStreamer.h"

#include "AgentMonitor/Readers/Common/ReaderFiles.h"

#include <cstring>
#include <memory>
#include <vector>

#include <zstd.h>

namespace {

struct StreamDeleter {
    void operator()(ZSTD_DStream* s) const { ZSTD_freeDStream(s); }
};

// Splits decoded blocks into lines, carrying a partial line between blocks.
class LineAssembler {
public:
    explicit LineAssembler(const std::function<void(std::string_view)>& handler) : handler_(handler) {}

    // Walks the block from newline to newline and keeps the rest in pending_. The blocks "ab" and
    // "c\nde" give the line "abc" and leave "de" pending. Views passed to the handler point into
    // the block or into pending_, both of which are reused afterwards.
    void feed(const char* data, std::size_t n) {
        std::size_t i = 0;
        while (i < n) {
            const void* hit = std::memchr(data + i, '\n', n - i);
            if (hit) {
                std::size_t j = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
                if (!skipping_) {
                    if (pending_.empty()) {
                        // The whole line lies in this block: no copy needed.
                        if (j > i) handler_(std::string_view(data + i, j - i));
                    } else if (pending_.size() + (j - i) <= ZstdLineStreamer::maxLineLength) {
                        pending_.append(data + i, j - i);
                        handler_(std::string_view(pending_));
                    }
                }
                // clear() normally keeps the capacity, so a large buffer has to be swapped with an
                // empty string to free it.
                if (pending_.capacity() > kKeepCapacity) {
                    std::string().swap(pending_);
                } else {
                    pending_.clear();
                }
                // The newline ends an overlong line, so the next line is handled normally again.
                skipping_ = false;
                i = j + 1;
            } else {
                if (!skipping_) {
                    pending_.append(data + i, n - i);
                    // A pending line of exactly maxLineLength bytes is kept; one byte more drops
                    // it, and skipping_ discards the rest up to the newline.
                    if (pending_.size() > ZstdLineStreamer::maxLineLength) {
                        pending_.clear();
                        pending_.shrink_to_fit();
                        skipping_ = true;
                    }
                }
                return;
            }
        }
    }

    void finish() {
        if (!pending_.empty() && !skipping_) handler_(std::string_view(pending_));
    }

private:
    // A buffer grown by one huge line is given back instead of kept.
    static constexpr std::size_t kKeepCapacity = 4 * 1024 * 1024;
    // Held by reference, so the handler must outlive the assembler.
    const std::function<void(std::string_view)>& handler_;
    std::string pending_;
    bool skipping_ = false;
};

} // namespace

bool ZstdLineStreamer::forEachLine(const std::string& path,
                                   const std::function<void(std::string_view)>& handler) {
    auto file = ReaderFiles::ReadOnlyFile::open(path);
    if (!file) return false;
    std::unique_ptr<ZSTD_DStream, StreamDeleter> stream(ZSTD_createDStream());
    if (!stream) return false;
    if (ZSTD_isError(ZSTD_initDStream(stream.get()))) return false;

    const std::size_t chunkSize = ZSTD_DStreamInSize();
    std::vector<char> output(ZSTD_DStreamOutSize(), 0);
    std::string chunk;
    chunk.reserve(chunkSize);
    LineAssembler lines(handler);
    bool incomplete = false;
    bool readAny = false;

    for (;;) {
        chunk.clear();
        long n = file->readSome(chunk, chunkSize);
        if (n < 0) return false;
        if (n == 0) break;
        ZSTD_inBuffer in{chunk.data(), chunk.size(), 0};
        while (in.pos < in.size) {
            ZSTD_outBuffer out{output.data(), output.size(), 0};
            std::size_t ret = ZSTD_decompressStream(stream.get(), &out, &in);
            if (ZSTD_isError(ret)) return false;
            // A return of 0 means that a frame is fully decoded and flushed; any other non-error
            // value means more is expected. Only the value of the last call counts, so files with
            // several frames in a row are accepted.
            incomplete = ret != 0;
            lines.feed(output.data(), out.pos);
        }
        readAny = true;
    }
    // A frame cut off mid-way may still hold decoded bytes once the input is
    // used up; drain them so every complete line is handed over.
    while (incomplete) {
        ZSTD_inBuffer in{nullptr, 0, 0};
        ZSTD_outBuffer out{output.data(), output.size(), 0};
        std::size_t ret = ZSTD_decompressStream(stream.get(), &out, &in);
        if (ZSTD_isError(ret)) return false;
        lines.feed(output.data(), out.pos);
        // A buffer that was not filled means the decoder has nothing more to give without input; a
        // full one may hide further bytes, so the loop goes round again.
        if (out.pos < out.size) {
            incomplete = ret != 0;
            break;
        }
        incomplete = ret != 0;
    }
    // After a cut-off frame the pending text may be half a line, so it is not handed over. An
    // empty file gives false, as no frame was read.
    if (!incomplete) lines.finish();
    return readAny && !incomplete;
}

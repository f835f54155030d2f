#pragma once
#include "core/bytes.h"

namespace kelvra::editing {

struct PackOptions {
    // Every stream qpdf can decode (Flate, LZW, run-length, ASCII filters, none) written again
    // Flate-compressed at the highest level; images in lossy formats (DCT, JPX) and streams qpdf
    // cannot decode are kept as they are. Off: stream data stays exactly as it was.
    bool compress_streams = false;
};

// `pdf` rewritten by qpdf with its objects packed into compressed object streams, unreferenced
// objects dropped and the encryption of an encrypted input kept. Bytes qpdf cannot read fail with
// pdf/open_failure.h's messages, classified as open_pdf classifies them (empty, not a PDF,
// password, no pages).
core::Bytes pack_object_streams(const core::Bytes& pdf, const PackOptions& options = {});

}  // namespace kelvra::editing

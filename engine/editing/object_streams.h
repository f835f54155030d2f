#pragma once
#include "core/bytes.h"

namespace kelvra::editing {

// `pdf` rewritten by qpdf with its objects packed into compressed object streams, stream data as
// it was. Bytes qpdf cannot read fail with pdf/open_failure.h's messages, classified as open_pdf
// classifies them (empty, not a PDF, password, no pages).
core::Bytes pack_object_streams(const core::Bytes& pdf);

}  // namespace kelvra::editing

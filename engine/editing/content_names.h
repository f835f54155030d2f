#pragma once

struct fz_context;
struct pdf_document;
struct pdf_obj;

namespace kelvra::editing {

// Calls `found` with every name token of `contents` (a content stream, or an array of them read
// as one), in order. Resources are only ever named by such tokens (Tf, Do, gs, cs, scn, sh, BDC,
// inline-image colour spaces), so a resource whose name never appears is not used. Names inside
// dictionaries and arrays count too, which may keep a resource that shares a name with a tag but
// never drops one that is used. Inline image data is skipped. Reading stops quietly where the
// stream cannot be decoded further (MuPDF draws nothing after that point either).
// MuPDF calls only: run inside a MuPDF error frame; `found` must not throw.
void for_each_content_name(fz_context* ctx, pdf_document* doc, pdf_obj* contents,
                           void (*found)(fz_context*, const char* name, void* data), void* data);

}  // namespace kelvra::editing

#include "editing/content_names.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <cstring>

namespace kelvra::editing {

namespace {

bool is_white(int c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == 0; }
bool ends_word(int c) { return c == EOF || is_white(c) || std::strchr("()<>[]{}/%", c) != nullptr; }

// Inline image data follows "ID" and one white-space byte, and ends before an "EI" that stands
// between white space and the end of a word. The first such "EI" is taken, so the skip never
// passes the real end (binary data that happens to hold " EI " ends it early; what follows is
// then read as tokens, which at worst names a resource too many).
void skip_inline_data(fz_context* ctx, fz_stream* stm) {
    int prev = fz_read_byte(ctx, stm);
    if (prev == EOF) return;
    for (;;) {
        const int c = fz_read_byte(ctx, stm);
        if (c == EOF) return;
        if (c == 'E' && is_white(prev) && fz_peek_byte(ctx, stm) == 'I') {
            fz_read_byte(ctx, stm);
            if (ends_word(fz_peek_byte(ctx, stm))) return;
            prev = 'I';
            continue;
        }
        prev = c;
    }
}

}  // namespace

void for_each_content_name(fz_context* ctx, pdf_document* doc, pdf_obj* contents,
                           void (*found)(fz_context*, const char* name, void* data), void* data) {
    fz_stream* stm = nullptr;
    pdf_lexbuf buf;
    pdf_lexbuf_init(ctx, &buf, PDF_LEXBUF_SMALL);
    volatile bool calling = false;  // an error of `found` is not a reading error
    fz_var(stm);
    fz_try(ctx) {
        stm = pdf_open_contents_stream(ctx, doc, contents);
        for (;;) {
            const pdf_token tok = pdf_lex(ctx, stm, &buf);
            if (tok == PDF_TOK_EOF) break;
            if (tok == PDF_TOK_NAME) {
                calling = true;
                found(ctx, buf.scratch, data);
                calling = false;
            } else if (tok == PDF_TOK_KEYWORD && std::strcmp(buf.scratch, "ID") == 0) {
                skip_inline_data(ctx, stm);
            }
        }
    }
    fz_always(ctx) {
        fz_drop_stream(ctx, stm);
        pdf_lexbuf_fin(ctx, &buf);
    }
    fz_catch(ctx) {
        if (calling || fz_caught(ctx) == FZ_ERROR_MEMORY) fz_rethrow(ctx);
        fz_warn(ctx, "content read up to an error: %s", fz_caught_message(ctx));
    }
}

}  // namespace kelvra::editing

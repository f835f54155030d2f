/*
 * Replaces text inside a page's content streams by splicing new bytes over an old string operand
 * and leaving the rest of the stream as it was. applyInlineTextEdits groups the edits by page and
 * decodes each page's streams once; apply_edit then runs on these decoded copies, finding operands
 * with a small scanner that tells strings from comments, dictionaries and image data. The streams
 * and their changed flags run parallel to the page's stream references. Changed streams are
 * written back after the page's last edit, and the document is saved once at the end.
 */
#include "editing/inline_text.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "core/user_error.h"
#include "core/utf8.h"
#include "editing/edit_document.h"

namespace kelvra::editing {

namespace {

bool is_white(unsigned char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
// The zero test comes first because strchr also finds the terminating NUL, which would make byte 0
// a delimiter.
bool is_delimiter(unsigned char c) { return c != 0 && std::strchr("()<>[]{}/%", c) != nullptr; }
bool is_regular(unsigned char c) { return !is_white(c) && !is_delimiter(c); }

int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A string operand: where its contents lie (between the delimiters) and its bytes as characters.
struct Operand {
    // Offsets into the scanned stream, valid only while it is unchanged: for "(Hi) Tj" at offset
    // 0, begin is 1, end 3 and after 4.
    std::size_t begin = 0, end = 0;  // contents: [begin, end)
    std::size_t after = 0;           // just past the closing delimiter
    bool hex = false;
    std::u32string value;
};

// The literal string opening at s[at] == '('; nothing when it is not closed.
std::optional<Operand> literal_at(const std::string& s, std::size_t at) {
    Operand op{at + 1, 0, 0, false, {}};
    // Balanced parentheses need no escape in a literal: "(a(b)c)" is one string with the value
    // a(b)c, closed by the parenthesis that brings the depth back to 0.
    int depth = 1;
    std::size_t i = at + 1;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '\\') {
            if (++i >= s.size()) return std::nullopt;
            const unsigned char e = static_cast<unsigned char>(s[i]);
            if (e >= '0' && e <= '7') {  // up to three octal digits
                int v = 0, n = 0;
                while (n < 3 && i < s.size() && s[i] >= '0' && s[i] <= '7') v = v * 8 + (s[i++] - '0'), ++n;
                // Three digits can reach 511, so the high bit is dropped: \101 gives 65, and \501
                // gives 321 & 0xFF, also 65.
                op.value.push_back(static_cast<char32_t>(v & 0xFF));
                continue;
            }
            if (e == '\r' || e == '\n') {  // a line continuation adds nothing
                i += (e == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
                continue;
            }
            const char* from = "nrtbf";
            const char* to = "\n\r\t\b\f";
            const char* hit = std::strchr(from, e);
            // An unknown escape stands for the character itself, which also covers escaped
            // parentheses and backslashes. A NUL would match the end of the list, hence the test
            // of e.
            op.value.push_back(hit && e ? static_cast<char32_t>(static_cast<unsigned char>(to[hit - from])) : e);
            ++i;
            continue;
        }
        if (c == '(') ++depth;
        if (c == ')' && --depth == 0) {
            op.end = i;
            op.after = i + 1;
            return op;
        }
        op.value.push_back(c);
        ++i;
    }
    return std::nullopt;
}

// The hex string opening at s[at] == '<'; nothing when it is not closed or holds other characters.
std::optional<Operand> hex_at(const std::string& s, std::size_t at) {
    Operand op{at + 1, 0, 0, true, {}};
    // The first digit of a pair waiting for its second, or -1 between pairs: "<48 6>" gives 0x48,
    // then 0x60 from the lone 6.
    int high = -1;
    for (std::size_t i = at + 1; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '>') {
            if (high >= 0) op.value.push_back(static_cast<char32_t>(high << 4));  // odd count: padded with 0
            op.end = i;
            op.after = i + 1;
            return op;
        }
        if (is_white(c)) continue;
        const int v = hex_value(c);
        if (v < 0) return std::nullopt;
        if (high < 0) {
            high = v;
        } else {
            op.value.push_back(static_cast<char32_t>((high << 4) | v));
            high = -1;
        }
    }
    return std::nullopt;
}

// The regular-character token starting at `i` (after white space); empty at a delimiter.
std::string token_at(const std::string& s, std::size_t i) {
    while (i < s.size() && is_white(static_cast<unsigned char>(s[i]))) ++i;
    std::size_t end = i;
    while (end < s.size() && is_regular(static_cast<unsigned char>(s[end]))) ++end;
    // In "[(A)] TJ" the string is followed by a bracket, so the token is empty and shown_strings
    // does not take it.
    return s.substr(i, end - i);
}

// Past the data of an inline image whose ID operator ends just before `i`: after the EI that
// stands alone.
std::size_t skip_inline_image(const std::string& s, std::size_t i) {
    // Image bytes can hold the letters EI by chance, so the neighbours are checked too. Without an
    // EI that stands alone, the rest of the stream counts as image data and no string in it is
    // found.
    for (std::size_t at = s.find("EI", i); at != std::string::npos; at = s.find("EI", at + 1)) {
        const bool before = at > 0 && is_white(static_cast<unsigned char>(s[at - 1]));
        const bool after = at + 2 >= s.size() || !is_regular(static_cast<unsigned char>(s[at + 2]));
        if (before && after) return at + 2;
    }
    return s.size();
}

// Every string operand shown by Tj or ' (the operator standing alone as a token).
std::vector<Operand> shown_strings(const std::string& s) {
    std::vector<Operand> out;
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '%') {
            while (i < s.size() && s[i] != '\n' && s[i] != '\r') ++i;
        } else if (c == '(' || (c == '<' && (i + 1 >= s.size() || s[i + 1] != '<'))) {
            std::optional<Operand> op = c == '(' ? literal_at(s, i) : hex_at(s, i);
            if (!op) {
                ++i;  // not a string after all; read on
                continue;
            }
            // Operators follow their operands, so the next token tells how the string is used. It
            // is compared whole and by case, so TJ and Td do not count.
            const std::string oper = token_at(s, op->after);
            if (oper == "Tj" || oper == "'") out.push_back(*op);
            i = op->after;
        } else if (c == '<') {
            i += 2;  // a dictionary opens
        } else if (is_regular(c)) {
            std::size_t end = i;
            while (end < s.size() && is_regular(static_cast<unsigned char>(s[end]))) ++end;
            const bool image_data = end - i == 2 && s.compare(i, 2, "ID") == 0;
            i = image_data ? skip_inline_image(s, end) : end;
        } else {
            ++i;
        }
    }
    return out;
}

// Bytes read as WinAnsi, the encoding of most simple fonts: typographic quotes and dashes sit at
// 0x80–0x9F there, so a run reading "don’t" is found. Unused bytes stay as they are.
std::u32string as_win_ansi(const std::u32string& bytes) {
    std::u32string out;
    for (char32_t b : bytes) {
        const char32_t c = core::win_ansi_char(static_cast<int>(b));
        out.push_back(c ? c : b);
    }
    return out;
}

// The bytes to put between an operand's existing delimiters, so `hex` must match the form being
// replaced. For é (U+00E9) that is the two digits E9 in hex form, or the single byte 0xE9 in a
// literal.
std::string written_operand(const std::u32string& text, bool hex) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (char32_t ch : text) {
        const auto b = static_cast<unsigned char>(ch & 0xFF);
        if (hex) {
            out += kDigits[b >> 4];
            out += kDigits[b & 0xF];
        } else if (b == '\\' || b == '(' || b == ')') {
            // With each parenthesis escaped they need not balance: "a(b" is written a\(b, where a
            // bare one would leave the string open and swallow the operators after it.
            out += '\\';
            out += static_cast<char>(b);
        } else if (b == '\r') {
            // A bare carriage return in a literal is read as a line feed, so it survives only as
            // an escape.
            out += "\\r";
        } else if (b == '\n') {
            out += "\\n";
        } else {
            out += static_cast<char>(b);
        }
    }
    return out;
}

const std::string kNoContent = "Page has no content streams to edit";

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// The page's content streams in order (one stream, or the streams of an array).
std::vector<pdf_obj*> content_streams(fz_context* ctx, pdf_obj* page) {
    // Borrowed references that must not be dropped here. Array entries that are not streams are
    // left out, so an index into this list need not be an index into Contents.
    std::vector<pdf_obj*> out;
    mupdf(ctx, [&](fz_context* c) {
        pdf_obj* contents = pdf_dict_get(c, page, PDF_NAME(Contents));
        if (pdf_is_array(c, contents)) {
            for (int i = 0; i < pdf_array_len(c, contents); ++i)
                if (pdf_obj* s = pdf_array_get(c, contents, i); pdf_is_stream(c, s)) out.push_back(s);
        } else if (pdf_is_stream(c, contents)) {
            out.push_back(contents);
        }
    });
    return out;
}

// A content stream with its filters applied; empty when it cannot be decoded.
std::string decoded(fz_context* ctx, pdf_obj* stream) {
    std::string out;
    try {
        mupdf(ctx, [&](fz_context* c) {
            fz_buffer* buf = pdf_load_stream(c, stream);
            unsigned char* data = nullptr;
            const std::size_t n = fz_buffer_storage(c, buf, &data);
            out.assign(reinterpret_cast<const char*>(data), n);
            fz_drop_buffer(c, buf);
        });
    } catch (const UserError&) {
        // An empty string has no operands to match, so an edit aimed at this stream ends as not
        // found and the other edits go on.
        out.clear();
    }
    return out;
}

// Object numbers of the content streams of every page but `except`.
std::set<int> other_pages_streams(EditDocument& doc, int except) {
    std::set<int> nums;
    for (int i = 0; i < doc.page_count(); ++i) {
        if (i == except) continue;
        for (pdf_obj* s : content_streams(doc.ctx(), doc.page_object(i)))
            mupdf(doc.ctx(), [&](fz_context* c) { nums.insert(pdf_to_num(c, s)); });
    }
    return nums;
}

// Writes `data` as the page's content stream `stream`, uncompressed. A stream other pages draw
// too is left to them: the page gets a new stream of its own in its place.
void store_uncompressed(EditDocument& doc, int page_index, pdf_obj* stream, const std::string& data, bool shared) {
    pdf_obj* page = doc.page_object(page_index);
    mupdf(doc.ctx(), [&](fz_context* c) {
        fz_buffer* buf = fz_new_buffer_from_copied_data(c, reinterpret_cast<const unsigned char*>(data.data()), data.size());
        pdf_obj* fresh = nullptr;
        // Assigned inside fz_try and read in fz_always: without fz_var the value could be lost
        // when an error jumps out of the block.
        fz_var(fresh);
        fz_try(c) {
            if (!shared) {
                pdf_update_stream(c, doc.doc(), stream, buf, 0);
                // The new data is plain, so a Filter left in the dictionary would make readers
                // decode bytes that are not encoded.
                pdf_dict_del(c, stream, PDF_NAME(Filter));
                pdf_dict_del(c, stream, PDF_NAME(DecodeParms));
            } else {
                // Taken up front: the loop below replaces the reference `stream` points to, yet
                // needs the number to find further uses of it.
                const int num = pdf_to_num(c, stream);
                fresh = pdf_add_stream(c, doc.doc(), buf, nullptr, 0);
                pdf_obj* contents = pdf_dict_get(c, page, PDF_NAME(Contents));
                if (pdf_is_array(c, contents)) {
                    // The array may be shared too: the page takes a copy.
                    pdf_obj* own = pdf_copy_array(c, contents);
                    // The page takes over the reference to the copy and keeps it alive for the
                    // loop. The copy is shallow, so the entries that are not replaced still name
                    // the same streams.
                    pdf_dict_put_drop(c, page, PDF_NAME(Contents), own);
                    for (int i = 0; i < pdf_array_len(c, own); ++i)
                        if (pdf_to_num(c, pdf_array_get(c, own, i)) == num) pdf_array_put(c, own, i, fresh);
                } else {
                    pdf_dict_put(c, page, PDF_NAME(Contents), fresh);
                }
            }
        }
        fz_always(c) {
            fz_drop_buffer(c, buf);
            pdf_drop_obj(c, fresh);
        }
        fz_catch(c) fz_rethrow(c);
    });
}

// One edit against the page's decoded streams, changing the stream it applies to.
InlineEditResult apply_edit(const InlineTextEdit& edit, std::vector<std::string>& streams, std::vector<bool>& changed) {
    InlineEditResult r;
    r.edit = edit;
    const std::string text = normalize_typed_text(edit.newText);
    const std::u32string original = core::decode_utf8(edit.originalText);
    const std::u32string replacement = core::decode_utf8(text);
    bool ambiguous = false;
    // An empty original skips the loop and ends as not found; otherwise it would match empty
    // string operands.
    for (std::size_t k = 0; k < streams.size() && !original.empty(); ++k) {
        StreamMatch m = replace_shown_string(streams[k], original, replacement);
        if (m.count == 0) continue;
        if (m.count > 1) {
            ambiguous = true;
            // A later stream that holds the text exactly once still takes the edit, so the result
            // is ambiguous only when no stream had a single hit.
            continue;
        }
        // Later edits of the page search the new text: after "A" becomes "B", an edit of "B" can
        // find what the first one wrote.
        streams[k] = std::move(m.replaced);
        changed[k] = true;
        r.status = InlineEditStatus::Applied;
        r.appliedText = text;
        r.untranslatableChars = untranslatable_chars(text);
        return r;
    }
    r.status = ambiguous ? InlineEditStatus::Ambiguous : InlineEditStatus::NotFound;
    r.message = ambiguous ? quoted(edit.originalText) +
                                " appears multiple times on this page — position-based disambiguation lands in a later "
                                "phase. Skipped."
                          : "Couldn't locate " + quoted(edit.originalText) +
                                " in the page's content stream. Most likely the PDF uses CID fonts or hex-string "
                                "operands — neither is supported in v1. Use Edit Region as a fallback.";
    return r;
}

}  // namespace

std::string normalize_typed_text(const std::string& utf8) {
    std::string out;
    for (char32_t c : core::decode_utf8(utf8)) {
        switch (c) {
            case 0x2018: case 0x2019: case 0x201A: case 0x2039: case 0x203A: out += '\''; break;
            case 0x201C: case 0x201D: case 0x201E: case 0x00AB: case 0x00BB: out += '"'; break;
            case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: case 0x2015: case 0x2212: out += '-'; break;
            case 0x2026: out += "..."; break;
            case 0x00A0: case 0x202F: case 0x2009: case 0x200A: out += ' '; break;
            case 0x2022: case 0x00B7: out += '*'; break;
            case 0x00AD: case 0x200B: case 0x200C: case 0x200D: case 0xFEFF: break;
            // Other characters pass unchanged, so the result need not be ASCII: é stays and is
            // then reported by untranslatable_chars.
            default: core::append_utf8(out, c);
        }
    }
    return out;
}

std::vector<std::string> untranslatable_chars(const std::string& utf8) {
    std::vector<std::string> out;
    for (char32_t c : core::decode_utf8(utf8)) {
        if (c >= 32 && c <= 126) continue;
        std::string ch;
        core::append_utf8(ch, c);
        if (std::find(out.begin(), out.end(), ch) == out.end()) out.push_back(std::move(ch));
    }
    return out;
}

StreamMatch replace_shown_string(const std::string& stream, const std::u32string& text, const std::u32string& replacement) {
    StreamMatch m;
    const Operand* hit = nullptr;
    const std::vector<Operand> shown = shown_strings(stream);
    for (const Operand& op : shown) {
        // The whole operand has to equal the text, so "Hi" is not found in (Hi there). Byte 0x92
        // matches both U+0092 and the curly apostrophe U+2019.
        if (op.value != text && as_win_ansi(op.value) != text) continue;
        ++m.count;
        hit = &op;
    }
    // The delimiters stay in place: replacing Hi by Yo in "(Hi) Tj" joins the first character, Yo
    // and everything from offset 3, giving "(Yo) Tj".
    if (m.count == 1)
        m.replaced = stream.substr(0, hit->begin) + written_operand(replacement, hit->hex) + stream.substr(hit->end);
    return m;
}

const char* status_name(InlineEditStatus status) {
    switch (status) {
        case InlineEditStatus::Applied: return "applied";
        case InlineEditStatus::Ambiguous: return "ambiguous";
        case InlineEditStatus::NotFound: return "not-found";
        case InlineEditStatus::Unsupported: return "unsupported";
    }
    return "not-found";
}

InlineEditOutcome applyInlineTextEdits(const Bytes& pdf, const std::vector<InlineTextEdit>& edits) {
    InlineEditOutcome out;
    out.results.resize(edits.size());
    EditDocument doc = EditDocument::load(pdf);
    std::map<int, std::vector<std::size_t>> by_page;
    // Pages are visited in ascending order, but the indices under a page keep the caller's order,
    // which matters when one edit builds on another.
    for (std::size_t i = 0; i < edits.size(); ++i) by_page[edits[i].page].push_back(i);
    bool any = false;
    for (const auto& [page, indices] : by_page) {
        std::vector<pdf_obj*> refs;
        if (page >= 1 && page <= doc.page_count()) refs = content_streams(doc.ctx(), doc.page_object(page - 1));
        if (refs.empty()) {
            for (std::size_t i : indices) out.results[i] = {edits[i], InlineEditStatus::Unsupported, kNoContent, {}, {}};
            continue;
        }
        std::vector<std::string> streams;
        for (pdf_obj* ref : refs) streams.push_back(decoded(doc.ctx(), ref));
        std::vector<bool> changed(refs.size(), false);
        for (std::size_t i : indices) {
            out.results[i] = apply_edit(edits[i], streams, changed);
            any = any || out.results[i].status == InlineEditStatus::Applied;
        }
        if (std::find(changed.begin(), changed.end(), true) == changed.end()) continue;
        // Computed anew for each changed page, after earlier pages were stored: if pages 1 and 2
        // shared a stream and page 1 got its own, page 2 may now be its sole user and can update
        // it in place.
        const std::set<int> elsewhere = other_pages_streams(doc, page - 1);
        for (std::size_t k = 0; k < refs.size(); ++k) {
            if (!changed[k]) continue;
            int num = 0;
            mupdf(doc.ctx(), [&](fz_context* c) { num = pdf_to_num(c, refs[k]); });
            // Number 0 cannot be looked up among the other pages' streams, so it is handled as
            // shared.
            store_uncompressed(doc, page - 1, refs[k], streams[k], num == 0 || elsewhere.count(num) > 0);
        }
    }
    if (any) out.pdf = doc.save();
    return out;
}

}  // namespace kelvra::editing

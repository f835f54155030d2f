/*
 * Searches a finished PDF for values that should be gone from it and throws when one can still be
 * read. The bytes are opened as a new document, and its text is gathered place by place: pages,
 * annotations, form fields, bookmarks, document information and XMP metadata. Each text and each
 * value is then squeezed to lower-case characters without spaces or dashes, and a value counts as
 * found where it appears between word boundaries. The hits, as value and place, become the message
 * of the UserError.
 */
#include "privacy/leak_check.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <memory>
#include <unordered_set>

#include "core/user_error.h"
#include "core/utf8.h"
#include "pdf/mupdf_handles.h"
#include "pdf/mupdf_try.h"
#include "pdf/outline.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_page.h"
#include "pdf/text_runs.h"
#include "pdf/widgets.h"
#include "privacy/pii_text.h"
#include "text/unicode.h"

namespace kelvra::privacy {

namespace {

// Nesting followed in form field trees (as deep as the page tree is allowed to be).
constexpr int kMaxFieldDepth = 64;

// Characters a reader may see between the pieces of one word: white space, soft hyphens, dashes
// and invisible format characters (zero-width spaces and joiners).
bool ignored(char32_t c) {
    // Whatever is dropped here cannot hide a value: "AB-12", "AB 12" and "ab12" are all compared
    // as "ab12".
    if (text::is_white_space(c) || c == U'\u00AD') return true;
    const auto type = u_charType(static_cast<UChar32>(c));
    return type == U_DASH_PUNCTUATION || type == U_FORMAT_CHAR;
}

// Letters and digits; decides whether a hit is a whole word or a part of a longer one.
bool is_word(char32_t c) { return u_isalnum(static_cast<UChar32>(c)); }

// The text normalised and lower-cased, and the characters that count with their index in it.
struct Squeezed {
    // Keeps the ignored characters too, since they are what shows where a word ends.
    std::u32string normal;
    std::u32string kept;
    std::vector<std::size_t> at;  // index into `normal` of each kept character
};

// `kept` and `at` grow together, so kept[k] is normal[at[k]]. For "A-b", `normal` is "a-b", `kept`
// is "ab" and `at` is {0, 2}.
Squeezed squeeze(std::string_view utf8) {
    Squeezed s;
    s.normal = normalizeForMatch(core::decode_utf8(utf8)).text;
    // Maps one character to one character in place, so the indexes taken below stay valid.
    for (char32_t& c : s.normal) c = static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
    for (std::size_t i = 0; i < s.normal.size(); ++i)
        if (!ignored(s.normal[i])) {
            s.kept.push_back(s.normal[i]);
            s.at.push_back(i);
        }
    return s;
}

// Looks for the value in the squeezed text, then checks the neighbours of the hit in the
// unsqueezed one. "Ann" is found in "Ann Lee", where a space follows it, but not in "Joanna",
// where the hit at index 2 has an "o" before it.
bool reveals(const Squeezed& text, const Squeezed& value) {
    const std::u32string& needle = value.kept;
    // A value of dashes alone squeezes to nothing; it would match everywhere, and front() needs a
    // character.
    if (needle.empty()) return false;
    const bool word_start = is_word(needle.front()), word_end = is_word(needle.back());
    // Moves on by one character after a rejected hit, so a later or overlapping one is still
    // tried.
    for (std::size_t hit = text.kept.find(needle); hit != std::u32string::npos; hit = text.kept.find(needle, hit + 1)) {
        // Back to positions in `normal`: in `kept`, "ann lee" is "annlee" and the word would seem
        // to run on.
        const std::size_t first = text.at[hit], last = text.at[hit + needle.size() - 1];
        // An end of the value that is not a letter or digit sets no boundary: "+49" may directly
        // follow a digit.
        if (word_start && first > 0 && is_word(text.normal[first - 1])) continue;
        if (word_end && last + 1 < text.normal.size() && is_word(text.normal[last + 1])) continue;
        return true;
    }
    return false;
}

// A text string object's text (PDFDocEncoding or UTF-16 decoded); empty for anything else.
std::string string_text(fz_context* ctx, pdf_obj* obj) {
    const char* s = nullptr;
    pdf::mupdf(ctx, [&](fz_context* c) {
        if (pdf_is_string(c, obj)) s = pdf_to_text_string(c, obj);
    });
    // The pointer is borrowed from the object, so the text is copied out here.
    return s ? std::string(s) : std::string();
}

// The result is borrowed and must not be dropped. A missing key gives null, and so does a null
// `dict`, which lets callers chain lookups without checks.
pdf_obj* dict_get(fz_context* ctx, pdf_obj* dict, const char* key) {
    pdf_obj* v = nullptr;
    pdf::mupdf(ctx, [&](fz_context* c) { v = pdf_dict_gets(c, dict, key); });
    return v;
}

// The strings of `obj` and, for an array, of its items.
void strings_of(fz_context* ctx, pdf_obj* obj, std::string& out) {
    int n = 0;
    pdf::mupdf(ctx, [&](fz_context* c) { n = pdf_is_array(c, obj) ? pdf_array_len(c, obj) : 0; });
    if (n == 0) {
        // The newline keeps neighbouring strings from forming one word at the boundary test, yet
        // squeeze drops it, so a value split over two strings is still found.
        out += string_text(ctx, obj) + '\n';
        return;
    }
    for (int i = 0; i < n; ++i) {
        pdf_obj* item = nullptr;
        pdf::mupdf(ctx, [&](fz_context* c) { item = pdf_array_get(c, obj, i); });
        out += string_text(ctx, item) + '\n';
    }
}

std::string stream_text(fz_context* ctx, pdf_obj* stream) {
    fz_buffer* buf = nullptr;
    pdf::mupdf(ctx, [&](fz_context* c) {
        if (pdf_is_stream(c, stream)) buf = pdf_load_stream(c, stream);
    });
    if (!buf) return {};
    // Drops the buffer on return; `data` points into it, so the bytes are copied into the string
    // first.
    auto owned = pdf::owned(ctx, buf);
    unsigned char* data = nullptr;
    const std::size_t len = fz_buffer_storage(ctx, buf, &data);
    return std::string(reinterpret_cast<const char*>(data), len);
}

// XML's five named entities and numeric references, so an escaped value reads as itself.
std::string xml_unescaped(const std::string& xml) {
    std::string out;
    for (std::size_t i = 0; i < xml.size(); ++i) {
        if (xml[i] != '&') {
            out.push_back(xml[i]);
            continue;
        }
        const std::size_t semi = xml.find(';', i);
        // The limit fits the longest reference needed: in "&#x10FFFF;" the semicolon is 9
        // characters after the ampersand. Anything longer is a plain "&", and the scan goes on
        // right behind it.
        if (semi == std::string::npos || semi - i > 10) {
            out.push_back('&');
            continue;
        }
        const std::string name = xml.substr(i + 1, semi - i - 1);
        static const std::pair<const char*, char> kNamed[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
        bool done = false;
        for (const auto& [n, c] : kNamed)
            if (name == n) {
                out.push_back(c);
                done = true;
            }
        if (!done && name.size() > 1 && name[0] == '#') {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            // "#x41" is read from its third character in base 16 and gives 65, "A". Without digits
            // strtol returns 0, which the range check turns down.
            const long code = std::strtol(name.c_str() + (hex ? 2 : 1), nullptr, hex ? 16 : 10);
            if (code > 0 && code <= 0x10FFFF) {
                core::append_utf8(out, static_cast<char32_t>(code));
                done = true;
            }
        }
        if (!done) {
            // An unknown reference stays as it is: only the "&" is written here, and the next
            // turns copy the rest.
            out.push_back('&');
            continue;
        }
        // Continues behind the semicolon, so output is not unescaped again: "&amp;lt;" becomes
        // "&lt;", not "<".
        i = semi;
    }
    return out;
}

// What a reader finds in the document, place by place.
struct Readable {
    std::vector<std::pair<std::string, std::string>> texts;  // place, text
    void add(std::string place, std::string text) {
        if (!text.empty()) texts.emplace_back(std::move(place), std::move(text));
    }
};

std::string page_text(const pdf::PdfPage& page) {
    // The page's own runs (invisible text included) and MuPDF's structured text of the page as
    // drawn, annotation appearances included.
    std::string out;
    // The separators do not break up a word drawn in two runs: "Smi" and "th" are joined as "Smi
    // th", which squeezes to "smith".
    for (const pdf::TextRun& run : pdf::text_runs(page)) out += run.str + (run.hasEOL ? "\n" : " ");
    fz_context* ctx = page.document().context();
    fz_stext_page* st = nullptr;
    fz_buffer* buf = nullptr;
    pdf::mupdf(ctx, [&](fz_context* c) { st = fz_new_stext_page_from_page(c, page.handle(), nullptr); });
    // Owned before the next MuPDF call, so the structured page is released however this function
    // is left.
    auto owned_page = pdf::owned(ctx, st);
    pdf::mupdf(ctx, [&](fz_context* c) { buf = fz_new_buffer_from_stext_page(c, st); });
    auto owned_buf = pdf::owned(ctx, buf);
    if (buf) {
        unsigned char* data = nullptr;
        const std::size_t len = fz_buffer_storage(ctx, buf, &data);
        out += '\n' + std::string(reinterpret_cast<const char*>(data), len);
    }
    return out;
}

// The texts of the page's annotations other than form widgets: contents, rich text, author,
// subject.
std::string annotation_text(const pdf::PdfPage& page) {
    fz_context* ctx = page.document().context();
    pdf_obj* annots = nullptr;
    int n = 0;
    pdf::mupdf(ctx, [&](fz_context* c) {
        pdf_page* pp = pdf_page_from_fz_page(c, page.handle());
        // Without a PDF page `annots` is null, its length is 0 and the loop below does not run.
        annots = pp ? pdf_dict_get(c, pp->obj, PDF_NAME(Annots)) : nullptr;
        n = pdf_array_len(c, annots);
    });
    std::string out;
    for (int i = 0; i < n; ++i) {
        pdf_obj* annot = nullptr;
        pdf::mupdf(ctx, [&](fz_context* c) { annot = pdf_array_get(c, annots, i); });
        for (const char* key : {"Contents", "RC", "T", "Subj"}) strings_of(ctx, dict_get(ctx, annot, key), out);
    }
    return out;
}

// Values of the form's fields (/V and /DV, the whole /Fields tree).
void field_values(fz_context* ctx, pdf_obj* fields, int depth, std::unordered_set<pdf_obj*>& seen, std::string& out) {
    int n = 0;
    pdf::mupdf(ctx, [&](fz_context* c) { n = pdf_array_len(c, fields); });
    for (int i = 0; i < n && depth < kMaxFieldDepth; ++i) {
        pdf_obj* field = nullptr;
        // Resolved first, so that `seen` compares the field objects themselves and not the
        // references to them.
        pdf::mupdf(ctx, [&](fz_context* c) { field = pdf_resolve_indirect(c, pdf_array_get(c, fields, i)); });
        // A field reached a second time is skipped, which also ends a /Kids chain that leads back
        // to its own ancestor.
        if (!field || !seen.insert(field).second) continue;
        for (const char* key : {"V", "DV"}) strings_of(ctx, dict_get(ctx, field, key), out);
        field_values(ctx, dict_get(ctx, field, "Kids"), depth + 1, seen, out);
    }
}

void outline_titles(const std::vector<pdf::OutlineItem>& items, std::string& out) {
    for (const auto& item : items) {
        out += item.title + '\n';
        outline_titles(item.children, out);
    }
}

Readable read_back(const core::Bytes& pdf) {
    Readable r;
    // Works from the bytes alone, so the check covers what was really written out.
    const pdf::PdfDocument doc(std::make_shared<const core::Bytes>(pdf));
    fz_context* ctx = doc.context();
    std::string fields;
    for (int i = 0; i < doc.page_count(); ++i) {
        const pdf::PdfPage page(doc, i);
        const std::string number = std::to_string(i + 1);
        r.add("page " + number, page_text(page));
        r.add("an annotation on page " + number, annotation_text(page));
        // Widget values include names and text streams, which strings_of passes over. A value met
        // both here and in the field tree does no harm, as all of them form one text.
        for (const pdf::Widget& w : pdf::widgets(page))
            if (w.value)
                for (const std::string& v : *w.value) fields += v + '\n';
    }
    pdf_document* pdoc = pdf_specifics(ctx, doc.handle());
    if (!pdoc) return r;
    pdf_obj* trailer = nullptr;
    pdf::mupdf(ctx, [&](fz_context* c) { trailer = pdf_trailer(c, pdoc); });
    pdf_obj* root = dict_get(ctx, trailer, "Root");
    std::unordered_set<pdf_obj*> seen;
    field_values(ctx, dict_get(ctx, dict_get(ctx, root, "AcroForm"), "Fields"), 0, seen, fields);
    r.add("a form field", fields);
    std::string titles;
    outline_titles(pdf::outline(doc), titles);
    r.add("a bookmark", titles);
    pdf_obj* info = dict_get(ctx, trailer, "Info");
    int n = 0;
    // Goes through every entry by index, so keys outside the standard set are searched as well.
    pdf::mupdf(ctx, [&](fz_context* c) { n = pdf_dict_len(c, info); });
    std::string information;
    for (int i = 0; i < n; ++i) {
        pdf_obj* v = nullptr;
        pdf::mupdf(ctx, [&](fz_context* c) { v = pdf_dict_get_val(c, info, i); });
        information += string_text(ctx, v) + '\n';
    }
    r.add("the document information", information);
    r.add("the XMP metadata", xml_unescaped(stream_text(ctx, dict_get(ctx, root, "Metadata"))));
    return r;
}

// True for an empty string too. The unsigned char matters because std::isspace is undefined for
// negative values.
bool is_blank(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); });
}

std::string quoted_list(const std::vector<std::string>& values) {
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) out += (i ? ", \"" : "\"") + values[i] + '"';
    return out;
}

}  // namespace

bool text_reveals(std::string_view text, std::string_view value) { return reveals(squeeze(text), squeeze(value)); }

// Gives at most one leak per value and place, ordered by place and then by the order of `values`.
std::vector<Leak> find_leaks(const core::Bytes& pdf, const std::vector<std::string>& values) {
    std::vector<std::pair<std::string, Squeezed>> wanted;
    // Only exact repeats are dropped here: "Ann" and "ann" are both searched for and reported
    // under their own spelling.
    for (const std::string& v : values)
        if (!is_blank(v) && std::none_of(wanted.begin(), wanted.end(), [&](const auto& w) { return w.first == v; }))
            wanted.emplace_back(v, squeeze(v));
    std::vector<Leak> leaks;
    // With nothing to look for the PDF is not even opened, so unreadable bytes raise no error in
    // this case.
    if (wanted.empty()) return leaks;
    for (const auto& [place, text] : read_back(pdf).texts) {
        const Squeezed s = squeeze(text);
        for (const auto& [value, needle] : wanted)
            if (reveals(s, needle)) leaks.push_back({value, place});
    }
    return leaks;
}

// Groups the leaks by value in the order first met, as in: "Ann" in page 1, a bookmark. Values
// that could not be located follow in a sentence of their own, and two empty lists give an empty
// message.
std::string leak_message(const std::vector<Leak>& leaks, const std::vector<std::string>& not_located) {
    std::string message;
    if (!leaks.empty()) {
        message = "The redacted document was not delivered: redacted text can still be found in it.";
        std::vector<std::string> values;
        for (const Leak& l : leaks)
            if (std::find(values.begin(), values.end(), l.value) == values.end()) values.push_back(l.value);
        for (const std::string& v : values) {
            std::vector<std::string> places;
            for (const Leak& l : leaks)
                if (l.value == v) places.push_back(l.place);
            message += " \"" + v + "\" in ";
            for (std::size_t i = 0; i < places.size(); ++i) message += (i ? ", " : "") + places[i];
            message += '.';
        }
    }
    if (!not_located.empty()) {
        if (!message.empty()) message += ' ';
        message += "Could not locate on any page: " + quoted_list(not_located) + '.';
    }
    return message;
}

// Only leaks make this throw; `not_located` merely adds to their message, and alone it passes
// silently. A UserError from opening or reading the PDF reaches the caller as well.
void check_redacted(const core::Bytes& pdf, const std::vector<std::string>& values,
                    const std::vector<std::string>& not_located) {
    const std::vector<Leak> leaks = find_leaks(pdf, values);
    if (!leaks.empty()) throw UserError(leak_message(leaks, not_located));
}

}  // namespace kelvra::privacy

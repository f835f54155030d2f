// Writes the seed inputs of the fuzz targets (fuzz/README.md) into fuzz/corpus/<target>/seed-*.
// The PDFs come from the test fixture builder; each input starts with the parameter bytes its
// target reads first. Usage: make_fuzz_seeds FUZZ_DIR
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "signing/pdf_signature.h"
#include "storage/envelope.h"
#include "support/pdf_builder.h"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using namespace kelvra::test;

namespace {

// Builds a few PDFs in memory, then writes each seed as a small file made of parameter bytes
// followed by a PDF, text or other payload. The helpers assemble the bytes by hand, so their order
// and widths must match what each target reads; a changed layout there needs the same change here.
// main fills g_root before anything is written, since write places each target's folder below it.
// The documents from make_pdfs are shared by the PDF, router and signature seeds, so altering one
// changes inputs of several targets. The text seeds need no PDF.
fs::path g_root;

// Creates the target's folder when it is absent and replaces a seed of the same name, so the tool
// can be run again over an existing corpus. Seeds that were renamed or dropped here stay on disk,
// because nothing deletes them. Binary mode keeps the bytes exactly as built.
void write(const std::string& target, const std::string& name, const Bytes& bytes) {
    const fs::path dir = g_root / "corpus" / target;
    fs::create_directories(dir);
    std::ofstream(dir / ("seed-" + name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                                  static_cast<std::streamsize>(bytes.size()));
}

// Takes the head by value, so callers can pass a braced list of parameter bytes and a named head
// stays unchanged. The joined bytes exist only in the result, which is why callers assign it back.
Bytes cat(Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
// A text with its length byte, as FuzzInput::text reads it.
Bytes field(const std::string& s) { return cat({static_cast<std::uint8_t>(s.size())}, text(s)); }

struct Pdfs {
    Bytes hello = hello_pdf();
    Bytes letter;       // lines of text, an outline, form fields, a second page
    Bytes turned;       // /Rotate 90 with a crop box away from the origin, angled text
    Bytes shared;       // three pages sharing fonts, an image on the first, compressed streams
};

// Only hello is filled by its initializer; the other documents stay empty until this function
// builds them.
Pdfs make_pdfs() {
    Pdfs p;
    DocSpec letter;
    PageSpec one;
    // The six baselines run from 700 down to 600 in steps of 20, well above the form fields, whose
    // top edge is at 92.
    for (int i = 0; i < 6; ++i) one.lines.push_back({72, 700.0 - 20 * i, 12, "Line " + std::to_string(i) + " of the letter"});
    one.fields.push_back({FieldSpec::Kind::Text, "name", "", {"Ada"}, 72, 72, 240, 92});
    one.fields.push_back({FieldSpec::Kind::Checkbox, "agree", "", {"Yes"}, 260, 72, 280, 92});
    PageSpec two;
    two.lines.push_back({72, 720, 14, "Second page", true});
    letter.pages = {one, two};
    // Detail is nested under Start, which gives the outline a second level as well as two entries
    // at the top.
    letter.outline = {{"Start", 1, true, false, {{"Detail", 2, false, true, {}}}}, {"End", 2}};
    p.letter = build_pdf(letter);

    PageSpec turned;
    turned.rotate = 90;
    // Both line positions below, 100, 600 and 150, 400, fall inside this box, so cropping leaves
    // their starting points on the page.
    turned.crop_box = {50, 60, 500, 700};
    turned.lines = {{100, 600, 12, "Turned page text"}, {150, 400, 10, "At an angle", false, 30}};
    p.turned = build_pdf(std::vector<PageSpec>{turned});

    DocSpec shared;
    for (int i = 0; i < 3; ++i) {
        PageSpec page;
        page.lines = {{72, 700, 12, "Page " + std::to_string(i + 1) + " secret 555-0147"}, {72, 680, 12, "Common footer"}};
        // Only the first page draws the image, while the footer text is the same on all three, so
        // the pages have both common and differing content.
        page.image_draws = i == 0 ? 1 : 0;
        shared.pages.push_back(page);
    }
    shared.compress = true;
    p.shared = build_pdf(shared);
    return p;
}

void pdf_seeds(const Pdfs& p) {
    write("pdf_open", "hello.pdf", p.hello);
    write("pdf_open", "letter.pdf", p.letter);
    write("pdf_open", "turned.pdf", p.turned);
    write("pdf_open", "shared.pdf", p.shared);
    // page, scale, format, region flag, region
    write("pdf_render", "hello", cat({0, 32, 0, 0, 0, 0, 0}, p.hello));
    write("pdf_render", "turned-jpeg-region", cat({0, 64, 1, 1, 40, 40, 120, 120}, p.turned));
    write("pdf_render", "shared-page3", cat({2, 16, 0, 0, 0, 0, 0}, p.shared));
    // operation, page count, four pages, rotation, title, author (see editing.cpp)
    auto editing = [](std::uint8_t op, std::uint8_t count, std::uint8_t degrees) {
        // Seven fixed bytes come first. The page list 2, 1, 3, 1 is out of order and holds a
        // duplicate on purpose of coverage, whatever the operation.
        Bytes head = {op, count, 2, 1, 3, 1, degrees};
        head = cat(head, field("Title"));
        // Title and author each fill a 13-byte slot: a length byte and up to 12 characters, padded
        // with zeros. "Title" takes 6 bytes, so the head grows from 7 to 13 and is padded to 20;
        // the author slot then ends at 33, where the PDF starts. A longer text would be cut by
        // resize while its length byte still gave the full size.
        head.resize(7 + 13, 0);
        head = cat(head, field("Author"));
        head.resize(7 + 26, 0);
        return head;
    };
    write("editing", "copy", cat(editing(0, 3, 0), p.letter));
    write("editing", "merge", cat(editing(1, 0, 0), p.shared));
    write("editing", "rotate", cat(editing(2, 2, 5), p.turned));
    write("editing", "delete", cat(editing(3, 1, 0), p.shared));
    write("editing", "compress", cat(editing(4, 0, 0), p.letter));
    write("editing", "metadata", cat(editing(5, 0, 0), p.hello));
    // style, box count, six boxes of page and x0 y0 x1 y1 fractions
    auto boxes = [](bool labels, std::vector<Bytes> list) {
        // The count is taken before the list is padded, so it tells the real boxes from the
        // filler. One box gives a count of 1, its own 5 bytes and 25 zeros, which puts the PDF at
        // offset 32 however many boxes are used, up to six.
        Bytes head = {static_cast<std::uint8_t>(labels), static_cast<std::uint8_t>(list.size())};
        list.resize(6, Bytes{0, 0, 0, 0, 0});
        for (const auto& b : list) head = cat(head, b);
        return head;
    };
    write("redaction", "letter-line", cat(boxes(false, {{0, 20, 225, 120, 232}}), p.letter));
    write("redaction", "turned-labels", cat(boxes(true, {{0, 40, 150, 200, 200}, {0, 0, 0, 128, 255}}), p.turned));
    write("redaction", "shared-first-page", cat(boxes(false, {{0, 0, 0, 255, 255}}), p.shared));
    // The boxes are on pages 0 and 2, which leaves the middle page without one.
    write("redaction", "shared-two-pages", cat(boxes(false, {{0, 20, 220, 160, 230}, {2, 20, 220, 255, 230}}), p.shared));
}

// flags, method, path kind, command index, path, query, headers, body (two length bytes), blob
Bytes request(std::uint8_t flags, std::uint8_t method, std::uint8_t kind, const std::string& path,
              const std::string& query, const std::vector<std::pair<std::string, std::string>>& headers,
              const std::string& body, const Bytes& blob = {}) {
    Bytes out = {flags, method, kind, 0};
    out = cat(out, field(path));
    out = cat(out, field(query));
    // One byte holds the number of headers, and each name and value then carries its own length
    // byte, so none of them may exceed 255 bytes.
    out.push_back(static_cast<std::uint8_t>(headers.size()));
    for (const auto& [name, value] : headers) out = cat(cat(out, field(name)), field(value));
    // The body length takes two bytes, high byte first, so a body may pass 255 bytes: 300 would be
    // written as 1, 44. The blob has no length and must come last, as everything after the body
    // belongs to it.
    out.push_back(static_cast<std::uint8_t>(body.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(body.size() & 0xff));
    return cat(cat(out, text(body)), blob);
}

// Seeds that use $BLOB set the flags to 1 and those that use $DOC set them to 3, and both kinds
// append a PDF. The rest leave the flags at 0 and have no blob.
void router_seeds(const Pdfs& p) {
    write("router", "app-info", request(0, 1, 1, "app.info", "", {}, ""));
    write("router", "session-state", request(0, 1, 1, "session.state", "", {}, "{}"));
    write("router", "kv-set", request(0, 1, 1, "kv.set", "", {}, R"({"key":"k","value":"v"})"));
    write("router", "upload-named", request(0, 1, 2, "", "", {{"x-file-name", "a%20b.pdf"}, {"content-type", "application/pdf"}}, "%PDF-1.4"));
    write("router", "blob-download", request(1, 0, 3, "$BLOB", "", {}, "", p.hello));
    write("router", "page-runs", request(3, 1, 1, "document.pageRuns", "", {}, R"({"docId":"$DOC","page":1})", p.letter));
    write("router", "outline", request(3, 1, 1, "document.outline", "", {}, R"({"docId":"$DOC"})", p.letter));
    write("router", "render", request(3, 0, 4, "$DOC/1", "scale=0.25", {}, "", p.turned));
    write("router", "load-blob", request(1, 1, 1, "session.loadBlob", "", {}, R"({"blobId":"$BLOB","name":"x.pdf"})", p.hello));
    write("router", "extract-pages", request(1, 1, 1, "editor.extractPages", "", {}, R"({"blob":"$BLOB","pages":[2,1]})", p.shared));
    write("router", "split-ranges", request(1, 1, 1, "editor.splitByRanges", "", {}, R"({"blob":"$BLOB","ranges":[{"start":1,"end":2}]})", p.shared));
    // The rectangle spans 60 to 260 across and 690 to 710 up, which takes in 72, 700, where the
    // first page's "secret" line starts.
    write("router", "redact", request(1, 1, 1, "editor.addRedactions", "", {}, R"({"blob":"$BLOB","rects":[{"pageIndex":0,"x":60,"y":690,"width":200,"height":20}]})", p.shared));
    write("router", "asset", request(0, 0, 5, "/index.html", "", {}, ""));
    // The object stops after a key's colon, so the body is not valid JSON.
    write("router", "bad-json", request(0, 1, 1, "kv.getAll", "", {}, "{\"a\":"));
}

void text_seeds() {
    // The first byte says how many byte pairs stand before the text: 2 here, 1 in the next two
    // seeds and 0 in the last.
    write("sse_parser", "tokens", cat({2, 0, 10, 0, 30}, text("event: token\ndata: {\"t\":\"Hel\"}\n\nevent: token\ndata: {\"t\":\"lo\"}\n\n"
                                                             "event: done\ndata: {\"answer\":\"Hello\"}\n\n")));
    write("sse_parser", "utf8-cut", cat({1, 0, 9}, text("data: {\"t\":\"\xc3\xa9\xe2\x82\xac\"}\n\ndata: [DONE]\n\n")));
    // Mixes CRLF and LF line ends and closes with a comment line, which starts with a colon and
    // carries no data in the event stream format.
    write("sse_parser", "crlf", cat({1, 0, 12}, text("event: token\r\ndata: x\r\n\r\ndata: y\n\n: comment\n\n")));
    // The second event lacks the blank line that would complete it.
    write("sse_parser", "unfinished", cat({0}, text("data: a\n\ndata: b\n")));

    // method, host?, host pick, cookie?, prefix, token?, suffix, origin?, origin pick, query?
    write("access_guard", "cookie-get", {0, 1, 0, 1, 0, 1, 0, 0, 0});
    // A zero flag leaves out the bytes that depend on it. With no cookie there is no prefix, token
    // or suffix, so after the 0 come origin flag 1, origin pick 1 and query 1.
    write("access_guard", "query-post-own-origin", {2, 1, 1, 0, 1, 1, 1});
    // Pick 2 is followed by a spelled-out text with its length byte, here for the origin and in
    // the next seed for the host.
    write("access_guard", "foreign-origin", cat({2, 1, 0, 1, 0, 1, 0, 1, 2}, field("http://evil.example")));
    write("access_guard", "rebinding-host", cat({0, 1, 2}, cat(field("attacker.example:43117"), {0, 1})));

    using nlohmann::json;
    const auto env = kelvra::storage::encryptString("{\"note\":\"hi\"}", kelvra::storage::SealingPassphrase::with_new_salt("seed"));
    write("records", "envelope", cat({0}, text(env.to_json().dump())));
    // Well-formed JSON with unfit contents: a two-number iv, an empty salt, and 300, which does
    // not fit in a byte.
    write("records", "envelope-short-iv", cat({0}, text(R"({"v":2,"iv":[1,2],"salt":[],"data":[300]})")));
    write("records", "cache-plain", cat({1}, text(R"({"lastModified":5,"pageTexts":[{"pageNumber":1,"content":"a","tokenCount":1}],)"
                                                   R"("textChunks":[],"summary":"s","classification":{"type":"contract","confidence":0.9}})")));
    write("records", "cache-enc", cat({2}, text(R"({"pageTexts":[{"pageNumber":1,"content":"x"}],"classification":{"type":"t","cachedAt":1}})")));
    write("records", "annotation-v2", cat({3}, text(env.to_json().dump())));
    write("records", "annotation-plain", cat({4}, text(R"({"type":"note","page":1,"text":"hello","color":"#ff0"})")));

    write("small_parsers", "page-list", cat({0}, text("1-3,7,9-9")));
    write("small_parsers", "page-ranges", cat({1}, text("1-2,5")));
    // Covers an escaped space, a two-byte UTF-8 letter written as two escapes, and a query and
    // fragment after the path.
    write("small_parsers", "file-uri", cat({2}, text("file:///home/user/My%20Files/r%C3%A9sum%C3%A9.pdf?x#y")));
    write("small_parsers", "file-uri-host", cat({2}, text("file://localhost/tmp/a.pdf")));
    write("small_parsers", "download-name", cat({3}, text("../..\\ .hidden/report.pdf")));
    write("small_parsers", "download-taken", cat({3}, text("report.pdf")));
    write("small_parsers", "blob-id", cat({4}, text("kelvra://app/blob/ab%2Fc?x")));
}

}  // namespace

// Signed files (once, twice, one byte changed) whole, and one signature's range and CMS alone.
void signature_seeds(const Pdfs& p) {
    const auto id = kelvra::signing::create_certificate("Seed Signer", "", "", 1'766'000'000'000);
    const Bytes once = kelvra::signing::sign_pdf(p.hello, id, 1'766'000'000'000);
    write("signatures", "signed-once", cat({0}, once));
    // Signs the already signed bytes again with the same identity, so the file carries two
    // signatures.
    write("signatures", "signed-twice", cat({0}, kelvra::signing::sign_pdf(once, id, 1'766'000'100'000)));
    Bytes changed = once;
    // Flips the lowest bit of one byte a third of the way in. The size stays the same, so offsets
    // still fit, and the copy keeps once intact for the extraction below.
    changed[changed.size() / 3] ^= 1;
    write("signatures", "signed-changed", cat({0}, changed));
    write("signatures", "form-fields", cat({0}, p.letter));
    const std::string text(once.begin(), once.end());
    // The key and its opening bracket are 10 characters, so open + 10 is the first hex digit. A
    // page's reference such as "/Contents 5 0 R" does not match, as no bracket follows the key
    // directly.
    const auto open = text.find("/Contents<"), close = text.find('>', open);
    Bytes cms;
    // Each pair of hex digits becomes one byte, so "3082" gives 0x30 and 0x82; the bound keeps a
    // pair from reaching the closing bracket.
    for (auto i = open + 10; i + 1 < close; i += 2) cms.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    while (!cms.empty() && cms.back() == 0) cms.pop_back();
    const auto n = static_cast<std::uint16_t>(cms.size());
    // After the selector 1 come four two-byte numbers, high byte first: 0, the CMS length, 0 and
    // 0. A length of 1500 is written as 5, 220.
    write("signatures", "cms", cat({1, 0, 0, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n), 0, 0, 0, 0}, cms));
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_fuzz_seeds FUZZ_DIR\n";
        return 2;
    }
    g_root = argv[1];
    const Pdfs pdfs = make_pdfs();
    pdf_seeds(pdfs);
    router_seeds(pdfs);
    text_seeds();
    signature_seeds(pdfs);
    return 0;
}

// Page and document subcommands: merge, split, rotate, delete-pages, reorder, compress, meta.
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>

#include "cli/input_file.h"
#include "cli/subcommand.h"
#include "core/json_text.h"
#include "editing/page_list.h"
#include "editing/page_operations.h"

namespace {

namespace editing = kelvra::editing;

using kelvra::cli::Args;
using kelvra::cli::UsageError;

// Edits PDFs by reading them whole into memory, applying an editing function and writing the
// outcome. Each run function checks its argument count and options first, then does the file work
// in a lambda passed to guarded, which turns an exception into a message and status 1. Page lists
// and ranges are parsed inside that lambda, so a malformed one is reported the same way as a file
// failure. Edits finish before the output is opened, so an edit that throws leaves an existing
// output file as it was.
void write_file(const std::filesystem::path& path, const editing::Bytes& bytes) {
    kelvra::cli::write_output_file(path.string(), bytes);
}

// Returns a copy of the shared buffer, so each caller owns its bytes.
editing::Bytes input(const std::string& path) { return *kelvra::cli::read_input_file(path); }

// Runs `body`, reporting a failure as "kelvra: what: message" with exit status 1.
template <class Body>
int guarded(const std::string& what, Body&& body) {
    // Only std::exception and types derived from it become status 1; anything else passes through.
    try {
        body();
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "kelvra: " << what << ": " << e.what() << "\n";
        return 1;
    }
}

// Gives the stem for the names split writes: dir/Report.PDF becomes Report, while notes.txt stays
// whole. The length must exceed 4, so a file called just .pdf keeps its name instead of leaving an
// empty stem.
std::string base_of(const std::string& file) {
    std::string name = std::filesystem::path(file).filename().string();
    if (name.size() > 4) {
        std::string ext = name.substr(name.size() - 4);
        // The cast matters for bytes above 127: tolower is undefined for a negative char.
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext == ".pdf") name.resize(name.size() - 4);
    }
    return name;
}

constexpr const char* kMerge = "merge A.pdf B.pdf ... -o OUT.pdf";
int run_merge(const Args& args) {
    // A single PDF is accepted; only an empty list is refused.
    if (args.positional.empty()) throw UsageError("expected the PDFs to join");
    const std::string output = args.required("--output");
    return guarded("merge", [&] {
        std::vector<editing::Bytes> docs;
        // Every input is read before joining, so one unreadable file fails the command with
        // nothing written.
        for (const auto& file : args.positional) docs.push_back(input(file));
        write_file(output, editing::merge_pdfs(docs));
    });
}

constexpr const char* kSplit = "split FILE.pdf [--ranges 1-3,4-9] -o DIR";
// Writes one file per part and prints each path once that file is written, so after a failure
// midway the printed paths are the parts that were completed.
int run_split(const Args& args) {
    args.expect_positional(1, "one FILE.pdf");
    const std::string output = args.required("--output");
    const std::string& file = args.positional[0];
    return guarded(file, [&] {
        editing::Bytes doc = input(file);
        std::string base = base_of(file);
        // names[i] belongs to parts[i]. The write loop indexes names by the size of parts, so
        // split_by_ranges has to give one part per range, in order.
        std::vector<std::string> names;
        std::vector<editing::Bytes> parts;
        if (args.has("--ranges")) {
            auto ranges = editing::parse_page_ranges(args.value("--ranges"));
            parts = editing::split_by_ranges(doc, ranges);
            // For report.pdf, a second range 4-9 gives report_part2_pages_4-9.pdf. The part number
            // keeps the names apart when a range is given twice.
            for (std::size_t i = 0; i < ranges.size(); ++i)
                names.push_back(base + "_part" + std::to_string(i + 1) + "_pages_" + std::to_string(ranges[i].start) + "-" +
                                std::to_string(ranges[i].end) + ".pdf");
        } else {
            parts = editing::split_into_single_pages(doc);
            for (std::size_t i = 0; i < parts.size(); ++i) names.push_back(base + "_page_" + std::to_string(i + 1) + ".pdf");
        }
        // Comes after the split, so a bad range leaves no empty folder behind. A folder that
        // already exists is no error.
        std::filesystem::create_directories(output);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            auto path = std::filesystem::path(output) / names[i];
            write_file(path, parts[i]);
            std::cout << path.string() << "\n";
        }
    });
}

constexpr const char* kRotate = "rotate FILE.pdf DEGREES [--pages 1,3] -o OUT.pdf";
int run_rotate(const Args& args) {
    args.expect_positional(2, "FILE.pdf and DEGREES");
    const std::string output = args.required("--output");
    const auto degrees = kelvra::cli::parse_number<int>(args.positional[1]);
    // Only the form is checked here: 45 is a whole number and goes on to rotate_pages.
    if (!degrees) throw UsageError("DEGREES must be a whole number, not " + args.positional[1]);
    const std::string& file = args.positional[0];
    return guarded(file, [&] {
        // Stays empty without --pages, which stands for all pages.
        std::vector<int> pages;
        if (args.has("--pages")) pages = editing::parse_page_list(args.value("--pages"));
        write_file(output, editing::rotate_pages(input(file), *degrees, pages));
    });
}

constexpr const char* kDelete = "delete-pages FILE.pdf 2,5 -o OUT.pdf";
int run_delete(const Args& args) {
    args.expect_positional(2, "FILE.pdf and the pages");
    const std::string output = args.required("--output");
    const std::string& file = args.positional[0];
    return guarded(file, [&] {
        // C++ leaves the order of evaluating these arguments open, so when both the file and the
        // list are bad, either error may be the one shown.
        write_file(output, editing::delete_pages(input(file), editing::parse_page_list(args.positional[1])));
    });
}

constexpr const char* kReorder = "reorder FILE.pdf 3,1,2 -o OUT.pdf";
int run_reorder(const Args& args) {
    args.expect_positional(2, "FILE.pdf and the new order");
    const std::string output = args.required("--output");
    const std::string& file = args.positional[0];
    return guarded(file, [&] {
        // The list is the order itself: 3,1,2 puts the old page 3 first.
        write_file(output, editing::reorder_pages(input(file), editing::parse_page_list(args.positional[1])));
    });
}

constexpr const char* kCompress = "compress FILE.pdf -o OUT.pdf";
int run_compress(const Args& args) {
    args.expect_positional(1, "one FILE.pdf");
    const std::string output = args.required("--output");
    const std::string& file = args.positional[0];
    return guarded(file, [&] {
        // Kept beside the result so that both sizes can be printed. The output is written whether
        // or not it came out smaller.
        editing::Bytes doc = input(file);
        editing::Bytes out = editing::compress_pdf(doc);
        write_file(output, out);
        std::cout << doc.size() << " -> " << out.size() << " bytes\n";
    });
}

// The update the --set KEY=VALUE arguments describe; a UsageError for one of another form.
editing::MetadataUpdate metadata_update(const std::vector<std::string>& sets) {
    editing::MetadataUpdate update;
    for (const std::string& s : sets) {
        auto eq = s.find('=');
        if (eq == std::string::npos) throw UsageError("--set takes KEY=VALUE, not " + s);
        // Splits at the first equals sign, so title=a=b sets the title to a=b. When a key is given
        // twice, the last value wins.
        std::string key = s.substr(0, eq), value = s.substr(eq + 1);
        if (key == "title") update.title = value;
        else if (key == "author") update.author = value;
        else if (key == "subject") update.subject = value;
        else if (key == "creator") update.creator = value;
        else if (key == "keywords") {
            // Starts a fresh list, so a second keywords argument replaces the first instead of
            // adding to it.
            update.keywords.emplace();
            for (std::size_t start = 0;;) {
                auto comma = value.find(',', start);
                // Pieces are taken as they stand, spaces and empty ones included: a,,b gives three
                // keywords, the middle one empty. For the last piece comma is npos, and the huge
                // length makes substr run to the end.
                update.keywords->push_back(value.substr(start, comma - start));
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
        } else {
            throw UsageError("--set takes title, author, subject, creator or keywords, not " + key);
        }
    }
    return update;
}

constexpr const char* kMeta = "meta FILE.pdf [--set KEY=VALUE ... -o OUT.pdf]";
// Prints the document information, after writing a changed copy when --set is given.
int run_meta(const Args& args) {
    args.expect_positional(1, "one FILE.pdf");
    const std::string output = args.value("--output");
    // Refuses one option without the other: changes need a place to go, and an output needs
    // changes to hold.
    if (args.has("--set") != !output.empty()) throw UsageError("--set and -o OUT go together");
    // Built outside guarded, so a malformed KEY=VALUE leaves as a UsageError before the file is
    // read.
    const editing::MetadataUpdate update = metadata_update(args.values("--set"));
    const std::string& file = args.positional[0];
    return guarded(file, [&] {
        editing::Bytes doc = input(file);
        if (!output.empty()) {
            // doc is replaced by the changed PDF, so the JSON below describes what was written and
            // not the input.
            doc = editing::set_metadata(doc, update);
            write_file(output, doc);
        }
        editing::Metadata m = editing::get_metadata(doc);
        // An absent entry becomes null, which keeps its key in the output and tells it apart from
        // an empty string.
        auto text = [](const std::optional<std::string>& v) { return v ? nlohmann::json(*v) : nlohmann::json(nullptr); };
        nlohmann::json out = {{"title", text(m.title)},         {"author", text(m.author)},
                              {"subject", text(m.subject)},     {"keywords", m.keywords},
                              {"creator", text(m.creator)},     {"producer", text(m.producer)},
                              {"creationDate", text(m.creation_date)},
                              {"modificationDate", text(m.modification_date)},
                              {"pageCount", m.page_count}};
        std::cout << kelvra::core::json_text(out, 2) << "\n";
    });
}

// Every page command writes with -o; some take more.
const kelvra::cli::Flags kWrites{{}, {"--output"}};

}  // namespace

KELVRA_SUBCOMMAND("merge", kMerge, "join PDFs into one, pages in argument order", kWrites, run_merge);
KELVRA_SUBCOMMAND("split", kSplit, "write one PDF per range, or per page without --ranges", {{}, {"--output", "--ranges"}},
                  run_split);
KELVRA_SUBCOMMAND("rotate", kRotate, "turn pages by a multiple of 90 degrees (all pages without --pages)",
                  {{}, {"--output", "--pages"}}, run_rotate);
KELVRA_SUBCOMMAND("delete-pages", kDelete, "remove pages", kWrites, run_delete);
KELVRA_SUBCOMMAND("reorder", kReorder, "put the pages in a new order (each page once)", kWrites, run_reorder);
KELVRA_SUBCOMMAND("compress", kCompress, "re-save with object streams", kWrites, run_compress);
KELVRA_SUBCOMMAND("meta", kMeta, "print the document information as JSON; --set title, author, subject, creator or keywords (a,b) writes OUT",
                  {{}, {"--output", "--set"}}, run_meta);

// Page and document subcommands: merge, split, rotate, delete-pages, reorder, compress, meta.
// They share one argument reader: positional arguments, "-o OUT" and the options each one names.
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "cli/input_file.h"
#include "cli/subcommand.h"
#include "core/json_text.h"
#include "core/user_error.h"
#include "editing/page_list.h"
#include "editing/page_operations.h"

namespace {

namespace editing = kelvra::editing;
using kelvra::UserError;

struct Invocation {
    std::vector<std::string> positional;
    std::string output;
    std::map<std::string, std::vector<std::string>> options;  // every value given, in order
};

// False (with the usage on stderr) on an unknown option or one without its value.
bool read_args(const std::vector<std::string>& args, const std::set<std::string>& known, const char* usage,
               Invocation& out) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        bool has_value = i + 1 < args.size();
        if ((a == "-o" || a == "--output") && has_value) {
            out.output = args[++i];
        } else if (known.count(a) && has_value) {
            out.options[a].push_back(args[++i]);
        } else if (a.size() > 1 && a[0] == '-' && !(a[1] >= '0' && a[1] <= '9')) {  // "-90" is a number
            std::cerr << "usage: kelvra " << usage << "\n";
            return false;
        } else {
            out.positional.push_back(a);
        }
    }
    return true;
}

void write_file(const std::filesystem::path& path, const editing::Bytes& bytes) {
    kelvra::cli::write_output_file(path.string(), bytes);
}

editing::Bytes input(const std::string& path) { return *kelvra::cli::read_input_file(path); }

// Runs `body`, reporting a failure as "kelvra: what: message" with exit status 1.
template <class Body>
int guarded(const std::string& what, Body&& body) {
    try {
        body();
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "kelvra: " << what << ": " << e.what() << "\n";
        return 1;
    }
}

int usage(const char* text) {
    std::cerr << "usage: kelvra " << text << "\n";
    return 2;
}

std::string base_of(const std::string& file) {
    std::string name = std::filesystem::path(file).filename().string();
    if (name.size() > 4) {
        std::string ext = name.substr(name.size() - 4);
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext == ".pdf") name.resize(name.size() - 4);
    }
    return name;
}

constexpr const char* kMerge = "merge A.pdf B.pdf ... -o OUT.pdf";
int run_merge(const std::vector<std::string>& args) {
    Invocation in;
    if (!read_args(args, {}, kMerge, in)) return 2;
    if (in.positional.empty() || in.output.empty()) return usage(kMerge);
    return guarded("merge", [&] {
        std::vector<editing::Bytes> docs;
        for (const auto& file : in.positional) docs.push_back(input(file));
        write_file(in.output, editing::merge_pdfs(docs));
    });
}

constexpr const char* kSplit = "split FILE.pdf [--ranges 1-3,4-9] -o DIR";
int run_split(const std::vector<std::string>& args) {
    Invocation in;
    if (!read_args(args, {"--ranges"}, kSplit, in)) return 2;
    if (in.positional.size() != 1 || in.output.empty()) return usage(kSplit);
    const std::string& file = in.positional[0];
    return guarded(file, [&] {
        editing::Bytes doc = input(file);
        std::string base = base_of(file);
        std::vector<std::string> names;
        std::vector<editing::Bytes> parts;
        if (auto r = in.options.find("--ranges"); r != in.options.end()) {
            auto ranges = editing::parse_page_ranges(r->second.back());
            parts = editing::split_by_ranges(doc, ranges);
            for (std::size_t i = 0; i < ranges.size(); ++i)
                names.push_back(base + "_part" + std::to_string(i + 1) + "_pages_" + std::to_string(ranges[i].start) + "-" +
                                std::to_string(ranges[i].end) + ".pdf");
        } else {
            parts = editing::split_into_single_pages(doc);
            for (std::size_t i = 0; i < parts.size(); ++i) names.push_back(base + "_page_" + std::to_string(i + 1) + ".pdf");
        }
        std::filesystem::create_directories(in.output);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            auto path = std::filesystem::path(in.output) / names[i];
            write_file(path, parts[i]);
            std::cout << path.string() << "\n";
        }
    });
}

constexpr const char* kRotate = "rotate FILE.pdf DEGREES [--pages 1,3] -o OUT.pdf";
int run_rotate(const std::vector<std::string>& args) {
    Invocation in;
    if (!read_args(args, {"--pages"}, kRotate, in)) return 2;
    if (in.positional.size() != 2 || in.output.empty()) return usage(kRotate);
    int degrees = 0;
    try {
        std::size_t used = 0;
        degrees = std::stoi(in.positional[1], &used);
        if (used != in.positional[1].size()) return usage(kRotate);
    } catch (const std::exception&) {
        return usage(kRotate);
    }
    const std::string& file = in.positional[0];
    return guarded(file, [&] {
        std::vector<int> pages;
        if (auto p = in.options.find("--pages"); p != in.options.end()) pages = editing::parse_page_list(p->second.back());
        write_file(in.output, editing::rotate_pages(input(file), degrees, pages));
    });
}

constexpr const char* kDelete = "delete-pages FILE.pdf 2,5 -o OUT.pdf";
int run_delete(const std::vector<std::string>& args) {
    Invocation in;
    if (!read_args(args, {}, kDelete, in)) return 2;
    if (in.positional.size() != 2 || in.output.empty()) return usage(kDelete);
    const std::string& file = in.positional[0];
    return guarded(file, [&] {
        write_file(in.output, editing::delete_pages(input(file), editing::parse_page_list(in.positional[1])));
    });
}

constexpr const char* kReorder = "reorder FILE.pdf 3,1,2 -o OUT.pdf";
int run_reorder(const std::vector<std::string>& args) {
    Invocation in;
    if (!read_args(args, {}, kReorder, in)) return 2;
    if (in.positional.size() != 2 || in.output.empty()) return usage(kReorder);
    const std::string& file = in.positional[0];
    return guarded(file, [&] {
        write_file(in.output, editing::reorder_pages(input(file), editing::parse_page_list(in.positional[1])));
    });
}

constexpr const char* kCompress = "compress FILE.pdf -o OUT.pdf";
int run_compress(const std::vector<std::string>& args) {
    Invocation in;
    if (!read_args(args, {}, kCompress, in)) return 2;
    if (in.positional.size() != 1 || in.output.empty()) return usage(kCompress);
    const std::string& file = in.positional[0];
    return guarded(file, [&] {
        editing::Bytes doc = input(file);
        editing::Bytes out = editing::compress_pdf(doc);
        write_file(in.output, out);
        std::cout << doc.size() << " -> " << out.size() << " bytes\n";
    });
}

constexpr const char* kMeta = "meta FILE.pdf [--set KEY=VALUE ... -o OUT.pdf]";
int run_meta(const std::vector<std::string>& args) {
    Invocation in;
    if (!read_args(args, {"--set"}, kMeta, in)) return 2;
    auto sets = in.options.find("--set");
    if (in.positional.size() != 1 || (sets != in.options.end()) != !in.output.empty()) return usage(kMeta);
    const std::string& file = in.positional[0];
    editing::MetadataUpdate update;
    if (sets != in.options.end()) {
        for (const std::string& s : sets->second) {
            auto eq = s.find('=');
            std::string key = s.substr(0, eq), value = eq == std::string::npos ? std::string() : s.substr(eq + 1);
            if (eq == std::string::npos) return usage(kMeta);
            if (key == "title") update.title = value;
            else if (key == "author") update.author = value;
            else if (key == "subject") update.subject = value;
            else if (key == "creator") update.creator = value;
            else if (key == "keywords") {
                update.keywords.emplace();
                for (std::size_t start = 0;;) {
                    auto comma = value.find(',', start);
                    update.keywords->push_back(value.substr(start, comma - start));
                    if (comma == std::string::npos) break;
                    start = comma + 1;
                }
            } else {
                return usage(kMeta);
            }
        }
    }
    return guarded(file, [&] {
        editing::Bytes doc = input(file);
        if (!in.output.empty()) {
            doc = editing::set_metadata(doc, update);
            write_file(in.output, doc);
        }
        editing::Metadata m = editing::get_metadata(doc);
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

}  // namespace

KELVRA_SUBCOMMAND("merge", kMerge, "join PDFs into one, pages in argument order", run_merge);
KELVRA_SUBCOMMAND("split", kSplit, "write one PDF per range, or per page without --ranges", run_split);
KELVRA_SUBCOMMAND("rotate", kRotate, "turn pages by a multiple of 90 degrees (all pages without --pages)", run_rotate);
KELVRA_SUBCOMMAND("delete-pages", kDelete, "remove pages", run_delete);
KELVRA_SUBCOMMAND("reorder", kReorder, "put the pages in a new order (each page once)", run_reorder);
KELVRA_SUBCOMMAND("compress", kCompress, "re-save with object streams", run_compress);
KELVRA_SUBCOMMAND("meta", kMeta, "print the document information as JSON; --set title, author, subject, creator or keywords (a,b) writes OUT",
                 run_meta);

// kelvra redact FILE.pdf --box PAGE,X,Y,W,H [--box …] -o OUT.pdf
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "cli/input_file.h"
#include "cli/subcommand.h"
#include "core/user_error.h"
#include "editing/edit_document.h"
#include "editing/redaction.h"

namespace {

constexpr const char* kUsage = "usage: kelvra redact FILE.pdf --box PAGE,X,Y,W,H [--box ...] -o OUT.pdf\n"
                               "  PAGE counts from 1; X, Y, W, H in points, origin at the page's lower left\n";

// "PAGE,X,Y,W,H" with a whole page number from 1 and finite numbers.
bool parse_box(const std::string& text, kelvra::editing::RedactionRect& box) {
    std::vector<double> v;
    std::stringstream ss(text);
    std::string part;
    while (std::getline(ss, part, ',')) {
        char* end = nullptr;
        const double d = std::strtod(part.c_str(), &end);
        if (part.empty() || end != part.c_str() + part.size() || !std::isfinite(d)) return false;
        v.push_back(d);
    }
    if (v.size() != 5 || v[0] < 1 || v[0] != std::floor(v[0]) || v[0] > 1e9) return false;
    box.pageIndex = static_cast<int>(v[0]) - 1;
    box.rect = {v[1], v[2], v[3], v[4]};
    return true;
}

int run_redact(const std::vector<std::string>& args) {
    std::vector<std::string> positional;
    std::string output;
    std::vector<kelvra::editing::RedactionRect> boxes;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool has_value = i + 1 < args.size();
        if ((a == "-o" || a == "--output") && has_value) {
            output = args[++i];
        } else if (a == "--box" && has_value) {
            kelvra::editing::RedactionRect box;
            if (!parse_box(args[++i], box)) {
                std::cerr << "kelvra redact: invalid box \"" << args[i] << "\" (expected PAGE,X,Y,W,H)\n";
                return 2;
            }
            boxes.push_back(box);
        } else if (a.size() > 1 && a[0] == '-') {
            std::cerr << kUsage;
            return 2;
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 1 || output.empty() || boxes.empty()) {
        std::cerr << kUsage;
        return 2;
    }
    try {
        auto input = kelvra::cli::read_input_file(positional[0]);
        // Pages are counted from 1 here; say so in the error rather than the editor's 0-based index.
        const int pages = kelvra::editing::EditDocument::load(*input).page_count();
        for (const auto& box : boxes)
            if (box.pageIndex >= pages)
                throw kelvra::UserError("Invalid page number: " + std::to_string(box.pageIndex + 1) + " (the document has " +
                                        std::to_string(pages) + (pages == 1 ? " page)" : " pages)"));
        auto result = kelvra::editing::addRedactions(*input, boxes);
        kelvra::cli::write_output_file(output, result);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "kelvra redact: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace

KELVRA_SUBCOMMAND("redact", "redact FILE.pdf --box PAGE,X,Y,W,H [--box ...] -o OUT.pdf",
                  "black out boxes for good (those pages become pictures with their other text kept)", run_redact);

// kelvra watermark FILE.pdf TEXT [--position P] [--opacity O] [--font-size N] -o OUT.pdf
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "cli/input_file.h"
#include "cli/subcommand.h"
#include "core/user_error.h"
#include "editing/drawing.h"

namespace {

constexpr const char* kUsage =
    "usage: kelvra watermark FILE.pdf TEXT [--position center|diagonal|header|footer] [--opacity 0..1] "
    "[--font-size N] -o OUT.pdf\n";

bool parse_number(const std::string& s, double& out) {
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return !s.empty() && end == s.c_str() + s.size() && std::isfinite(out);
}

int run_watermark(const std::vector<std::string>& args) {
    std::vector<std::string> positional;
    std::string output;
    kelvra::editing::WatermarkOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool has_value = i + 1 < args.size();
        if ((a == "-o" || a == "--output") && has_value) {
            output = args[++i];
        } else if (a == "--position" && has_value) {
            options.position = args[++i];
        } else if (a == "--opacity" && has_value) {
            if (!parse_number(args[++i], options.opacity) || options.opacity < 0 || options.opacity > 1) {
                std::cerr << "kelvra watermark: --opacity takes a number from 0 to 1\n";
                return 2;
            }
        } else if (a == "--font-size" && has_value) {
            if (!parse_number(args[++i], options.fontSize) || options.fontSize <= 0) {
                std::cerr << "kelvra watermark: --font-size takes a positive number\n";
                return 2;
            }
        } else if (a.size() > 1 && a[0] == '-') {
            std::cerr << kUsage;
            return 2;
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 2 || output.empty()) {
        std::cerr << kUsage;
        return 2;
    }
    options.text = positional[1];
    if (options.text.find_first_not_of(" \t\r\n") == std::string::npos) {
        std::cerr << "kelvra watermark: Please enter watermark text\n";
        return 2;
    }
    try {
        auto input = kelvra::cli::read_input_file(positional[0]);
        auto result = kelvra::editing::addWatermark(*input, options);
        kelvra::cli::write_output_file(output, result);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "kelvra watermark: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace

KELVRA_SUBCOMMAND("watermark", "watermark FILE.pdf TEXT [--position P] [--opacity O] [--font-size N] -o OUT.pdf",
                  "stamp a text watermark on every page", run_watermark);

#pragma once
// Outside PDF readers for tests: a document the engine produced is checked by tools that share no
// code with it (qpdf, poppler-utils).
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "support/temp_dir.h"

namespace kelvra::test {

struct ToolResult {
    int status = -1;     // exit status
    std::string output;  // stdout and stderr
};

// Runs a shell command (fixed text and paths under our temporary directory only).
inline ToolResult run_tool(const std::string& command) {
    ToolResult r;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    const int raw = pclose(p);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

// A document written to a temporary file for the readers.
class PdfFile {
public:
    explicit PdfFile(const std::vector<std::uint8_t>& bytes) : path_(dir_.path() / "doc.pdf") {
        std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
    }
    std::string path() const { return "'" + path_.string() + "'"; }
    const std::filesystem::path& dir() const { return dir_.path(); }

    // `qpdf --check`: status 0 only for a document without errors or warnings.
    ToolResult qpdf_check() const { return run_tool("qpdf --check " + path()); }
    // Uncompressed, one object after the other (content streams readable as text).
    std::string qdf() const { return run_tool("qpdf --qdf --object-streams=disable " + path() + " -").output; }
    // Text of one page (1-based), in reading layout.
    std::string text(int page) const {
        const std::string p = std::to_string(page);
        return run_tool("pdftotext -layout -f " + p + " -l " + p + ' ' + path() + " -").output;
    }
    std::string info(const std::string& extra = "") const { return run_tool("pdfinfo " + extra + ' ' + path()).output; }
    std::string fonts() const { return run_tool("pdffonts " + path()).output; }

    // Page `page` (1-based) rendered by poppler at `dpi`, as 8-bit RGB: as displayed (crop box,
    // rotation), or its whole media box as pdftoppm draws it by default.
    struct Raster {
        int width = 0, height = 0;
        std::vector<std::uint8_t> rgb;
        std::array<int, 3> at(int x, int y) const {
            const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
            return {rgb[i], rgb[i + 1], rgb[i + 2]};
        }
    };
    enum class Box { Crop, Media };
    Raster render(int page, int dpi = 72, Box box = Box::Crop) const {
        const std::string p = std::to_string(page);
        const auto out = dir_.path() / "page";
        run_tool(std::string("pdftoppm ") + (box == Box::Crop ? "-cropbox " : "") + "-r " + std::to_string(dpi) + " -f " + p + " -l " + p + " -singlefile " + path() + " '" +
                 out.string() + "'");
        Raster r;
        std::ifstream in(out.string() + ".ppm", std::ios::binary);
        std::string magic;
        int maxval = 0;
        in >> magic >> r.width >> r.height >> maxval;
        in.get();
        if (magic != "P6" || maxval != 255) return {};
        r.rgb.resize(static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height) * 3);
        in.read(reinterpret_cast<char*>(r.rgb.data()), static_cast<std::streamsize>(r.rgb.size()));
        return r;
    }

private:
    TempDir dir_;
    std::filesystem::path path_;
};

}  // namespace kelvra::test

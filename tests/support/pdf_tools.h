#pragma once
// Readings of a produced document by the outside readers (see outside_readers.h), in the shapes
// the page-operation tests compare: page texts, one pdfinfo field.
#include <string>
#include <vector>

#include "support/outside_readers.h"

namespace kelvra::test {

// Runs `command` with the document's path in place of "{}"; `output` holds stdout and, unless
// `quiet`, stderr.
inline ToolResult run_on_pdf(const std::string& command, const std::vector<std::uint8_t>& pdf, bool quiet = false) {
    PdfFile file(pdf);
    std::string cmd = command;
    cmd.replace(cmd.find("{}"), 2, file.path());
    return run_tool(quiet ? "(" + cmd + " 2>/dev/null)" : cmd);
}

inline ToolResult qpdf_check(const std::vector<std::uint8_t>& pdf) { return PdfFile(pdf).qpdf_check(); }

// The text of each page by pdftotext, pages split at form feeds, each trimmed.
inline std::vector<std::string> pdftotext_pages(const std::vector<std::uint8_t>& pdf) {
    std::string text = run_on_pdf("pdftotext -layout {} -", pdf, true).output;
    std::vector<std::string> pages;
    std::size_t start = 0, ff;
    while ((ff = text.find('\f', start)) != std::string::npos) {
        std::string page = text.substr(start, ff - start);
        auto b = page.find_first_not_of(" \n");
        auto e = page.find_last_not_of(" \n");
        pages.push_back(b == std::string::npos ? std::string() : page.substr(b, e - b + 1));
        start = ff + 1;
    }
    return pages;
}

// One "Key: value" line of `pdfinfo`'s report ("Pages", "Encrypted", "Page    1 rot"), value trimmed.
inline std::string pdfinfo_field(const std::vector<std::uint8_t>& pdf, const std::string& key,
                                 const std::string& options = "") {
    std::string report = run_on_pdf("pdfinfo " + options + " {}", pdf, true).output;
    std::size_t at = 0;
    while ((at = report.find(key + ":", at)) != std::string::npos) {
        if (at == 0 || report[at - 1] == '\n') {
            auto begin = report.find_first_not_of(' ', at + key.size() + 1);
            auto end = report.find('\n', at);
            return report.substr(begin, end - begin);
        }
        at += key.size();
    }
    return {};
}

}  // namespace kelvra::test

// kelvra annotations list|export FILE.pdf: a document's annotations under the active passphrase
// (or one read from a file), listed or exported as Markdown, JSON or an annotated PDF.
#include <clocale>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "annotations/annotation_export.h"
#include "annotations/annotation_store.h"
#include "cli/input_file.h"
#include "cli/subcommand.h"
#include "core/json_text.h"
#include "core/paths.h"
#include "core/settings.h"
#include "core/user_error.h"
#include "storage/clock.h"
#include "storage/encryption_session.h"
#include "storage/kv_store.h"
#include "storage/passphrases.h"
#include "storage/storage.h"
#include "text/file_hash.h"
#include "text/text_cache.h"

namespace {

using namespace kelvra;
using nlohmann::json;

constexpr const char* kHelp =
    "  kelvra annotations list FILE.pdf [--json] [--passphrase-file F]\n"
    "  kelvra annotations export FILE.pdf --format md|json|pdf [-o OUT] [--include-summary]\n"
    "                                [--passphrase-file F]\n"
    "Reads the document's annotations with the active passphrase (the automatic one, unless Kelvra\n"
    "is in custom-passphrase mode), or with the first line of F. The data folder is\n"
    "$KELVRA_DATA_DIR when set.\n";

// An empty string stands for an option that was not given. Which fields matter depends on action,
// and options_of has already refused the combinations that do not fit.
struct Options {
    std::string action;
    std::string file;
    bool json = false;
    std::string format;
    std::string out;
    bool includeSummary = false;
    std::string passphraseFile;
};

// The options `args` describe; a UsageError when they do not fit together.
Options options_of(const cli::Args& args) {
    // This check has to come first, because the two positional arguments are then read by index
    // without a test of their own.
    args.expect_positional(2, "an action and one file");
    Options o;
    o.action = args.positional[0];
    o.file = args.positional[1];
    o.json = args.has("--json");
    o.format = args.value("--format");
    o.out = args.value("--output");
    o.includeSummary = args.has("--include-summary");
    o.passphraseFile = args.value("--passphrase-file");
    if (o.action == "list") {
        // Options meant for export are refused here rather than silently ignored.
        if (args.has("--format") || args.has("--output") || o.includeSummary)
            throw cli::UsageError("list takes only --json and --passphrase-file");
    } else if (o.action == "export") {
        // An empty format matches none of the three and is refused here too, so run_annotations
        // can rely on having one of them.
        if (o.format != "md" && o.format != "json" && o.format != "pdf")
            throw cli::UsageError("--format must be md, json or pdf");
        if (o.json) throw cli::UsageError("export does not take --json");
    } else {
        throw cli::UsageError("unknown action " + o.action);
    }
    return o;
}

// The first line of `path`, without its line ending.
std::string passphrase_from_file(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw UserError("cannot read the passphrase file " + path);
    std::string line;
    std::getline(in, line);
    // getline removes only the newline. In a file with CRLF endings the carriage return would
    // otherwise become part of the passphrase and give a different key. Spaces are kept, since
    // they may belong to it.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) throw UserError("the passphrase file's first line is empty");
    return line;
}

std::string local_time_text(const char* format) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[128];
    // strftime returns 0 when the text does not fit, and the buffer's contents are then
    // unspecified, so an empty string is returned instead.
    return std::strftime(buf, sizeof buf, format, &tm) ? buf : "";
}

void print_list(const std::vector<json>& list, bool as_json) {
    // This branch comes before the test for an empty list, so a reader of the JSON gets an empty
    // array and not the sentence meant for people.
    if (as_json) {
        std::cout << kelvra::core::json_text(json(list), 2) << "\n";
        return;
    }
    if (list.empty()) std::cout << "No annotations\n";
    for (const auto& a : list) {
        // A note shows its text, any other type its colour. A missing key takes the default given
        // here, but a key holding another JSON type makes value() throw, which run_annotations
        // reports as a failure.
        std::string detail = a.value("type", "") == "note" ? a.value("text", "") : a.value("color", "default");
        std::cout << "Page " << a.value("page", 0) << "\t" << a.value("type", "") << "\t" << detail << "\n";
    }
}

int run_annotations(const cli::Args& args) {
    // Kept outside the try block, so a UsageError reaches the caller instead of being reported
    // below as a failure on the file.
    const Options o = options_of(args);
    try {
        auto bytes = cli::read_input_file(o.file);
        // Annotations and the summary are looked up by this hash of the contents, not by path: a
        // renamed copy finds the same ones, a file with changed bytes does not.
        std::string fileHash = text::computeFileHash(*bytes);

        auto dir = core::data_dir();
        // Declared before store, which is built on it, so that it is also destroyed after it.
        storage::KvStore kv(dir / "local-storage.sqlite");
        storage::Storage store(dir, kv, nullptr);
        // Reading never makes an automatic passphrase: without one, nothing was sealed with it.
        std::optional<std::string> passphrase;
        // A passphrase file wins in either mode. Without one, custom mode is an error, and
        // otherwise the automatic passphrase is used if there is one.
        if (!o.passphraseFile.empty()) {
            passphrase = passphrase_from_file(o.passphraseFile);
        } else if (store.passphrases().hasCustomPassphrase()) {
            throw UserError("Kelvra is in custom-passphrase mode; give the passphrase with --passphrase-file F");
        } else {
            passphrase = store.passphrases().peekAutoPassphrase();
        }

        annotations::AnnotationStore annotations(store.databases());
        std::vector<json> list;
        // Without a passphrase the list stays empty and the command still succeeds: list reports
        // no annotations, and export goes ahead with none.
        if (passphrase) list = annotations.loadAnnotations(fileHash, *passphrase);
        if (o.action == "list") {
            print_list(list, o.json);
            return 0;
        }

        annotations::ExportRequest request;
        // The last branch can only be pdf, because options_of lets no fourth format through; a new
        // format has to be added in both places.
        request.format = o.format == "md"     ? annotations::ExportFormat::Markdown
                         : o.format == "json" ? annotations::ExportFormat::Json
                                              : annotations::ExportFormat::AnnotatedPdf;
        request.fileHash = fileHash;
        request.fileName = std::filesystem::path(o.file).filename().string();
        if (o.includeSummary) {
            text::TextCache cache(store.databases(), store.passphrases());
            auto summary = cache.getCachedSummary(fileHash);
            // An empty summary is treated like a missing one, leaving the request's field unset.
            if (summary && !summary->empty()) request.summary = std::move(summary);
        }
        // A program starts in the "C" locale, so this must run before the two calls below for %x
        // and %X to follow the user's settings. Only the time category changes; number formatting
        // stays as it was.
        std::setlocale(LC_TIME, "");
        request.exportedDate = local_time_text("%x");
        request.exportedTime = local_time_text("%X");
        request.productUrl = core::settings().website_url;
        request.nowMs = storage::system_now_ms();
        request.pdf = *bytes;
        auto file = annotations::export_annotations(request, list);

        // A path given by the user is taken as it stands; otherwise the exporter's suggested name
        // is used, and a relative one resolves against the current directory.
        std::filesystem::path out = o.out.empty() ? std::filesystem::path(file.name) : std::filesystem::path(o.out);
        cli::write_output_file(out.string(), file.bytes);
        // Only the path goes to standard output and errors go to standard error, so a script can
        // capture where the export was written.
        std::cout << out.string() << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "kelvra annotations: " << o.file << ": " << e.what() << "\n";
        return 1;
    }
}

}  // namespace

// The first list holds the switches read with has(), the second the options whose value is read
// with value(). A new option must be entered in the matching list as well as in options_of.
KELVRA_SUBCOMMAND("annotations", "annotations list|export FILE.pdf [options]",
                  "list a document's annotations or export them (Markdown, JSON, annotated PDF)",
                  {{"--json", "--include-summary"}, {"--format", "--output", "--passphrase-file"}}, run_annotations,
                  kHelp);

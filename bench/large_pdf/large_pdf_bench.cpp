// A large PDF's way through storage, as a document load takes it: open (read the file and hash
// it), store the encrypted restore copy, restore it (read and decrypt), and store it again (the
// same document opened once more replaces its copy). Prints the peak resident memory of each step
// as a multiple of the file's size, and what the copy costs on disk; never fails a build. Usage:
//   large_pdf_bench [--mib N]   (default 100)
#include <openssl/evp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "storage/kv_store.h"
#include "storage/passphrases.h"
#include "storage/pdf_store.h"
#include "storage/storage.h"
#include "support/temp_dir.h"

using Clock = std::chrono::steady_clock;
using namespace kelvra;
namespace fs = std::filesystem;

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

// A field of /proc/self/status or /proc/self/io, in bytes ("VmHWM", "write_bytes").
std::uint64_t proc_value(const char* file, const std::string& field) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, field.size() + 1, field + ":") != 0) continue;
        auto value = std::strtoull(line.c_str() + field.size() + 1, nullptr, 10);
        return line.find("kB") != std::string::npos ? value * 1024 : value;
    }
    return 0;
}

// Starts a new peak: the kernel sets the high-water mark back to the current resident size.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

std::string sha256_hex(const std::vector<std::uint8_t>& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
    std::string out;
    char hex[3];
    for (unsigned i = 0; i < len; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", digest[i]);
        out += hex;
    }
    return out;
}

// A one-page PDF whose page draws one grey image of about `size` bytes of noise (incompressible,
// like the scans that make PDFs large).
void write_pdf(const fs::path& file, std::size_t size) {
    const std::size_t width = 4096, height = size / width;
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im1 4 0 R >> >> "
        "/Contents 5 0 R >>",
        "",  // the image, written below
        "<< /Length 36 >>\nstream\nq 612 0 0 792 0 0 cm /Im1 Do Q\n\nendstream",
    };
    std::ofstream out(file, std::ios::binary);
    std::vector<std::size_t> offsets;
    out << "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
    std::mt19937_64 gen(42);
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(static_cast<std::size_t>(out.tellp()));
        out << i + 1 << " 0 obj\n";
        if (i == 3) {
            out << "<< /Type /XObject /Subtype /Image /Width " << width << " /Height " << height
                << " /ColorSpace /DeviceGray /BitsPerComponent 8 /Length " << width * height << " >>\nstream\n";
            std::vector<std::uint64_t> row(width / 8);
            for (std::size_t y = 0; y < height; ++y) {
                for (auto& v : row) v = gen();
                out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(width));
            }
            out << "\nendstream";
        } else {
            out << objects[i];
        }
        out << "\nendobj\n";
    }
    auto xref = static_cast<std::size_t>(out.tellp());
    out << "xref\n0 " << objects.size() + 1 << "\n0000000000 65535 f \n";
    char entry[32];
    for (auto o : offsets) {
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", o);
        out << entry;
    }
    out << "trailer\n<< /Size " << objects.size() + 1 << " /Root 1 0 R >>\nstartxref\n" << xref << "\n%%EOF\n";
}

std::vector<std::uint8_t> read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> out(fs::file_size(file));
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return out;
}

struct Step {
    const char* name;
    double ms;
    std::uint64_t peak;
};

}  // namespace

int main(int argc, char** argv) {
    std::size_t mib = 100;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::string(argv[i]) == "--mib") mib = std::strtoul(argv[i + 1], nullptr, 10);

    test::TempDir dir;
    const auto pdf_file = dir.path() / "large.pdf";
    write_pdf(pdf_file, mib << 20);
    const auto file_size = static_cast<double>(fs::file_size(pdf_file));
    const auto data_dir = dir.path() / "data";
    fs::create_directories(data_dir);
    storage::KvStore kv(data_dir / "local-storage.sqlite");
    storage::Storage store(data_dir, kv, nullptr, storage::Storage::Options{false});
    store.passphrases().getOrCreateAutoPassphrase();
    const auto rss0 = proc_value("/proc/self/status", "VmRSS");

    std::vector<Step> steps;
    auto run = [&](const char* name, auto&& body) {
        reset_peak();
        auto t = Clock::now();
        body();
        steps.push_back({name, ms_since(t), proc_value("/proc/self/status", "VmHWM")});
    };

    // Open: the bytes in memory and their identity, as the viewer holds them.
    std::vector<std::uint8_t> bytes;
    std::string hash;
    run("open (read, hash)", [&] {
        bytes = read_file(pdf_file);
        hash = sha256_hex(bytes);
    });
    // Store: the restore copy, while the open document keeps its bytes.
    const auto written0 = proc_value("/proc/self/io", "write_bytes");
    run("store restore copy", [&] {
        store.pdfs().storePDF(storage::PdfFile{"large.pdf", "application/pdf", std::move(bytes)}, hash);
    });
    const auto written = proc_value("/proc/self/io", "write_bytes") - written0;
    std::uint64_t on_disk = 0;
    for (const char* suffix : {"", "-wal"}) {
        std::error_code ec;
        auto n = fs::file_size(data_dir / (std::string("pdf-storage.sqlite") + suffix), ec);
        if (!ec) on_disk += n;
    }
    // Restore: read back and decrypted, ready to open.
    bool same = false;
    std::vector<std::uint8_t> restored;
    run("restore", [&] {
        auto last = store.pdfs().getLastPDF();
        same = last && sha256_hex(last->fileData) == hash;
        if (last) restored = std::move(last->fileData);
    });
    run("store again", [&] {
        store.pdfs().storePDF(storage::PdfFile{"large.pdf", "application/pdf", std::move(restored)}, hash);
    });

    std::printf("\nLarge PDF through storage: %.1f MiB file, resident before %.1f MiB\n", file_size / kMiB, rss0 / kMiB);
    std::printf("                              wall ms   peak RSS MiB   peak / file   (peak - before) / file\n");
    double worst = 0;
    for (const auto& s : steps) {
        std::printf("  %-24s %10.0f %14.1f %13.2fx %14.2fx\n", s.name, s.ms, s.peak / kMiB, s.peak / file_size,
                    (static_cast<double>(s.peak) - static_cast<double>(rss0)) / file_size);
        worst = std::max(worst, s.peak / file_size);
    }
    std::printf("\n  peak RSS over all steps: %.2fx the file size (target <= 3x)\n", worst);
    std::printf("  restore copy on disk (database + log): %.1f MiB (%.2fx); written while storing: %.1f MiB (%.2fx)\n",
                on_disk / kMiB, on_disk / file_size, written / kMiB, written / file_size);
    if (!same) std::printf("  warning: the restored bytes differ from the file\n");
    return 0;
}

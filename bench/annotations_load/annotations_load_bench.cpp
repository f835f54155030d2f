// Loading a document's annotations: the first load (records share their passphrase's salt, so one
// key derivation, then decryption on the store's thread pool), a reload (the key kept), and the
// plain design that derives a key and decrypts every record afresh on each load. Prints times and ratios; never fails a
// build. Usage:
//   annotations_load_bench [--records N] [--plain-sample M] [--runs R]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "annotations/annotation_store.h"
#include "storage/databases.h"
#include "storage/envelope.h"
#include "storage/record_bytes.h"
#include "storage/schemas.h"
#include "support/temp_dir.h"

using Clock = std::chrono::steady_clock;
using nlohmann::json;
using namespace kelvra;

namespace {

// Steady clock readings never go backwards, so a change of the system time during a run cannot
// distort the result.
double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// CPU time (user + system) of this process, all threads, in milliseconds: meaningful on a busy
// machine where wall times are not.
double cpu_ms() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // A timeval splits the time into whole seconds and microseconds: 2 s and 500000 µs become 2000
    // + 500 = 2500 ms.
    auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

// Takes a copy, so sorting leaves the caller's list in run order. An even count yields the upper
// of the two middle values: four values give v[2].
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Builds a record from its index alone, so each run stores the same data. For i = 45 the page is 1
// + 5 = 6, y is 10.0, and since 45 divides by 5 it is a note with text rather than a coloured
// highlight.
json annotation(const std::string& hash, int i) {
    json a = {{"fileHash", hash}, {"page", 1 + i % 40}, {"type", i % 5 == 0 ? "note" : "highlight"},
              {"rect", {{"x", 10.5}, {"y", 2.0 * (i % 40)}, {"w", 35.25}, {"h", 1.8}}}};
    if (i % 5 == 0)
        a["text"] = "Note " + std::to_string(i) + ": check this figure against the appendix.";
    else
        a["color"] = "#FFEB3B";
    return a;
}

std::vector<std::uint8_t> bytes_of(const json& value) {
    // The bytes are copied into a vector of their own, because the view is local and ends with
    // this function.
    storage::ByteView bytes(value);
    return std::vector<std::uint8_t>(bytes.bytes().begin(), bytes.bytes().end());
}

}  // namespace

int main(int argc, char** argv) {
    int records = 1000, sample = 50, runs = 5;
    // Arguments are read as flag and value pairs. A last flag without a value is ignored, and an
    // unknown flag is skipped along with its value.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        int v = std::atoi(argv[i + 1]);
        // atoi turns text that is not a number into 0, which the lower bound raises to 1. The
        // bound matters below, where sample is a divisor and runs must give the median at least
        // one value.
        if (a == "--records") records = std::max(1, v);
        else if (a == "--plain-sample") sample = std::max(1, v);
        else if (a == "--runs") runs = std::max(1, v);
    }
    // The sample indexes the list of records read back, so it may not exceed the number stored.
    sample = std::min(sample, records);
    const std::string hash(64, 'b');
    const std::string passphrase = "bench-auto-passphrase-0123456789abcdef-0123456789abcdef-01234567";
    // Made once and shared by the writer threads, which gives the records one salt. Making it
    // inside the loop would change what the first load measures.
    const auto sealing = storage::SealingPassphrase::with_new_salt(passphrase);

    test::TempDir dir;
    storage::Databases dbs(dir.path(), nullptr);
    {
        // The writer lives only in this block, so the load below is measured on a store object
        // that has not handled these records.
        annotations::AnnotationStore writer(dbs);
        std::printf("Storing %d annotations...\n", records);
        auto t = Clock::now();
        // hardware_concurrency may return 0 when the count is unknown; the minimum of two covers
        // that.
        unsigned threads = std::max(2u, std::thread::hardware_concurrency());
        std::vector<std::thread> pool;
        for (unsigned w = 0; w < threads; ++w)
            pool.emplace_back([&, w] {
                // Each thread takes its own stride, so no index is saved twice and no counter is
                // shared: with 8 threads, thread 1 saves 1, 9, 17 and so on.
                for (int i = static_cast<int>(w); i < records; i += static_cast<int>(threads))
                    writer.saveAnnotation(annotation(hash, i), sealing);
            });
        for (auto& th : pool) th.join();
        std::printf("  stored in %.0f ms\n", ms_since(t));
    }

    storage::forget_envelope_keys();  // the measured load starts without keys, as after a restart
    annotations::AnnotationStore store(dbs);
    // The counter is read again after the load and subtracted, so earlier derivations are not
    // counted.
    const auto derived_before = storage::EnvelopeKeys::shared().derivations();
    auto t = Clock::now();
    double c = cpu_ms();
    auto first = store.loadAnnotations(hash, passphrase);
    double first_ms = ms_since(t), first_cpu = cpu_ms() - c;
    const auto first_derivations = storage::EnvelopeKeys::shared().derivations() - derived_before;
    std::vector<double> reloads, reload_cpus;
    std::size_t reload_count = 0;
    // The reloads use the same store object as the first load, with no call to forget the keys in
    // between.
    for (int r = 0; r < runs; ++r) {
        t = Clock::now();
        c = cpu_ms();
        reload_count = store.loadAnnotations(hash, passphrase).size();
        reloads.push_back(ms_since(t));
        reload_cpus.push_back(cpu_ms() - c);
    }
    double reload_ms = median(reloads), reload_cpu = median(reload_cpus);

    // The plain design: read the records, derive each record's key and decrypt, every time.
    auto db = dbs.cached(storage::schemas::pdfAi());
    t = Clock::now();
    c = cpu_ms();
    // Reading covers every record and is timed apart from the decryption, because only the sampled
    // decryption is scaled up afterwards.
    auto all = db->store(storage::ANNOTATIONS_STORE).getAllByIndex("fileHash", json(hash));
    double read_ms = ms_since(t), read_cpu = cpu_ms() - c;
    t = Clock::now();
    c = cpu_ms();
    std::size_t plain_ok = 0;
    for (int i = 0; i < sample; ++i) {
        const auto& r = all[static_cast<std::size_t>(i)];
        // The key is derived inside the loop even though the salts are equal, since that repeated
        // cost is what the plain design stands for.
        auto key = storage::derive_record_key(passphrase, bytes_of(r["salt"]));
        auto plain = storage::aes_gcm_decrypt(key, bytes_of(r["iv"]), bytes_of(r["data"]));
        plain_ok += json::parse(plain.begin(), plain.end()).is_object() ? 1 : 0;
    }
    // Only the sampled part is scaled: with 1000 records and a sample of 50, a loop of 400 ms
    // counts as 8000 ms, plus the reading time. The product is a double before the division, so
    // nothing is truncated.
    double plain_ms = read_ms + ms_since(t) * records / sample;
    double plain_cpu = read_cpu + (cpu_ms() - c) * records / sample;
    double pool = static_cast<double>(annotations::AnnotationStore::pool_size());

    std::printf("\nAnnotations load, %d records, %u hardware threads, store pool of %.0f\n", records,
                std::thread::hardware_concurrency(), pool);
    std::printf("                                          wall ms      CPU ms\n");
    std::printf("  first load                          %10.1f  %10.1f   (%zu loaded, %llu key derivations)\n",
                first_ms, first_cpu, first.size(), static_cast<unsigned long long>(first_derivations));
    std::printf("  reload (kept keys), median of %-3d   %10.2f  %10.2f   (%zu loaded)\n", runs, reload_ms, reload_cpu,
                reload_count);
    std::printf("  plain design, one thread            %10.1f  %10.1f   (measured on %d records, scaled to %d)\n",
                plain_ms, plain_cpu, sample, records);
    std::printf("  (reading the records alone          %10.2f  %10.2f)\n", read_ms, read_cpu);
    // The lower bound on the CPU time avoids a division by zero when the process clock shows no
    // progress during a reload.
    std::printf("\n  reload vs plain design:      %8.0fx faster by wall time, %.0fx by CPU time (target >= 500x)\n",
                plain_ms / reload_ms, plain_cpu / std::max(reload_cpu, 0.001));
    std::printf("  first load vs plain design:  %8.1fx faster by wall time\n", plain_ms / first_ms);
    if (plain_ok != static_cast<std::size_t>(sample)) std::printf("  warning: the plain design decrypted only %zu\n", plain_ok);
    return 0;
}

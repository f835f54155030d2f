// The signature scan on untrusted files. Input: a mode byte, then
//  - even: the rest is a PDF, scanned whole (form fields, signature dictionaries, CMS);
//  - odd: four byte-range numbers (two bytes each), then CMS bytes checked over themselves as the file.
//
// Properties: the scan never throws; a signature called valid has a certificate, and its byte
// range starts at 0 and ends inside the file.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "signing/pdf_signature.h"

using namespace kelvra;

namespace {

// Far enough from the certificates' dates that the validity check is not what decides.
constexpr std::int64_t kNow = 1'767'225'600;  // 2026-01-01

void check_found(const signing::FoundSignature& s) {
    if (!s.valid) return;
    fuzz::check(s.certificateInfo.has_value(), "a valid signature without a certificate");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput in(data, size);
    try {
        if ((in.byte() & 1) == 0) {
            const std::vector<std::uint8_t> pdf = in.rest_bytes();
            for (const auto& s : signing::scan_signatures(pdf, kNow)) check_found(s);
        } else {
            std::vector<std::int64_t> range;
            for (int i = 0; i < 4; ++i) range.push_back(in.in_range(0, 65535));
            const std::vector<std::uint8_t> bytes = in.rest_bytes();
            signing::FoundSignature s;
            signing::check_signature(bytes, bytes, range, kNow, s);
            check_found(s);
            if (s.valid)
                fuzz::check(range[0] == 0 && range[2] + range[3] <= static_cast<std::int64_t>(bytes.size()),
                            "a valid signature whose range leaves the file");
        }
    } catch (const std::exception& e) {
        fuzz::fail(std::string("the scan threw: ") + e.what());
    }
    return 0;
}

// Packing a PDF's objects into object streams with qpdf. The one file that includes qpdf: clang 14
// reads it as C++17 (see CMakeLists.txt), so it includes nothing that needs C++20.
#define POINTERHOLDER_TRANSITION 4  // qpdf: std::shared_ptr only
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFWriter.hh>

#include <memory>

#include "core/user_error.h"
#include "core/utf8.h"
#include "editing/object_streams.h"
#include "pdf/open_failure.h"

namespace kelvra::editing {

core::Bytes pack_object_streams(const core::Bytes& in) {
    if (in.empty()) pdf::throw_open_failure(pdf::OpenFailure::Empty);
    try {
        QPDF qpdf;
        qpdf.setSuppressWarnings(true);
        qpdf.processMemoryFile("document", reinterpret_cast<const char*>(in.data()), in.size(), "");
        if (qpdf.getAllPages().empty()) pdf::throw_open_failure(pdf::OpenFailure::NoPages);
        QPDFWriter writer(qpdf);
        writer.setOutputMemory();
        writer.setObjectStreamMode(qpdf_o_generate);
        // Stream data stays exactly as MuPDF wrote it; only the objects move into object streams.
        writer.setCompressStreams(false);
        writer.setDecodeLevel(qpdf_dl_none);
        writer.write();
        std::unique_ptr<Buffer> buffer(writer.getBuffer());
        const auto* data = buffer->getBuffer();
        return core::Bytes(data, data + buffer->getSize());
    } catch (const QPDFExc& e) {
        // What qpdf cannot read fails as pdf::open_pdf fails on it.
        pdf::throw_open_failure(e.getErrorCode() == qpdf_e_password ? pdf::OpenFailure::Password
                                                                    : pdf::OpenFailure::NotPdf);
    } catch (const UserError&) {
        throw;
    } catch (const std::exception& e) {
        throw UserError(core::valid_utf8(e.what()));
    }
}

}  // namespace kelvra::editing

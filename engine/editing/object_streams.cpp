// Packing a PDF's objects into object streams with qpdf. The one file that includes qpdf: clang 14
// reads it as C++17 (see CMakeLists.txt), so it includes nothing that needs C++20.
#define POINTERHOLDER_TRANSITION 4  // qpdf: std::shared_ptr only
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/Pl_Flate.hh>

#include <memory>

#include "core/user_error.h"
#include "core/utf8.h"
#include "editing/object_streams.h"
#include "pdf/open_failure.h"

namespace kelvra::editing {

core::Bytes pack_object_streams(const core::Bytes& in, const PackOptions& options) {
    if (in.empty()) pdf::throw_open_failure(pdf::OpenFailure::Empty);
    try {
        QPDF qpdf;
        qpdf.setSuppressWarnings(true);
        qpdf.processMemoryFile("document", reinterpret_cast<const char*>(in.data()), in.size(), "");
        if (qpdf.getAllPages().empty()) pdf::throw_open_failure(pdf::OpenFailure::NoPages);
        QPDFWriter writer(qpdf);
        writer.setOutputMemory();
        // Every option the result depends on is set here: qpdf's defaults have changed between
        // versions, and the output must not change with them.
        writer.setObjectStreamMode(qpdf_o_generate);
        writer.setPreserveEncryption(true);
        writer.setPreserveUnreferencedObjects(false);
        writer.setLinearization(false);
        writer.setQDFMode(false);
        writer.setContentNormalization(false);
        writer.setNewlineBeforeEndstream(false);
        writer.setSuppressOriginalObjectIDs(true);
        writer.setStaticID(false);
        writer.setDeterministicID(false);
        // Object streams are always Flate-compressed; qpdf keeps the level process-wide.
        Pl_Flate::setCompressionLevel(9);
        if (options.compress_streams) {
            writer.setDecodeLevel(qpdf_dl_generalized);
            writer.setCompressStreams(true);
            writer.setRecompressFlate(true);
        } else {
            // Stream data stays exactly as MuPDF wrote it; only the objects move into object streams.
            writer.setDecodeLevel(qpdf_dl_none);
            writer.setCompressStreams(false);
            writer.setRecompressFlate(false);
        }
        // qpdf drops "preserved" encryption once a decode level is set; parameters copied
        // explicitly are kept whatever else is set: an encrypted input stays encrypted, same keys.
        if (qpdf.isEncrypted()) writer.copyEncryptionParameters(qpdf);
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

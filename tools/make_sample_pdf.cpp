// Writes the sample document: a one-page consulting services agreement between two fictitious
// parties, carrying the kinds of personal information the privacy tools look for.
// Usage: make_sample_pdf OUT.pdf
#include <fstream>
#include <iostream>

#include "support/pdf_builder.h"

// Lays out the agreement line by line down a single page, builds the PDF in memory and writes it
// to the given path. The add helper shares the page and the current height y with main, so the
// order of its calls is the order of the text on the page. Nothing wraps a long line or starts a
// new page, so breaks are made by hand in the strings. The exit code is 2 for wrong arguments and
// 1 when the output stream has failed.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_sample_pdf OUT.pdf\n";
        return 2;
    }
    using kelvra::test::TextLine;
    kelvra::test::PageSpec page;
    double y = 730;
    // The gap is subtracted after the line is placed, so it is the space below that line: the
    // title sits at 730 and, with its gap of 30, the next line at 700. With the present gaps the
    // last line lands at 252; text added higher up pushes all later lines down.
    auto add = [&](const std::string& text, double size = 10.5, bool bold = false, double gap = 15) {
        page.lines.push_back(TextLine{72, y, size, text, bold});
        y -= gap;
    };
    add("CONSULTING SERVICES AGREEMENT", 18, true, 30);
    add("This Consulting Services Agreement (the \"Agreement\") is made on 3 March 2025 between:", 10.5, false, 24);
    add("Consultant", 12, true, 16);
    add("Harbourline Advisory Partners LLC, represented by Marguerite Okonkwo-Lindqvist");
    add("418 Cedar Hollow Road, Suite 210, Portland, OR 97205");
    add("Tax Identification Number: 47-3829164", 10.5, false, 24);
    add("Client", 12, true, 16);
    add("Brightwater Ceramics Inc., represented by Tobias Ferreira-Hale");
    add("1290 Juniper Street, Boulder, CO 80302");
    add("E-mail: tobias.hale@brightwater-ceramics.example   Telephone: (303) 555-0147", 10.5, false, 26);
    add("1. Services", 12, true, 16);
    add("The Consultant will review the Client's production planning and deliver a written report with");
    add("recommendations on scheduling, inventory levels and supplier terms within eight weeks.", 10.5, false, 22);
    add("2. Fees and Payment", 12, true, 16);
    add("The Client will pay a fixed fee of USD 18,500, half on signature and half on delivery of the");
    add("final report. Invoices are due within thirty (30) days of receipt.", 10.5, false, 22);
    add("3. Confidentiality", 12, true, 16);
    add("Each party will keep the other party's business information confidential and use it only to");
    add("perform this Agreement. This obligation survives termination for three years.", 10.5, false, 22);
    add("4. Term and Termination", 12, true, 16);
    add("This Agreement starts on the date above and ends when the services are complete. Either party");
    add("may end it with fourteen (14) days' written notice; work performed until then will be paid.", 10.5, false, 22);
    add("5. Governing Law", 12, true, 16);
    add("This Agreement is governed by the laws of the State of Oregon.", 10.5, false, 40);
    // Both parties share one string, with runs of spaces forming the columns, so a changed name or
    // size shifts the right-hand column.
    add("Signed for the Consultant: ______________________     Signed for the Client: ______________________", 10, false, 14);
    add("Marguerite Okonkwo-Lindqvist, Managing Partner             Tobias Ferreira-Hale, Operations Director", 10);

    auto bytes = kelvra::test::build_pdf({page});
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A path that cannot be opened leaves the stream in a failed state, which gives exit code 1.
    return out ? 0 : 1;
}

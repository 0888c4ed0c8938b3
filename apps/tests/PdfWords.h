// The words of a printed PDF with their boxes and pages, as pdftotext -bbox
// reads them (points from the page's top left).
#pragma once

#include <string>
#include <vector>

namespace aptest {

struct PdfWord {
    int page = 0; // from 1
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    double pageWidth = 0, pageHeight = 0;
    std::string text;
};

// Empty when pdftotext cannot read the file.
std::vector<PdfWord> ReadPdfWords(const std::string& pdf);
// The words of a page whose text is exactly text.
std::vector<PdfWord> FindWords(const std::vector<PdfWord>& words, const std::string& text, int page = 0);
// The page count pdfinfo reports; -1 when it cannot read the file.
int PdfPageCount(const std::string& pdf);
// "WxH" of a page, in points, as pdfinfo reports it ("595x842").
std::string PdfPageSize(const std::string& pdf, int page);

} // namespace aptest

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

// Layout checks of printed pages, each "" when the pages are sound, else one
// line per fault naming the page, the words and their boxes.
//
// Words of the same page whose glyphs overlap. pdftotext's boxes are the
// face's line boxes, taller than the glyphs by its leading, so boxes that
// only touch in that leading (a label right above another) do not count.
std::string OverlappingWords(const std::vector<PdfWord>& words);
// Words off the page, or reaching into the left or right margin (points from
// the page's edge). Text a page clips is still a whole word to pdftotext: use
// InkOutsidePrintableWidth for what a reader sees.
std::string WordsOutsidePrintableWidth(const std::vector<PdfWord>& words, double margin = 36);
// Anything printed in the left or right margin, the pages rendered at 72 dpi
// (a pixel a point); margin in points from the page's edge.
std::string InkOutsidePrintableWidth(const std::string& pdf, double margin = 36);

} // namespace aptest

/*
 * Runs the command-line PDF tools and turns their output into word boxes, page counts and page
 * sizes, then looks for layout faults in them. ReadPdfWords fills the vector that FindWords
 * filters and the two word checks compare. The ink check needs no words: it renders the pages to a
 * temporary folder and scans their pixels. Each call runs its tool anew and nothing is kept in
 * between. The checks report by text, one line per fault, so a caller can print the result as it
 * is.
 */
#include "PdfWords.h"

#include "TestSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>

namespace aptest {

namespace {

// pdftotext writes &amp; &lt; &gt; &quot; &apos; in words.
std::string Unescape(std::string s)
{
    static const std::pair<const char*, const char*> entities[] = {
        {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}};
    for (const auto& [from, to] : entities)
        for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 1))
            s.replace(at, std::string(from).size(), to);
    return s;
}

std::string Box(const PdfWord& w)
{
    char box[96];
    std::snprintf(box, sizeof box, "(%.1f,%.1f)-(%.1f,%.1f)", w.xMin, w.yMin, w.xMax, w.yMax);
    return box;
}

// A binary PGM (P5, 8-bit) as pdftoppm -gray writes it.
struct Gray {
    int width = 0, height = 0;
    // One byte per pixel, row by row from the top: pixel (x, y) is at y * width + x, 0 black and
    // 255 white.
    std::string pixels;
};

bool ReadPgm(const std::string& path, Gray& image)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    in >> magic >> image.width >> image.height >> maxValue;
    // A maximum of 255 means one byte per sample; a larger one could mean two, and the indexing
    // would be wrong.
    if (!in || magic != "P5" || maxValue != 255 || image.width <= 0 || image.height <= 0)
        return false;
    // Reading maxValue stops in front of this blank. Left in the stream, it would become the first
    // pixel and shift every row by one.
    in.get(); // the one blank after the header
    image.pixels.assign(std::istreambuf_iterator<char>(in), {});
    // A file cut short is refused, so a scan over width and height stays inside pixels.
    return image.pixels.size() >= static_cast<size_t>(image.width) * image.height;
}

} // namespace

std::vector<PdfWord> ReadPdfWords(const std::string& pdf)
{
    std::vector<PdfWord> words;
    const auto out = orvex::testing::RunCommand("pdftotext -bbox '" + pdf + "' - 2>/dev/null");
    if (out.status != 0)
        return words;
    // Two alternatives in one pattern keep pages and words in document order. Groups 1 and 2
    // belong to a page, 3 to 7 to a word, so a matched group 1 tells which it is. Coordinates may
    // be negative for a word that starts off the page.
    static const std::regex item(
        R"re(<page width="([0-9.]+)" height="([0-9.]+)"|<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
    int page = 0;
    double w = 0, h = 0;
    for (auto it = std::sregex_iterator(out.output.begin(), out.output.end(), item); it != std::sregex_iterator();
         ++it) {
        const auto& m = *it;
        if (m[1].matched) {
            // Words carry the number and size of the page element last seen, so pages without
            // words still count.
            ++page;
            w = std::stod(m[1]);
            h = std::stod(m[2]);
            continue;
        }
        PdfWord word;
        word.page = page;
        word.xMin = std::stod(m[3]);
        word.yMin = std::stod(m[4]);
        word.xMax = std::stod(m[5]);
        word.yMax = std::stod(m[6]);
        word.pageWidth = w;
        word.pageHeight = h;
        word.text = Unescape(m[7]);
        words.push_back(word);
    }
    return words;
}

std::vector<PdfWord> FindWords(const std::vector<PdfWord>& words, const std::string& text, int page)
{
    std::vector<PdfWord> found;
    for (const PdfWord& w : words)
        if (w.text == text && (page == 0 || w.page == page))
            found.push_back(w);
    return found;
}

int PdfPageCount(const std::string& pdf)
{
    const auto out = orvex::testing::RunCommand("pdfinfo '" + pdf + "' 2>/dev/null");
    std::smatch m;
    if (out.status != 0 || !std::regex_search(out.output, m, std::regex(R"(Pages:\s+(\d+))")))
        return -1;
    return std::stoi(m[1]);
}

std::string PdfPageSize(const std::string& pdf, int page)
{
    // Equal first and last page limit the report to this page. The numbers are copied as printed,
    // not rounded, and a failed run ends in the empty string because nothing matches.
    const auto out = orvex::testing::RunCommand("pdfinfo -f " + std::to_string(page) + " -l " + std::to_string(page) +
                                                " '" + pdf + "' 2>/dev/null");
    std::smatch m;
    if (!std::regex_search(out.output, m, std::regex(R"(size:\s+([0-9.]+) x ([0-9.]+) pts)")))
        return "";
    return m[1].str() + "x" + m[2].str();
}

std::string OverlappingWords(const std::vector<PdfWord>& words)
{
    // A Liberation or DejaVu line box is about 1.15 em: the ascent above the
    // cap height takes its top fifth, the descent below the letters without
    // descenders most of its bottom sixth.
    const auto top = [](const PdfWord& w) { return w.yMin + (w.yMax - w.yMin) * 0.2; };
    // A box from y 100 to 110 counts as 102 to 108.5. One below it from 108 to 118 counts as 110
    // to 116.5, so the two do not overlap although their boxes do.
    const auto bottom = [](const PdfWord& w) { return w.yMax - (w.yMax - w.yMin) * 0.15; };
    std::string faults;
    for (size_t i = 0; i < words.size(); ++i)
        for (size_t j = i + 1; j < words.size(); ++j) {
            const PdfWord &a = words[i], &b = words[j];
            if (a.page != b.page)
                continue;
            const double across = std::min(a.xMax, b.xMax) - std::max(a.xMin, b.xMin);
            const double down = std::min(bottom(a), bottom(b)) - std::max(top(a), top(b));
            if (across > 0.5 && down > 0.5)
                faults += "page " + std::to_string(a.page) + ": \"" + a.text + "\" " + Box(a) + " overlaps \"" +
                          b.text + "\" " + Box(b) + "\n";
        }
    return faults;
}

std::string WordsOutsidePrintableWidth(const std::vector<PdfWord>& words, double margin)
{
    std::string faults;
    for (const PdfWord& w : words) {
        const char* where = nullptr;
        // The first test that applies names the fault, one per word. At width 595 and margin 36 a
        // word may lie between x 35.5 and 559.5; top and bottom are held to the page edge only.
        if (w.xMax > w.pageWidth + 0.5 || w.xMin < -0.5 || w.yMin < -0.5 || w.yMax > w.pageHeight + 0.5)
            where = "runs off the page";
        else if (w.xMin < margin - 0.5)
            where = "starts in the left margin";
        else if (w.xMax > w.pageWidth - margin + 0.5)
            where = "runs into the right margin";
        if (where)
            faults += "page " + std::to_string(w.page) + ": \"" + w.text + "\" " + Box(w) + " " + where + "\n";
    }
    return faults;
}

std::string InkOutsidePrintableWidth(const std::string& pdf, double margin)
{
    namespace fs = std::filesystem;
    char dir[] = "/tmp/pdfinkXXXXXX";
    if (!mkdtemp(dir))
        return "cannot make a folder for the rendered pages\n";
    const std::string prefix = std::string(dir) + "/page";
    std::string faults;
    // A failed run does not return here: pages already written are still scanned and the folder is
    // removed at the end.
    if (orvex::testing::RunCommand("pdftoppm -r 72 -gray '" + pdf + "' '" + prefix + "' 2>&1").status != 0)
        faults = "pdftoppm cannot render " + pdf + "\n";
    std::vector<fs::path> pages;
    for (const auto& entry : fs::directory_iterator(dir))
        pages.push_back(entry.path());
    // page-1.pgm .. page-12.pgm, or zero-padded: by number, not by name.
    const auto number = [](const fs::path& p) { return std::atoi(p.stem().string().substr(5).c_str()); };
    // A directory is listed in no set order; the number starts after the five characters of
    // "page-".
    std::sort(pages.begin(), pages.end(), [&](const auto& a, const auto& b) { return number(a) < number(b); });
    if (pages.empty() && faults.empty())
        faults = "no pages in " + pdf + "\n";
    for (const fs::path& path : pages) {
        Gray image;
        if (!ReadPgm(path.string(), image)) {
            faults += "cannot read " + path.filename().string() + "\n";
            continue;
        }
        // One pixel of slack on each side. At width 595 and margin 36, columns 35 to 559 are
        // skipped, and 0 to 34 and 560 to 594 are scanned.
        const int left = static_cast<int>(margin) - 1, right = image.width - static_cast<int>(margin) + 1;
        int first = -1, last = -1, top = -1;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                if (x >= left && x < right)
                    continue;
                // Without the cast a signed char would turn white, 255, into -1 and count it as
                // ink. Light greys from 160 up are ignored.
                if (static_cast<unsigned char>(image.pixels[static_cast<size_t>(y) * image.width + x]) >= 160)
                    continue;
                if (top < 0)
                    top = y;
                first = first < 0 ? x : std::min(first, x);
                last = std::max(last, x);
            }
        if (top >= 0)
            faults += "page " + std::to_string(number(path)) + ": ink in the margin from x " + std::to_string(first) +
                      " to " + std::to_string(last) + " pt (first at y " + std::to_string(top) + " pt; printable " +
                      std::to_string(left + 1) + ".." + std::to_string(right - 1) + ")\n";
    }
    fs::remove_all(dir);
    return faults;
}

} // namespace aptest

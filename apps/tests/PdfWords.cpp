#include "PdfWords.h"

#include "TestSupport.h"

#include <regex>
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

} // namespace

std::vector<PdfWord> ReadPdfWords(const std::string& pdf)
{
    std::vector<PdfWord> words;
    const auto out = orvex::testing::RunCommand("pdftotext -bbox '" + pdf + "' - 2>/dev/null");
    if (out.status != 0)
        return words;
    static const std::regex item(
        R"re(<page width="([0-9.]+)" height="([0-9.]+)"|<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
    int page = 0;
    double w = 0, h = 0;
    for (auto it = std::sregex_iterator(out.output.begin(), out.output.end(), item); it != std::sregex_iterator();
         ++it) {
        const auto& m = *it;
        if (m[1].matched) {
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
    const auto out = orvex::testing::RunCommand("pdfinfo -f " + std::to_string(page) + " -l " + std::to_string(page) +
                                                " '" + pdf + "' 2>/dev/null");
    std::smatch m;
    if (!std::regex_search(out.output, m, std::regex(R"(size:\s+([0-9.]+) x ([0-9.]+) pts)")))
        return "";
    return m[1].str() + "x" + m[2].str();
}

} // namespace aptest

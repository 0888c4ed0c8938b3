/*
 * Reads tab-separated text strictly and words the message boxes about saving and importing. A line
 * from ReadTextLine can go to SplitTabFields, whose views point into that line, and from there to
 * the number parsers, which answer false rather than guess. Nothing here keeps state between
 * calls.
 */
#include "SetupText.h"

#include "AtomicFile.h"
#include "CLocale.h"
#include "Presenter.h"
#include "ReadWholeFile.h"
#include "Util.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

void ShowSetupWarning(const CString& text)
{
    orvex::Presenter().MessageBox(GetMainWindowHandle(), text, "K4Q KVR", orvex::mb::OK | orvex::mb::ICONWARNING);
}

void ShowLibraryNotSaved(const CString& library, const CString& path)
{
    CString why = orvex::AtomicFile::LastFailure();
    if (why.empty())
        why = "it could not be written";
    ShowSetupWarning("The " + library + " could not be saved to " + path + ": " + why + ".\n\nThe change was not kept.");
}

bool FileHolds(const CString& path, std::string_view bytes)
{
    std::vector<uint8_t> held;
    // The four-iterator std::equal compares lengths too, so a file holding only the first part of
    // the bytes does not match; a failed read counts as different.
    return orvex::ReadWholeFile(path, bytes.size(), held) == orvex::ReadWholeResult::Ok &&
           std::equal(held.begin(), held.end(), bytes.begin(), bytes.end());
}

ListedText NotImportedText(const char* one, const char* several, const std::vector<CString>& names, size_t total)
{
    constexpr size_t kShown = 10;
    // A smaller total, such as the default 0, is raised to the list's length. With 12 names and a
    // total of 15, the text gets ten names and "...", the details the other two and "and 3 more".
    total = std::max(total, names.size());
    const int count = static_cast<int>(std::min<size_t>(total, INT_MAX));
    const char* head = total == 1 ? one : several;
    const int n = std::snprintf(nullptr, 0, head, count);
    ListedText list;
    list.text.assign(static_cast<size_t>(std::max(n, 0)), '\0');
    std::snprintf(list.text.data(), list.text.size() + 1, head, count);
    list.text += "\n\n";
    for (size_t i = 0; i < names.size(); ++i)
        (i < kShown ? list.text : list.details) += names[i] + "\n";
    if (total > kShown)
        list.text += "...\n";
    if (total > names.size())
        list.details += "and " + std::to_string(total - names.size()) + " more\n";
    return list;
}

void ShowListBox(const ListedText& list, unsigned icon)
{
    orvex::Presenter().MessageBoxWithDetails(GetMainWindowHandle(), list.text, list.details, "K4Q KVR",
                                             orvex::mb::OK | icon);
}

CString TextFileField(std::string_view text)
{
    CString out(text);
    for (char& c : out)
        if (c == '\t' || c == '\r' || c == '\n')
            c = ' ';
    return out;
}

bool ReadTextLine(std::istream& in, std::string& line, bool* cut)
{
    if (cut)
        *cut = false;
    if (!std::getline(in, line)) {
        line.clear();
        return false;
    }
    // Cut before the CR test, so that a CR standing just before the NUL is dropped as well.
    if (const size_t nul = line.find('\0'); nul != std::string::npos) {
        line.resize(nul);
        if (cut)
            *cut = true;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

std::vector<std::string_view> SplitTabFields(std::string_view line)
{
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        // Each TAB ends a field, even an empty one: "a\t\tb" gives "a", "" and "b".
        if (tab == std::string_view::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
}

bool ParseWholeInt(std::string_view field, int& out)
{
    // from_chars takes a minus sign but no plus, so a leading plus goes first.
    if (!field.empty() && field.front() == '+')
        field.remove_prefix(1);
    if (field.empty())
        return false;
    int value = 0;
    const char* end = field.data() + field.size();
    const auto [ptr, ec] = std::from_chars(field.data(), end, value, 10);
    // Trailing characters leave ptr short of end, and a value beyond int sets ec; out is written
    // only after both tests.
    if (ec != std::errc() || ptr != end)
        return false;
    out = value;
    return true;
}

bool ParseWholeNumber(std::string_view field, double& out)
{
    if (field.empty())
        return false;
    // Only what a decimal number is made of: strtod would also take hex
    // forms, "inf" and "nan".
    for (char c : field)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
            return false;
    const std::string text(field);
    char* end = nullptr;
    errno = 0;
    const double value = ::strtod_l(text.c_str(), &end, CLocaleHandle());
    // The filter above lets "1-2" and "1e" through; strtod stops early on them, so the end test
    // refuses them. An overflow such as "1e999" comes back infinite.
    if (end != text.c_str() + text.size() || !std::isfinite(value))
        return false;
    out = value;
    return true;
}

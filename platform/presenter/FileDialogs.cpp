/*
 * Turns a Windows filter string and the caller's possibly null texts into a FileDialogRequest, and
 * later works out the file name a save dialog should write. The filter list parsed into the
 * request is read again when the name is completed, since the index of the chosen type points into
 * it. Nothing is kept between calls.
 */
#include "FileDialogs.h"

#include <cstring>
#include <string_view>

std::vector<orvex::FileFilter> orvex::ParseFileFilter(const char* filter, char separator)
{
    std::vector<FileFilter> filters;
    if (!filter)
        return filters;
    // A zero-separated text has no length of its own: it reaches as far as
    // the empty name that ends it.
    size_t length = 0;
    if (separator == '\0') {
        // Each turn skips one text and its zero: "A\0*.a\0\0" goes 0, 2, 6 and stops there, so the
        // last separator is counted but the closing empty name is not.
        while (filter[length] != '\0')
            length += std::strlen(filter + length) + 1;
    } else {
        length = std::strlen(filter);
    }
    const std::string_view text(filter, length);
    size_t pos = 0;
    auto next = [&]() {
        size_t end = text.find(separator, pos);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view part = text.substr(pos, end - pos);
        // Steps past the separator, so after a last part without one pos is text.size() + 1.
        pos = end + 1;
        return part;
    };
    while (pos < text.size()) {
        const std::string_view name = next();
        if (name.empty())
            break;
        // A name with nothing after it, such as "A" alone, leaves pos at 2 for a size of 1; substr
        // would throw there, so the patterns stay empty.
        filters.push_back({std::string(name), std::string(pos <= text.size() ? next() : std::string_view())});
    }
    return filters;
}

orvex::FileDialogRequest orvex::BuildFileDialogRequest(bool open, WindowHandle owner, const char* title,
                                                       const char* initialFolder, const char* initialName,
                                                       const char* filter, char separator,
                                                       const char* defaultExtension)
{
    FileDialogRequest request;
    request.owner = owner;
    request.open = open;
    request.title = title ? title : "";
    request.initialFolder = initialFolder ? initialFolder : "";
    request.initialName = initialName ? initialName : "";
    request.filters = ParseFileFilter(filter, separator);
    request.defaultExtension = defaultExtension ? defaultExtension : "";
    if (!request.defaultExtension.empty() && request.defaultExtension[0] == '.')
        request.defaultExtension.erase(0, 1);
    return request;
}

namespace {

// The one extension a type stands for: "*.kvt" gives "kvt"; a type of
// several patterns, or of a pattern that is no plain extension ("*.*",
// "run*"), gives none.
std::string ExtensionOfType(const orvex::FileFilter& type)
{
    std::string_view patterns = type.patterns;
    auto trim = [](std::string_view s) {
        while (!s.empty() && s.front() == ' ')
            s.remove_prefix(1);
        while (!s.empty() && s.back() == ' ')
            s.remove_suffix(1);
        return s;
    };
    const std::string_view pattern = trim(patterns);
    // The size test turns away a bare "*.", which has no extension after the dot.
    if (pattern.find(';') != std::string_view::npos || pattern.size() < 3 || pattern.substr(0, 2) != "*.")
        return {};
    // A second dot also disqualifies the pattern: "*.a.b" leaves "a.b" and gives none.
    const std::string_view extension = pattern.substr(2);
    if (extension.find_first_of("*?[]. ") != std::string_view::npos)
        return {};
    return std::string(extension);
}

} // namespace

std::string orvex::CompleteSaveName(const FileDialogRequest& request, int filterIndex, const std::string& path)
{
    if (request.open)
        return path;
    const size_t slash = path.find_last_of('/');
    // Only the part after the last slash is searched for a dot, so "/d.x/plate" still counts as a
    // bare name. A path that ends in a slash has an empty name and comes back unchanged.
    const std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    if (name.empty() || name.find('.') != std::string_view::npos)
        return path;
    std::string extension;
    if (filterIndex >= 0 && static_cast<size_t>(filterIndex) < request.filters.size())
        extension = ExtensionOfType(request.filters[static_cast<size_t>(filterIndex)]);
    if (extension.empty())
        extension = request.defaultExtension;
    // A request filled in by hand may still hold ".kvr"; without this the name would become
    // "plate..kvr".
    if (!extension.empty() && extension.front() == '.')
        extension.erase(0, 1);
    return extension.empty() ? path : path + "." + extension;
}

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
        pos = end + 1;
        return part;
    };
    while (pos < text.size()) {
        const std::string_view name = next();
        if (name.empty())
            break;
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

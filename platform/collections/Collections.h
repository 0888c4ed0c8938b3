// The framework's text and collection types, in their standard C++ form.
// Lists of objects hold owning raw pointers, as the callers that fill them
// (the caller frees the entries); FreeObList does that.
#pragma once

#include <list>
#include <string>
#include <string_view>
#include <vector>

using CString = std::string;
using CStringList = std::list<std::string>;
using CStringArray = std::vector<std::string>;

class CObject {
public:
    virtual ~CObject() = default;
};

using CObList = std::list<CObject*>;

// Deletes every object of the list and empties it.
inline void FreeObList(CObList& list)
{
    for (CObject* o : list)
        delete o;
    list.clear();
}

// Upper case for ASCII letters only: names compare the same whatever the
// user's locale, and UTF-8 bytes pass unchanged.
inline CString AsciiUpper(std::string_view text)
{
    CString out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

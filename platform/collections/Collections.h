// The framework's text and collection types, in their standard C++ form.
// Lists of objects hold owning raw pointers, as the callers that fill them
// (the caller frees the entries); FreeObList does that.
#pragma once

#include <list>
#include <string>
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

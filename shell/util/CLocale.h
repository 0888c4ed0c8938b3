// Numbers written into files and logs, and numbers parsed from settings,
// read the same whatever the user's locale: these run in the C locale.
#pragma once

#include <locale.h>

// The process's C locale object (null only when the C library has none).
inline locale_t CLocaleHandle()
{
    static locale_t c = ::newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c;
}

// The calling thread formats and parses in the C locale for the scope.
class CLocaleScope {
public:
    CLocaleScope()
    {
        locale_t c = CLocaleHandle();
        m_previous = c ? ::uselocale(c) : locale_t(0);
    }
    ~CLocaleScope()
    {
        if (m_previous)
            ::uselocale(m_previous);
    }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t m_previous;
};

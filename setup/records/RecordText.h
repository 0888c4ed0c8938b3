// Text helpers of the shared records: the fixed character fields are
// zero-terminated byte strings, written only through bounded copies and read
// only up to their width, so that a record filled by another module without a
// terminator can never lead a reader past the field.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

// The text of a fixed character field, up to its first zero or its width.
template <std::size_t N>
inline std::string_view ArrayText(const char (&field)[N])
{
    const void* end = std::memchr(field, 0, N);
    return std::string_view(field, end ? static_cast<std::size_t>(static_cast<const char*>(end) - field) : N);
}

// A text argument of a record operation: a C string (null allowed, it reads
// as empty), a character field (read no further than its width, so that a
// field another module filled without a terminator stays bounded), a string
// or a view. Only ever used as a parameter type.
class RecordText {
public:
    template <std::size_t N>
    RecordText(const char (&field)[N]) : m_view(ArrayText(field))
    {
    }
    template <typename P>
        requires(std::is_convertible_v<P, const char*> && !std::is_array_v<std::remove_reference_t<P>>)
    RecordText(P&& pointer)
    {
        const char* text = pointer;
        m_null = text == nullptr;
        if (text)
            m_view = text;
    }
    RecordText(const std::string& text) : m_view(text) {}
    RecordText(std::string_view text) : m_view(text) {}

    std::string_view view() const { return m_view; }
    bool empty() const { return m_view.empty(); }
    bool isNull() const { return m_null; }

private:
    std::string_view m_view;
    bool m_null = false;
};

// Zero-fills the field and copies at most N - 1 bytes of text into it, so the
// field always ends with a zero.
template <std::size_t N>
inline void CopyBounded(char (&field)[N], RecordText text)
{
    static_assert(N > 0);
    std::memset(field, 0, N);
    const std::string_view v = text.view();
    if (!v.empty())
        std::memcpy(field, v.data(), std::min(v.size(), N - 1));
}

// Whole-text comparison without regard to letter case, as the records and the
// detector stores use it: only the ASCII letters fold, every byte from 0x80
// compares as it is, so names in UTF-8 stay intact and distinct. Answers
// below, at or above 0 like strcmp.
inline int AnsiCompareNoCase(std::string_view a, std::string_view b)
{
    auto fold = [](char c) {
        const unsigned char u = static_cast<unsigned char>(c);
        return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u - 'A' + 'a') : u;
    };
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char ca = fold(a[i]);
        const unsigned char cb = fold(b[i]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

inline bool AnsiEqualNoCase(std::string_view a, std::string_view b)
{
    return AnsiCompareNoCase(a, b) == 0;
}

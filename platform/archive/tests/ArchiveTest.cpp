/*
 * Checks the archive's byte layout by comparing what a storing archive collects with literal
 * bytes, then reads the same bytes back through a loading archive. A small test object supplies
 * the class tag and a two-byte value, so every byte after the tag is known. Further tables feed
 * damaged or disallowed bytes to the reader and compare the cause of the exception it throws. A
 * loading archive only views its bytes, so each test keeps the storing archive or the table row
 * alive while reading.
 */
#include "Archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const ArchiveClass kItemClass = {"Item", 3};
const ArchiveClass kOtherClass = {"Other", 1};

// The class is a constructor argument, so this one C++ type can be written under different class
// tags. The pointer is kept, not copied, so the descriptor must outlive the item.
class Item : public CArchiveObject {
public:
    explicit Item(uint16_t v = 0, const ArchiveClass* cls = &kItemClass) : m_value(v), m_class(cls) {}
    const ArchiveClass& GetArchiveClass() const override { return *m_class; }
    void Serialize(CArchive& ar) override
    {
        if (ar.IsStoring()) {
            ar.Write16(m_value);
        } else {
            m_value = ar.Read16();
            // Copied during the read because the archive reports the schema of the object being
            // read, not of earlier ones.
            m_schema = ar.GetObjectSchema();
        }
    }
    uint16_t m_value;
    uint32_t m_schema = 0;
    const ArchiveClass* m_class;
};

const ArchiveFactory kItems[] = {{&kItemClass, [] { return std::unique_ptr<CArchiveObject>(new Item); }}};

// Takes ints so that hex values and character literals can share one list; each is cut to a byte,
// so values belong in 0 to 255.
std::vector<uint8_t> Bytes(std::initializer_list<int> v)
{
    return std::vector<uint8_t>(v.begin(), v.end());
}

TEST(CArchive, FirstObjectCarriesItsClassLaterOnesTheClassIndex)
{
    Item a(7), b(8);
    CArchive ar;
    ar.WriteObject(&a);
    ar.WriteObject(&b);
    ar.WriteObject(nullptr);
    // FF FF announces a new class: schema 3, name length 4, the name, then the value 7. The class
    // takes index 1 and the first object index 2, so the second object's tag is 0x8001, the class
    // bit plus index 1. Null is a plain zero tag.
    EXPECT_EQ(ar.GetBytes(), Bytes({0xFF, 0xFF, 3, 0, 4, 0, 'I', 't', 'e', 'm', 7, 0, 0x01, 0x80, 8, 0, 0, 0}));

    CArchive in(ar.GetBytes());
    auto x = in.ReadObject(kItems, false);
    auto y = in.ReadObject(kItems, false);
    EXPECT_EQ(static_cast<Item&>(*x).m_value, 7);
    EXPECT_EQ(static_cast<Item&>(*x).m_schema, 3u);
    EXPECT_EQ(static_cast<Item&>(*y).m_value, 8);
    EXPECT_EQ(in.ReadObject(kItems, true), nullptr);
    EXPECT_EQ(in.BytesLeft(), 0u);
}

// Class "Item" takes index 1 and the objects 2 to 0x8000, which leaves 0x8001 for the next class.
TEST(CArchive, IndicesBeyond7FFETakeTheLargeForm)
{
    // One class and 0x7FFF objects push the next class past 0x7FFE.
    std::vector<std::unique_ptr<Item>> items;
    CArchive ar;
    for (int i = 0; i < 0x7FFF; ++i) {
        // The items stay alive together because the archive knows stored objects by address; a
        // reused address would pass for an object already written.
        items.push_back(std::make_unique<Item>(uint16_t(i)));
        ar.WriteObject(items.back().get());
    }
    Item o1(1, &kOtherClass), o2(2, &kOtherClass);
    ar.WriteObject(&o1); // class "Other" gets index 0x8001
    // Measured after the first "Other" object, so that only the reference to its known class is
    // compared.
    const size_t before = ar.GetBytes().size();
    ar.WriteObject(&o2);
    const auto& b = ar.GetBytes();
    ASSERT_EQ(b.size() - before, 8u);
    // FF 7F marks the large form, followed by 0x80008001: the class bit moved to the top of four
    // bytes, plus index 0x8001. With the two-byte value that makes 8 bytes.
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + long(before), b.end()),
              Bytes({0xFF, 0x7F, 0x01, 0x80, 0x00, 0x80, 2, 0}));

    const ArchiveFactory both[] = {kItems[0], {&kOtherClass, [] { return std::unique_ptr<CArchiveObject>(new Item); }}};
    CArchive in(b);
    for (int i = 0; i < 0x7FFF; ++i)
        ASSERT_EQ(static_cast<Item&>(*in.ReadObject(both, false)).m_value, uint16_t(i));
    EXPECT_EQ(static_cast<Item&>(*in.ReadObject(both, false)).m_value, 1);
    EXPECT_EQ(static_cast<Item&>(*in.ReadObject(both, false)).m_value, 2);
}

TEST(CArchive, CountsUseTheLongFormFrom65535)
{
    CArchive ar;
    ar.WriteCount(65534);
    ar.WriteCount(65535);
    // 65534 still fits in two bytes. 65535 equals the marker itself, so it is written as FF FF and
    // then in four bytes.
    EXPECT_EQ(ar.GetBytes(), Bytes({0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}));
    CArchive in(ar.GetBytes());
    EXPECT_EQ(in.ReadCount(), 65534u);
    EXPECT_EQ(in.ReadCount(), 65535u);
}

TEST(CArchive, RefusalsTable)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        CArchiveException::Cause cause;
    } cases[] = {
        {"empty", {}, CArchiveException::endOfFile},
        {"name cut short", Bytes({0xFF, 0xFF, 3, 0, 4, 0, 'I', 't'}), CArchiveException::endOfFile},
        {"record cut short", Bytes({0xFF, 0xFF, 3, 0, 4, 0, 'I', 't', 'e', 'm', 7}), CArchiveException::endOfFile},
        {"class not allowed here", Bytes({0xFF, 0xFF, 1, 0, 5, 0, 'O', 't', 'h', 'e', 'r', 1, 0}),
         CArchiveException::badClass},
        {"unknown class index", Bytes({0x05, 0x80, 1, 0}), CArchiveException::badIndex},
        {"reference to an object already read", Bytes({0xFF, 0xFF, 3, 0, 4, 0, 'I', 't', 'e', 'm', 7, 0, 0x02, 0x00}),
         CArchiveException::badIndex},
        {"null where an object must be", Bytes({0, 0}), CArchiveException::badClass},
        {"zero-length class name", Bytes({0xFF, 0xFF, 3, 0, 0, 0}), CArchiveException::badClass},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CArchive in(c.bytes);
        try {
            in.ReadObject(kItems, false);
            // The second read is for the repeated reference: its first object is valid, and tag 2
            // then names that object. The other rows throw on the first read.
            in.ReadObject(kItems, false);
            ADD_FAILURE() << "read without complaint";
        } catch (const CArchiveException& e) {
            EXPECT_EQ(e.GetCause(), c.cause) << e.GetDetail();
        }
    }
}

TEST(CArchive, DoublesAndBoolsFieldByField)
{
    CArchive ar;
    ar.WriteDouble(1.5);
    ar.WriteBool(true);
    // 1.5 is 0x3FF8000000000000, stored low byte first; the bool takes four bytes.
    EXPECT_EQ(ar.GetBytes(), Bytes({0, 0, 0, 0, 0, 0, 0xF8, 0x3F, 1, 0, 0, 0}));
    CArchive in(ar.GetBytes());
    EXPECT_EQ(in.ReadDouble(), 1.5);
    EXPECT_TRUE(in.ReadBool());
    EXPECT_THROW(in.Read8(), CArchiveException);
}

} // namespace

namespace {

// The lengths sit on both sides of each change of form. 255 cannot be a single byte because FF is
// the marker, and 70000 is 0x11170, stored as 70 11 01 00.
TEST(CArchive, TextLengthPrefixes)
{
    const struct {
        size_t length;
        std::vector<uint8_t> prefix;
    } cases[] = {
        {0, Bytes({0})},
        {254, Bytes({0xFE})},
        {255, Bytes({0xFF, 0xFF, 0x00})},
        {0xFFFD, Bytes({0xFF, 0xFD, 0xFF})},
        {0xFFFE, Bytes({0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00})},
        {70000, Bytes({0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string text(c.length, 'a');
        CArchive out;
        out.WriteString(text);
        const std::vector<uint8_t>& bytes = out.GetBytes();
        ASSERT_EQ(bytes.size(), c.prefix.size() + c.length);
        // Comparing without an end for the second range is in bounds only because the size was
        // asserted first.
        EXPECT_TRUE(std::equal(c.prefix.begin(), c.prefix.end(), bytes.begin()));
        CArchive in(bytes);
        EXPECT_EQ(in.ReadString(), text);
        EXPECT_EQ(in.BytesLeft(), 0u);
    }
}

TEST(CArchive, StringListObject)
{
    CArchiveStringList list;
    list.list = {"FAM", "", "VIC"};
    CArchive out;
    out.WriteObject(&list);
    // After the class come the count 3 in two bytes and each text behind a one-byte length; the
    // empty text is a lone zero.
    EXPECT_EQ(out.GetBytes(), Bytes({0xFF, 0xFF, 0, 0, 11, 0, 'C', 'S', 't', 'r', 'i', 'n', 'g', 'L', 'i', 's', 't',
                                     3, 0, 3, 'F', 'A', 'M', 0, 3, 'V', 'I', 'C'}));
    CArchive in(out.GetBytes());
    const ArchiveFactory allowed[] = {CArchiveStringList::kFactory};
    auto back = in.ReadObject(allowed, false);
    ASSERT_TRUE(back);
    EXPECT_EQ(static_cast<CArchiveStringList&>(*back).list, list.list);
}

TEST(CArchive, DamagedStringLists)
{
    // A valid class header, so that the rows built on it fail in the list's contents and not in
    // its tag.
    const std::vector<uint8_t> head = Bytes({0xFF, 0xFF, 0, 0, 11, 0, 'C', 'S', 't', 'r', 'i', 'n', 'g', 'L', 'i', 's', 't'});
    auto with = [&head](std::initializer_list<int> tail) {
        std::vector<uint8_t> b = head;
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    // The huge count and the huge length are both 0x7FFFFFFF with only a few bytes behind them, so
    // reading must end in endOfFile. FF FE FF, a two-byte length of 0xFFFE, is refused as
    // malformed, which is why a real text of that length uses the four-byte form.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        CArchiveException::Cause cause;
    } cases[] = {
        {"cut in the count", with({2}), CArchiveException::endOfFile},
        {"cut in a text", with({1, 0, 3, 'F', 'A'}), CArchiveException::endOfFile},
        {"a huge long count", with({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 3, 'F', 'A', 'M'}), CArchiveException::endOfFile},
        {"a length past the end", with({1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 'a'}),
         CArchiveException::endOfFile},
        {"a wide text", with({1, 0, 0xFF, 0xFE, 0xFF, 2}), CArchiveException::malformed},
        {"another class", Bytes({0xFF, 0xFF, 0, 0, 7, 0, 'C', 'O', 'b', 'L', 'i', 's', 't', 0, 0}),
         CArchiveException::badClass},
    };
    const ArchiveFactory allowed[] = {CArchiveStringList::kFactory};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CArchive in(c.bytes);
        try {
            in.ReadObject(allowed, false);
            ADD_FAILURE() << "read without complaint";
        } catch (const CArchiveException& e) {
            EXPECT_EQ(e.GetCause(), c.cause) << e.GetDetail();
        }
    }
}

} // namespace
